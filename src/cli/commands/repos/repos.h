// The `repos` command family: repository announcements (kind 30617), their channel binding and their
// branch and tag protection rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"

namespace sorn::cli::commands::repos {

// Options of the create command. The channel, when present, becomes a canonical binding tag, and
// on re-create it replaces the stored binding.
struct CreateArgs {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<std::string> clone_urls;
  std::optional<std::string> web;
  std::vector<std::string> relays;
  std::optional<std::string> channel;
};
struct GetArgs {
  std::string id;
  std::optional<std::string> owner;
};
struct ListArgs {
  std::optional<std::string> owner;
  // Sent as the filter's limit only when present.
  std::optional<std::uint32_t> limit;
};
struct BindArgs {
  std::string id;
  // Must be a UUID. It is canonicalised before it becomes the binding tag.
  std::string channel;
};
struct ProtectListArgs {
  std::string id;
};
// Options of one protection rule. They are turned into a single sorn-protect tag, which needs at
// least one rule besides the pattern.
struct ProtectSetArgs {
  std::string id;
  std::string ref_pattern;
  std::optional<std::string> push;  // "owner", "admin" or "member"
  bool no_force_push = false;
  bool no_delete = false;
  bool require_patch = false;
};
struct ProtectRemoveArgs {
  std::string id;
  std::string ref_pattern;
};

using ReposCmd =
    std::variant<CreateArgs, GetArgs, ListArgs, BindArgs, ProtectListArgs, ProtectSetArgs, ProtectRemoveArgs>;

const Family<ReposCmd>& family();

}  // namespace sorn::cli::commands::repos
