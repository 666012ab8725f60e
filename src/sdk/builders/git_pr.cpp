/*
 * Builds unsigned kind-1618 pull-request and kind-1619 pull-request-update events. Each builder
 * validates its own fields first, then takes the repository coordinate, then calls
 * append_repo_head, which checks the owner and keys while pushing the shared head tags.
 * Kind-specific tags follow, and clone_tag packs every clone URL into one tag. An error anywhere
 * returns early, and the partly built event is dropped.
 */
#include "sdk/builders/git_pr.h"

#include "nostr/uuid.h"
#include "sdk/builders/common.h"
#include "sdk/builders/git_issue.h"

namespace sorn::sdk {

namespace {

// ["a", coordinate], ["r", euc]?, ["p", owner], ["p", recipient]...: the head both kinds share.
SdkResult<void> append_repo_head(Tags& tags, const GitRepoCoord& repo, const std::string& coord,
                                 const std::optional<std::string>& euc,
                                 const std::vector<std::string>& recipients) {
  // The owner is checked before any tag is pushed. A later bad euc or recipient returns with some
  // tags already added, and the caller then returns that error.
  std::string owner = SORN_TRY(check_pubkey_hex(repo.owner, "repo owner"));
  tags.push_back(make_tag({"a", coord}));
  if (euc) {
    SORN_SDK_CHECK(check_commit_hex(*euc, "euc"));
    // Unlike the patch builder, this r tag carries no euc marker.
    tags.push_back(make_tag({"r", *euc}));
  }
  tags.push_back(make_tag({"p", owner}));
  for (const auto& r : recipients) {
    std::string key = SORN_TRY(check_pubkey_hex(r, "recipient"));
    tags.push_back(make_tag({"p", key}));
  }
  return {};
}

SdkResult<Tag> clone_tag(const std::vector<std::string>& urls) {
  std::vector<std::string> values;
  // One extra slot for the clone name ahead of the URLs. An empty list would give a one-element
  // tag, but both callers refuse that earlier.
  values.reserve(urls.size() + 1);
  values.emplace_back("clone");
  values.insert(values.end(), urls.begin(), urls.end());
  return tag(std::move(values));
}

}  // namespace

SdkResult<UnsignedEvent> build_git_pull_request(const GitRepoCoord& repo, std::string_view body,
                                                const GitPullRequestMeta& meta) {
  SORN_SDK_CHECK(check_content_size(body));
  SORN_SDK_CHECK(check_git_subject(meta.subject));
  // The tip commit and clone URLs are checked before the coordinate and owner, so a bad repo with
  // no clone URL reports the missing URL.
  SORN_SDK_CHECK(check_commit_hex(meta.commit, "commit"));
  if (meta.clone_urls.empty()) {
    return unexpected(SdkError::invalid_input(
        "a pull request needs at least one --clone url where the tip commit can be fetched"));
  }
  std::string coord = SORN_TRY(repo.to_a_tag_value());

  UnsignedEvent ev;
  ev.kind = 1618;
  SORN_SDK_CHECK(append_repo_head(ev.tags, repo, coord, meta.euc, meta.recipients));
  ev.tags.push_back(make_tag({"subject", meta.subject}));
  for (const auto& label : meta.labels) ev.tags.push_back(make_tag({"t", label}));
  ev.tags.push_back(make_tag({"c", meta.commit}));
  if (meta.channel_id) {
    auto uuid = Uuid::parse(*meta.channel_id);
    if (!uuid) return unexpected(SdkError::invalid_input("channel_id must be a valid UUID: " + uuid.error()));
    // Stores the str() form of the parsed UUID rather than the input, so any accepted spelling is
    // normalized; the test passes an upper-case id without hyphens and expects kChannel.
    ev.tags.push_back(make_tag({"h", uuid->str()}));
  }
  ev.tags.push_back(SORN_TRY(clone_tag(meta.clone_urls)));
  if (meta.branch_name) ev.tags.push_back(make_tag({"branch-name", *meta.branch_name}));
  if (meta.merge_base) {
    SORN_SDK_CHECK(check_commit_hex(*meta.merge_base, "merge_base"));
    ev.tags.push_back(make_tag({"merge-base", *meta.merge_base}));
  }
  if (meta.revision_of) {
    std::string id = SORN_TRY(check_hex_exact(*meta.revision_of, "revision_of"));
    // A two-element e tag with no marker, unlike the reply tag of patches.
    ev.tags.push_back(make_tag({"e", id}));
  }
  ev.content = std::string(body);
  return ev;
}

SdkResult<UnsignedEvent> build_git_pr_update(const GitRepoCoord& repo, std::string_view body,
                                             const GitPrUpdateMeta& meta) {
  SORN_SDK_CHECK(check_content_size(body));
  // There is no subject check here. The order is body size, pr_event, pr_author, tip commit, clone
  // URLs, then coordinate.
  std::string pr_event = SORN_TRY(check_hex_exact(meta.pr_event, "pr_event"));
  std::string pr_author = SORN_TRY(check_pubkey_hex(meta.pr_author, "pr_author"));
  SORN_SDK_CHECK(check_commit_hex(meta.commit, "commit"));
  if (meta.clone_urls.empty()) {
    return unexpected(SdkError::invalid_input(
        "a pull request update needs at least one --clone url where the tip commit can be fetched"));
  }
  std::string coord = SORN_TRY(repo.to_a_tag_value());

  UnsignedEvent ev;
  ev.kind = 1619;
  SORN_SDK_CHECK(append_repo_head(ev.tags, repo, coord, meta.euc, meta.recipients));
  // Upper-case E and P point at the pull request event and its author.
  ev.tags.push_back(make_tag({"E", pr_event}));
  ev.tags.push_back(make_tag({"P", pr_author}));
  ev.tags.push_back(make_tag({"c", meta.commit}));
  ev.tags.push_back(SORN_TRY(clone_tag(meta.clone_urls)));
  if (meta.merge_base) {
    SORN_SDK_CHECK(check_commit_hex(*meta.merge_base, "merge_base"));
    ev.tags.push_back(make_tag({"merge-base", *meta.merge_base}));
  }
  ev.content = std::string(body);
  return ev;
}

}  // namespace sorn::sdk
