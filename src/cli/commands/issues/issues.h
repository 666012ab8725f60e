// The `issues` command family: NIP-34 issues (kind 1621), their status, and their assignment log (kind 1
// notes replayed by every reader).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"
#include "cli/commands/git_shared.h"

namespace sorn::cli::commands::issues {

struct CreateArgs {
  std::string repo_owner;
  std::string repo_id;
  std::string title;
  std::string content;
  std::vector<std::string> label;
  std::vector<std::string> to;
};
using git::GetArgs;
using git::ListArgs;
struct StatusArgs {
  git::StatusOptions status;  // root = --issue
  std::optional<std::string> content;
};
enum class AssignmentOp { Assign, Unassign };
// assign and unassign take the same options.
struct AssignmentArgs {
  std::string issue;
  std::string repo_owner;
  std::string repo_id;
  std::vector<std::string> assignee;
  std::optional<std::string> label;
};
struct AssignArgs : AssignmentArgs {};
struct UnassignArgs : AssignmentArgs {};

using IssuesCmd = std::variant<CreateArgs, GetArgs, ListArgs, StatusArgs, AssignArgs, UnassignArgs>;

const Family<IssuesCmd>& family();

}  // namespace sorn::cli::commands::issues
