/*
 * Builds an unsigned kind-1617 patch event: the patch text becomes the content, and optional
 * metadata adds commit, reply, series-start and committer tags. Checks run in a fixed order:
 * emptiness, size, coordinate and owner, then each optional field as its tag is added. The first
 * failure decides the error, and no partial event is returned.
 */
#include "sdk/builders/git_patch.h"

#include "sdk/builders/common.h"
#include "util/unicode.h"

namespace sorn::sdk {

SdkResult<UnsignedEvent> build_git_patch(const GitRepoCoord& repo, std::string_view patch,
                                         const GitPatchMeta& meta) {
  // A patch of nothing but white space cannot be applied; refuse it before anything is sent.
  if (unicode::trim(patch).empty()) {
    return unexpected(SdkError::invalid_input(
        "patch content must not be empty \xE2\x80\x94 refusing to publish an unappliable patch"));
  }
  // Passes kMaxPatchBytes, 61440, instead of the limit check_content_size applies without a second
  // argument.
  SORN_SDK_CHECK(check_content_size(patch, kMaxPatchBytes));
  std::string coord = SORN_TRY(repo.to_a_tag_value());
  std::string owner = SORN_TRY(check_pubkey_hex(repo.owner, "repo owner"));

  UnsignedEvent ev;
  ev.kind = 1617;
  ev.tags.push_back(make_tag({"a", coord}));
  if (meta.euc) {
    SORN_SDK_CHECK(check_commit_hex(*meta.euc, "euc"));
    // The third element marks this r tag as the earliest unique commit; the r tag added for
    // meta.commit has no marker.
    ev.tags.push_back(make_tag({"r", *meta.euc, "euc"}));
  }
  ev.tags.push_back(make_tag({"p", owner}));
  for (const auto& r : meta.recipients) {
    std::string key = SORN_TRY(check_pubkey_hex(r, "recipient"));
    ev.tags.push_back(make_tag({"p", key}));
  }
  if (meta.reply_to) {
    std::string id = SORN_TRY(check_hex_exact(*meta.reply_to, "reply_to"));
    // Empty third element, then the reply marker; the id is the value check_hex_exact returns,
    // which the tests show lowercased.
    ev.tags.push_back(make_tag({"e", id, "", "reply"}));
  }
  // Checked only after reply_to, so a bad reply_to is reported first even when both flags are set.
  if (meta.root && meta.root_revision) {
    return unexpected(SdkError::invalid_input("patch cannot be both --root and --root-revision"));
  }
  if (meta.root) {
    ev.tags.push_back(make_tag({"t", "root"}));
  } else if (meta.root_revision) {
    ev.tags.push_back(make_tag({"t", "root-revision"}));
  }
  if (meta.commit) {
    SORN_SDK_CHECK(check_commit_hex(*meta.commit, "commit"));
    ev.tags.push_back(make_tag({"commit", *meta.commit}));
    ev.tags.push_back(make_tag({"r", *meta.commit}));
  }
  if (meta.parent_commit) {
    SORN_SDK_CHECK(check_commit_hex(*meta.parent_commit, "parent_commit"));
    ev.tags.push_back(make_tag({"parent-commit", *meta.parent_commit}));
  }
  if (meta.commit_pgp_sig) ev.tags.push_back(make_tag({"commit-pgp-sig", *meta.commit_pgp_sig}));
  if (meta.committer) {
    const auto& c = *meta.committer;
    ev.tags.push_back(make_tag({"committer", c.name, c.email, c.timestamp, c.tz_offset_minutes}));
  }
  ev.content = std::string(patch);
  return ev;
}

}  // namespace sorn::sdk
