/*
 * Builds unsigned git status events whose kind is 1630 plus the status value, and parses the
 * colon-separated applied-patch references that feed them. parse only splits the text, and
 * build_git_status checks each part as it turns it into a tag. The builder returns the first
 * failed check and no event. Tags come out in a fixed order: root and reply e tags, p recipients,
 * the a coordinate, an r tag for euc, and then, for Merged only, the q, merge-commit,
 * applied-as-commits and r tags.
 */
#include "sdk/builders/git_status.h"

#include "sdk/builders/common.h"
#include "util/hex.h"
#include "util/text.h"

namespace sorn::sdk {

GitAppliedPatchRef GitAppliedPatchRef::parse(std::string_view text) {
  GitAppliedPatchRef ref;
  auto colon = text.find(':');
  // With no colon the whole text, even an empty one, becomes the event id and both hints stay
  // unset.
  if (colon == std::string_view::npos) {
    ref.event_id = std::string(text);
    return ref;
  }
  ref.event_id = std::string(text.substr(0, colon));
  // An empty relay still counts as present, so "id:" yields relay_url "" rather than nullopt.
  std::string_view rest = text.substr(colon + 1);
  // Relay URLs carry colons of their own (scheme, port), so only a final part that is a whole key counts.
  auto last = rest.rfind(':');
  // The tail must be exactly 64 hex digits. For "id::KEY" the rest is ":KEY", giving relay "" and
  // the lowered key. A 63-digit tail or a port such as ":7777" stays inside the relay.
  if (last != std::string_view::npos && hex::is_hex(rest.substr(last + 1), 64)) {
    ref.relay_url = std::string(rest.substr(0, last));
    ref.pubkey = text::ascii_lower(rest.substr(last + 1));
  } else {
    // This includes "id:KEY", where the rest holds no colon, so the key itself becomes the relay
    // hint.
    ref.relay_url = std::string(rest);
  }
  return ref;
}

SdkResult<UnsignedEvent> build_git_status(GitStatusKind status, std::string_view content,
                                          const GitStatusMeta& meta) {
  SORN_SDK_CHECK(check_content_size(content));
  UnsignedEvent ev;
  // Example: Open (0) gives 1630, Merged 1631, Closed 1632 and Draft (3) 1633.
  ev.kind = static_cast<std::uint16_t>(1630 + static_cast<unsigned>(status));

  // The checks run in tag order, so the first bad field in that order is the one the error names.
  std::string root = SORN_TRY(check_hex_exact(meta.root_event, "root_event"));
  ev.tags.push_back(make_tag({"e", root, "", "root"}));
  if (meta.accepted_revision_root) {
    std::string id = SORN_TRY(check_hex_exact(*meta.accepted_revision_root, "accepted_revision_root"));
    ev.tags.push_back(make_tag({"e", id, "", "reply"}));
  }
  for (const auto& r : meta.recipients) {
    std::string key = SORN_TRY(check_pubkey_hex(r, "recipient"));
    ev.tags.push_back(make_tag({"p", key}));
  }
  if (meta.repo) {
    std::string coord = SORN_TRY(meta.repo->to_a_tag_value());
    ev.tags.push_back(make_tag({"a", coord}));
  }
  if (meta.euc) {
    SORN_SDK_CHECK(check_commit_hex(*meta.euc, "euc"));
    ev.tags.push_back(make_tag({"r", *meta.euc}));
  }

  if (status == GitStatusKind::Merged) {
    for (const auto& p : meta.applied_patches) {
      std::string id = SORN_TRY(check_hex_exact(p.event_id, "applied_patch"));
      // The q tag holds the relay in its third slot and the key in its fourth, so a key needs a
      // relay hint to keep its place. An empty relay string satisfies this.
      if (p.relay_url && p.pubkey) {
        std::string key = SORN_TRY(check_pubkey_hex(*p.pubkey, "applied_patch pubkey"));
        ev.tags.push_back(make_tag({"q", id, *p.relay_url, key}));
      } else if (p.relay_url) {
        ev.tags.push_back(make_tag({"q", id, *p.relay_url}));
      } else if (p.pubkey) {
        return unexpected(SdkError::invalid_input("applied_patch pubkey hint requires a relay-url hint"));
      } else {
        ev.tags.push_back(make_tag({"q", id}));
      }
    }
    if (meta.merge_commit) {
      SORN_SDK_CHECK(check_commit_hex(*meta.merge_commit, "merge_commit"));
      ev.tags.push_back(make_tag({"merge-commit", *meta.merge_commit}));
      // The merge commit appears twice: in its own tag and as an r tag placed after any euc r tag.
      ev.tags.push_back(make_tag({"r", *meta.merge_commit}));
    }
    if (!meta.applied_as_commits.empty()) {
      // Every commit is checked before any applied-as tag is added. In {good, "abc1234"} the
      // second one fails and the build returns.
      for (const auto& c : meta.applied_as_commits) SORN_SDK_CHECK(check_commit_hex(c, "applied_as_commit"));
      std::vector<std::string> values{"applied-as-commits"};
      values.insert(values.end(), meta.applied_as_commits.begin(), meta.applied_as_commits.end());
      ev.tags.push_back(SORN_TRY(tag(std::move(values))));
      for (const auto& c : meta.applied_as_commits) ev.tags.push_back(make_tag({"r", c}));
    }
  } else if (!meta.applied_patches.empty() || meta.merge_commit || !meta.applied_as_commits.empty()) {
    return unexpected(SdkError::invalid_input(
        "applied_patches/merge_commit/applied_as_commits only apply to the merged/resolved status"));
  }

  ev.content = std::string(content);
  return ev;
}

}  // namespace sorn::sdk
