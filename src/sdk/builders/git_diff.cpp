/*
 * Builds the kind 40008 diff message for a channel. Content size, repository URL, commit ids,
 * branch pair and PR number are checked in that order. Tags are then laid out in a fixed order,
 * with each optional tag present only when its field is set, followed by any thread tags.
 */
#include "sdk/builders/git_diff.h"

#include "sdk/builders/common.h"
#include "sdk/builders/message.h"

namespace sorn::sdk {

SdkResult<UnsignedEvent> build_diff_message(const Uuid& channel, std::string_view content,
                                            const DiffMeta& meta, const std::optional<ThreadRef>& thread) {
  // Size comes first, so an oversized diff reports its size even when its metadata is also bad.
  SORN_SDK_CHECK(check_content_size(content, kMaxDiffBytes));
  if (!meta.repo_url.starts_with("http://") && !meta.repo_url.starts_with("https://")) {
    return unexpected(SdkError::invalid_diff_metadata("repo_url must start with http:// or https://"));
  }
  // Needs at least seven hex digits and sets no upper bound; the value is stored as given, so its
  // case is kept.
  SORN_SDK_CHECK(check_hex_len(meta.commit_sha, 7, "commit_sha"));
  if (meta.parent_commit) SORN_SDK_CHECK(check_hex_len(*meta.parent_commit, 7, "parent_commit"));
  if (meta.branch && (meta.branch->first.empty() || meta.branch->second.empty())) {
    return unexpected(
        SdkError::invalid_diff_metadata("branch requires both source and target to be non-empty"));
  }
  if (meta.pr_number && *meta.pr_number == 0) {
    return unexpected(SdkError::invalid_diff_metadata("pr_number must be positive"));
  }

  UnsignedEvent ev;
  ev.kind = 40008;
  ev.tags.push_back(make_tag({"h", channel.str()}));
  ev.tags.push_back(make_tag({"repo", meta.repo_url}));
  ev.tags.push_back(make_tag({"commit", meta.commit_sha}));
  if (meta.file) ev.tags.push_back(make_tag({"file", *meta.file}));
  if (meta.parent_commit) ev.tags.push_back(make_tag({"parent-commit", *meta.parent_commit}));
  if (meta.branch) ev.tags.push_back(make_tag({"branch", meta.branch->first, meta.branch->second}));
  if (meta.pr_number) ev.tags.push_back(make_tag({"pr", std::to_string(*meta.pr_number)}));
  if (meta.language) ev.tags.push_back(make_tag({"l", *meta.language}));
  if (meta.description) ev.tags.push_back(make_tag({"description", *meta.description}));
  if (meta.truncated) ev.tags.push_back(make_tag({"truncated", "true"}));
  if (meta.alt) ev.tags.push_back(make_tag({"alt", *meta.alt}));
  // Thread e tags come after every diff tag. A root with a distinct parent gives a root tag and a
  // reply tag; a parent equal to the root gives a single reply tag.
  if (thread) thread_tags(ev.tags, *thread);
  ev.content = std::string(content);
  return ev;
}

}  // namespace sorn::sdk
