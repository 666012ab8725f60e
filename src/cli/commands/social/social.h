// The `social` command family: short notes, contact lists, single events, an author's notes, and NIP-51 /
// NIP-65 lists and sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::social {

struct PublishArgs {
  std::string content;
  std::optional<std::string> reply_to;
};
struct SetContactsArgs {
  std::string contacts;  // a JSON document
};
struct EventArgs {
  std::string event;
};
struct NotesArgs {
  std::string pubkey;
  std::uint32_t limit = 50;
  std::optional<std::int64_t> before;
  std::optional<std::string> before_id;
};
struct ContactsArgs {
  std::string pubkey;
};
struct SetListArgs {
  std::uint16_t kind = 0;
  std::string tags;  // a JSON document
  std::string content;
};
struct ListArgs {
  std::string pubkey;
  std::uint32_t kind = 0;
  std::optional<std::string> d_tag;
};

using SocialCmd =
    std::variant<PublishArgs, SetContactsArgs, EventArgs, NotesArgs, ContactsArgs, SetListArgs, ListArgs>;

const Family<SocialCmd>& family();

}  // namespace sorn::cli::commands::social
