/*
 * Builds an unsigned kind-1621 issue event after checking body size, subject, repository
 * coordinate and every public key, in that order. The first failure returns its error and no event
 * is built. Tags come out in a fixed order: a, owner p, recipient p's, subject, then one t per
 * label.
 */
#include "sdk/builders/git_issue.h"

#include "sdk/builders/common.h"

namespace sorn::sdk {

// Counts bytes of the view, not characters: 256 bytes passes, and 257 fails with the length in the
// message.
SdkResult<void> check_git_subject(std::string_view subject) {
  if (subject.empty()) return unexpected(SdkError::invalid_input("subject must not be empty"));
  if (subject.size() > 256) {
    return unexpected(SdkError::invalid_input("subject exceeds 256 characters (got " +
                                              std::to_string(subject.size()) + ")"));
  }
  return {};
}

SdkResult<UnsignedEvent> build_git_issue(const GitRepoCoord& repo, std::string_view subject,
                                         std::string_view body, const GitIssueMeta& meta) {
  SORN_SDK_CHECK(check_content_size(body));
  SORN_SDK_CHECK(check_git_subject(subject));
  std::string coord = SORN_TRY(repo.to_a_tag_value());
  std::string owner = SORN_TRY(check_pubkey_hex(repo.owner, "repo owner"));

  UnsignedEvent ev;
  ev.kind = 1621;
  ev.tags.push_back(make_tag({"a", coord}));
  ev.tags.push_back(make_tag({"p", owner}));
  for (const auto& r : meta.recipients) {
    std::string key = SORN_TRY(check_pubkey_hex(r, "recipient"));
    ev.tags.push_back(make_tag({"p", key}));
  }
  ev.tags.push_back(make_tag({"subject", subject}));
  for (const auto& label : meta.labels) ev.tags.push_back(make_tag({"t", label}));
  ev.content = std::string(body);
  return ev;
}

}  // namespace sorn::sdk
