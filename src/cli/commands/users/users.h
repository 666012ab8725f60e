// The `users` command family: profile lookup by key or name, an owner's agents with the verification
// of their owner attestations, and the caller's own profile, presence and status.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"

namespace sorn::cli::commands::users {

struct GetArgs {
  std::vector<std::string> pubkeys;
  std::optional<std::string> name;
  std::optional<std::string> owner;
};
struct SetProfileArgs {
  std::optional<std::string> name;
  std::optional<std::string> avatar;
  std::optional<std::string> about;
  std::optional<std::string> nip05;
};
struct PresenceArgs {
  std::string pubkeys;  // comma-separated
};
enum class PresenceStatus { Online, Away, Offline };
const char* to_string(PresenceStatus s);
struct SetPresenceArgs {
  PresenceStatus status = PresenceStatus::Online;
};
struct SetStatusArgs {
  std::optional<std::string> text;
  std::optional<std::string> emoji;
  bool clear = false;
};

using UsersCmd = std::variant<GetArgs, SetProfileArgs, PresenceArgs, SetPresenceArgs, SetStatusArgs>;

const Family<UsersCmd>& family();

}  // namespace sorn::cli::commands::users
