// The `pr` command family: NIP-34 pull requests (kind 1618), their updates (kind 1619) and status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands/family.h"
#include "cli/commands/git_shared.h"

namespace sorn::cli::commands::pr {

// Each field goes one-to-one into GitPullRequestMeta in cmd_open_pr. repo_owner and repo_id form
// the repository coordinate. body and body_file are both optional, and read_optional_body chooses
// between them.
struct OpenArgs {
  std::string repo_owner;
  std::string repo_id;
  std::string subject;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::string commit;
  std::vector<std::string> clone;
  std::optional<std::string> branch_name;
  std::optional<std::string> merge_base;
  std::optional<std::string> euc;
  std::vector<std::string> label;
  std::vector<std::string> to;
  std::optional<std::string> channel;
  std::optional<std::string> revision_of;
};
// pr and pr_author name the pull request being updated, and each must be 64 hex digits. They come
// from the command line rather than from the relay.
struct UpdateArgs {
  std::string repo_owner;
  std::string repo_id;
  std::string pr;
  std::string pr_author;
  std::string commit;
  std::vector<std::string> clone;
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  std::optional<std::string> merge_base;
  std::optional<std::string> euc;
  std::vector<std::string> to;
};
using git::GetArgs;
using git::ListArgs;
struct StatusArgs {
  git::StatusOptions status;  // root = --pr; only merge_commit of the extras
  // body and body_file are read only if run_status invokes the reader that cmd_pr_status hands it.
  std::optional<std::string> body;
  std::optional<std::string> body_file;
};

using PrCmd = std::variant<OpenArgs, UpdateArgs, GetArgs, ListArgs, StatusArgs>;

const Family<PrCmd>& family();

}  // namespace sorn::cli::commands::pr
