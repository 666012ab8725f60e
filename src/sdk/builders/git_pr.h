// NIP-34 pull requests (kind 1618) and pull-request updates (kind 1619).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/builders/git_common.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

struct GitPullRequestMeta {
  std::optional<std::string> euc;
  std::vector<std::string> recipients;
  std::optional<std::string> channel_id;  // channel where the pull request originated (a UUID in any form)
  std::string subject;
  std::vector<std::string> labels;
  std::string commit;  // tip of the proposed branch
  std::vector<std::string> clone_urls;
  std::optional<std::string> branch_name;
  std::optional<std::string> merge_base;
  std::optional<std::string> revision_of;  // root patch event this pull request revises
};

struct GitPrUpdateMeta {
  std::optional<std::string> euc;
  std::vector<std::string> recipients;
  std::string pr_event;
  std::string pr_author;
  std::string commit;
  std::vector<std::string> clone_urls;
  std::optional<std::string> merge_base;
};

SdkResult<UnsignedEvent> build_git_pull_request(const GitRepoCoord& repo, std::string_view body,
                                                const GitPullRequestMeta& meta);
SdkResult<UnsignedEvent> build_git_pr_update(const GitRepoCoord& repo, std::string_view body,
                                             const GitPrUpdateMeta& meta);

}  // namespace sorn::sdk
