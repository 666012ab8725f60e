// The `social` command family: short notes, the contact list, single events, an author's notes, and
// NIP-51/NIP-65 lists and sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::social {

struct PublishNoteArgs {
  std::string content;
  std::optional<std::string> reply_to;
};
struct SetContactListArgs {
  std::string contacts;
};
struct GetEventArgs {
  std::string event;
};
struct GetUserNotesArgs {
  std::string pubkey;
  std::optional<std::uint32_t> limit;
  std::optional<std::int64_t> before;
  std::optional<std::string> before_id;
};
struct GetContactListArgs {
  std::string pubkey;
};
struct SetListArgs {
  std::uint16_t kind = 0;
  std::string tags;
  std::string content;
};
struct GetListArgs {
  std::string pubkey;
  std::uint32_t kind = 0;
  std::optional<std::string> d_tag;
};

using SocialCmd = std::variant<PublishNoteArgs, SetContactListArgs, GetEventArgs, GetUserNotesArgs,
                               GetContactListArgs, SetListArgs, GetListArgs>;

void define(args::Command& cmd);
CliResult<SocialCmd> from_matches(const args::Matches& m);
CliResult<void> dispatch(const SornClient& client, const SocialCmd& cmd);

}  // namespace sorn::cli::commands::social
