// The `mem` command family: an agent's encrypted memories (kind 30174 records) for its owner.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::mem {

// For the read commands, owner and agent go to resolve_reader. It refuses both at once, and with
// agent set it reads from the owner's side.
struct LsArgs {
  std::optional<std::string> owner;
  std::optional<std::string> agent;
  bool json = false;
};
struct GetArgs {
  std::string slug;
  std::optional<std::string> owner;
  std::optional<std::string> agent;
};
struct HashArgs {
  std::string slug;
  std::optional<std::string> owner;
  std::optional<std::string> agent;
};
// Writes name no agent: the CLI identity writes as the agent, to the owner taken from owner or
// else from the attestation.
struct SetArgs {
  std::string slug;
  std::string value;
  std::optional<std::string> owner;
  bool allow_empty = false;
};
// allow_empty lifts patch_value's refusal of a patch whose result is the empty value.
struct PatchArgs {
  std::string slug;
  std::optional<std::string> patch_file;
  std::optional<std::string> base_hash;
  bool no_base_hash = false;
  bool dry_run = false;
  bool allow_empty = false;
  std::optional<std::string> owner;
};
struct RmArgs {
  std::string slug;
  std::optional<std::string> owner;
};

using MemCmd = std::variant<LsArgs, GetArgs, HashArgs, SetArgs, PatchArgs, RmArgs>;

const Family<MemCmd>& family();

}  // namespace sorn::cli::commands::mem
