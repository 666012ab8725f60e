// The assignment log of an issue: one kind 1 note per assignment or unassignment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/builders/git_common.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

// Chooses the value of the t tag, assignment or unassignment.
enum class GitAssigneeOperation { Assignment, Unassignment };

// Core builder. Prior, when set, must pass check_hex_exact and becomes a prior tag naming the
// earlier operation. The assignee list must hold 1 to 50 entries before duplicates are dropped,
// and each entry must be a hex pubkey.
SdkResult<UnsignedEvent> build_git_issue_assignee_operation(const GitRepoCoord& repo, std::string_view issue,
                                                            const std::vector<std::string>& assignees,
                                                            std::string_view content, GitAssigneeOperation op,
                                                            const std::optional<std::string>& prior);

// Assignment with no prior tag.
SdkResult<UnsignedEvent> build_git_issue_assignment(const GitRepoCoord& repo, std::string_view issue,
                                                    const std::vector<std::string>& assignees,
                                                    std::string_view content);
// Unassignment with no prior tag.
SdkResult<UnsignedEvent> build_git_issue_unassignment(const GitRepoCoord& repo, std::string_view issue,
                                                      const std::vector<std::string>& assignees,
                                                      std::string_view content);
// Assignment that points back at an earlier operation through a prior tag.
SdkResult<UnsignedEvent> build_git_issue_assignment_with_prior(const GitRepoCoord& repo,
                                                               std::string_view issue,
                                                               const std::vector<std::string>& assignees,
                                                               std::string_view content,
                                                               const std::optional<std::string>& prior);
// Unassignment that points back at an earlier operation through a prior tag.
SdkResult<UnsignedEvent> build_git_issue_unassignment_with_prior(const GitRepoCoord& repo,
                                                                 std::string_view issue,
                                                                 const std::vector<std::string>& assignees,
                                                                 std::string_view content,
                                                                 const std::optional<std::string>& prior);

}  // namespace sorn::sdk
