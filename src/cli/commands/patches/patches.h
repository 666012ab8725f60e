// The `patches` command family: NIP-34 patches (kind 1617) and the status of a patch series.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"
#include "cli/commands/git_shared.h"

namespace sorn::cli::commands::patches {

// Filled by the options in define.cpp; committer stays raw text until build_patch_event parses it.
struct SendArgs {
  std::string repo_owner;
  std::string repo_id;
  std::string patch_file;
  std::optional<std::string> euc;
  std::vector<std::string> to;
  std::optional<std::string> reply_to;
  bool root = false;
  bool root_revision = false;
  std::optional<std::string> commit;
  std::optional<std::string> parent_commit;
  std::optional<std::string> commit_pgp_sig;
  std::optional<std::string> committer;
};
using git::GetArgs;
struct ListArgs {
  std::string repo_owner;
  std::string repo_id;
  std::optional<std::string> author;
  // Absent when --limit is not given, and passed unchanged to the shared listing helper.
  std::optional<std::uint32_t> limit;
};
struct StatusArgs {
  // The shared status options; its root id is taken from --root.
  git::StatusOptions status;  // root = --root
  std::optional<std::string> content;
};

using PatchesCmd = std::variant<SendArgs, GetArgs, ListArgs, StatusArgs>;

const Family<PatchesCmd>& family();

}  // namespace sorn::cli::commands::patches
