/*
 * Builds the kind 1 note that records assigning people to an issue of a git repository, or
 * unassigning them. One core builder validates the input and lays out the tags, and four thin
 * wrappers fix only the operation and whether a prior operation id is given. Checks run in a fixed
 * order: content size, issue id, repository coordinate, assignee count, each assignee, then the
 * prior id. The first failure is returned.
 */
#include "sdk/builders/git_assignment.h"

#include <algorithm>

#include "sdk/builders/common.h"

namespace sorn::sdk {

// Tags come out as e (the issue, marked root), a (the repository), one p for each distinct
// assignee in sorted order, t (the operation), then prior when one is given. Content is copied
// unchanged.
SdkResult<UnsignedEvent> build_git_issue_assignee_operation(const GitRepoCoord& repo, std::string_view issue,
                                                            const std::vector<std::string>& assignees,
                                                            std::string_view content, GitAssigneeOperation op,
                                                            const std::optional<std::string>& prior) {
  SORN_SDK_CHECK(check_content_size(content));
  std::string issue_id = SORN_TRY(check_hex_exact(issue, "issue"));
  std::string coord = SORN_TRY(repo.to_a_tag_value());
  // The count is checked on the raw list, before duplicates are removed. So 51 copies of one key
  // fail, while 50 copies yield a single p tag.
  if (assignees.empty() || assignees.size() > 50) {
    return unexpected(SdkError::invalid_input("between 1 and 50 assignees are required"));
  }
  std::vector<std::string> keys;
  keys.reserve(assignees.size());
  for (const auto& a : assignees) {
    auto key = check_pubkey_hex(a, "assignee");
    // Any failure of check_pubkey_hex is replaced by one fixed message, which does not say which
    // assignee was wrong.
    if (!key) return unexpected(SdkError::invalid_input("assignee must be a 64-character hex pubkey"));
    keys.push_back(std::move(*key));
  }
  // Sorting and then unique drops duplicates of the form check_pubkey_hex returned; for example b,
  // a, b becomes a, b.
  std::stable_sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  UnsignedEvent ev;
  ev.kind = 1;
  // The channel builders leave this false, and signing then drops a p tag naming the signer; here
  // it is set to true.
  ev.allow_self_tag = true;
  // The third slot is left empty so that the root marker sits in the fourth.
  ev.tags.push_back(make_tag({"e", issue_id, "", "root"}));
  ev.tags.push_back(make_tag({"a", coord}));
  for (const auto& k : keys) ev.tags.push_back(make_tag({"p", k}));
  ev.tags.push_back(make_tag({"t", op == GitAssigneeOperation::Assignment ? "assignment" : "unassignment"}));
  if (prior) {
    // The prior id is checked last, after the tags are built. A bad id discards the partly built
    // event and returns the error.
    std::string id = SORN_TRY(check_hex_exact(*prior, "prior assignment operation"));
    ev.tags.push_back(make_tag({"prior", id}));
  }
  ev.content = std::string(content);
  return ev;
}

SdkResult<UnsignedEvent> build_git_issue_assignment(const GitRepoCoord& repo, std::string_view issue,
                                                    const std::vector<std::string>& assignees,
                                                    std::string_view content) {
  // Each wrapper only fixes op and prior; all validation lives in the core builder.
  return build_git_issue_assignee_operation(repo, issue, assignees, content, GitAssigneeOperation::Assignment,
                                            std::nullopt);
}

SdkResult<UnsignedEvent> build_git_issue_unassignment(const GitRepoCoord& repo, std::string_view issue,
                                                      const std::vector<std::string>& assignees,
                                                      std::string_view content) {
  return build_git_issue_assignee_operation(repo, issue, assignees, content,
                                            GitAssigneeOperation::Unassignment, std::nullopt);
}

SdkResult<UnsignedEvent> build_git_issue_assignment_with_prior(const GitRepoCoord& repo,
                                                               std::string_view issue,
                                                               const std::vector<std::string>& assignees,
                                                               std::string_view content,
                                                               const std::optional<std::string>& prior) {
  return build_git_issue_assignee_operation(repo, issue, assignees, content, GitAssigneeOperation::Assignment,
                                            prior);
}

SdkResult<UnsignedEvent> build_git_issue_unassignment_with_prior(const GitRepoCoord& repo,
                                                                 std::string_view issue,
                                                                 const std::vector<std::string>& assignees,
                                                                 std::string_view content,
                                                                 const std::optional<std::string>& prior) {
  return build_git_issue_assignee_operation(repo, issue, assignees, content,
                                            GitAssigneeOperation::Unassignment, prior);
}

}  // namespace sorn::sdk
