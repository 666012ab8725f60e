/*
 * Table tests for build_git_pull_request and build_git_pr_update. Factories build a valid meta, a
 * lambda alters the parts under test, and each case lists the expected tags or error text, so the
 * cases also pin down which check runs first.
 */
#include "sdk/builders/git_pr.h"

#include "sdk/builders/git_test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// Takes a plain function pointer, so only lambdas without captures can be passed. With none, the
// result is a valid minimal pull request.
GitPullRequestMeta pr(void (*f)(GitPullRequestMeta&) = nullptr) {
  GitPullRequestMeta m;
  m.subject = "Add feature";
  m.commit = kCommit40;
  m.clone_urls = {"https://git.example.org/sorn.git"};
  if (f) f(m);
  return m;
}

// Valid update meta with two clone URLs. pr_event and pr_author, given as kIdUpper and kKeyUpper,
// come out in the E and P tags as kIdUpperLowered and kKeyLower.
GitPrUpdateMeta update(void (*f)(GitPrUpdateMeta&) = nullptr) {
  GitPrUpdateMeta m;
  m.pr_event = kIdUpper;
  m.pr_author = kKeyUpper;
  m.commit = kCommit64;
  m.clone_urls = {"https://a.example/x.git", "ssh://b.example/x.git"};
  if (f) f(m);
  return m;
}

// Shared tail of every commit-id error; each case prepends the field name.
const std::string kCommitMsg =
    " must be a full 40-character (SHA-1) or 64-character (SHA-256) hex commit id (got \"abc1234\")";

TEST(GitPullRequestBuilder, Table) {
  // The body is accepted at 65536 bytes and rejected at 65537.
  const std::string max(65536, 'b'), over(65537, 'b');
  // Tags from pr() alone: no euc, recipients, labels, channel, branch, merge base or revision.
  const Tags minimal{{"a", coord()},
                     {"p", kKeyLower},
                     {"subject", "Add feature"},
                     {"c", kCommit40},
                     {"clone", "https://git.example.org/sorn.git"}};
  // The body-over-limit case also empties the subject and still gets the size error, so body size
  // is checked before the subject. The bad channel message is built from Uuid::parse, so its
  // wording follows that parser.
  run_cases(
      {
          {"full", build_git_pull_request(repo(kKeyUpper), "body", pr([](auto& m) {
                                            // As euc, this commit lands in a bare r tag right
                                            // after the coordinate.
                                            m.euc = kCommit64;
                                            // kKeyLower repeats the owner and still yields a
                                            // second p tag, so recipients are not deduplicated.
                                            m.recipients = {kOtherKey, kKeyLower};
                                            // Upper case and without hyphens; it is expected back
                                            // as kChannel.
                                            m.channel_id = "0E5C1F4A7B3D4C2E9F101A2B3C4D5E6F";
                                            m.labels = {"feat", "ui"};
                                            // Both URLs end up in a single clone tag, in order.
                                            m.clone_urls = {"https://a/x.git", "git://b/x.git"};
                                            m.branch_name = "feature/x";
                                            m.merge_base = kCommit40b;
                                            // Becomes a two-element e tag holding kIdUpperLowered,
                                            // placed last.
                                            m.revision_of = kIdUpper;
                                          })),
           "",
           Tags{{"a", coord()},
                {"r", kCommit64},
                {"p", kKeyLower},
                {"p", kOtherKey},
                {"p", kKeyLower},
                {"subject", "Add feature"},
                {"t", "feat"},
                {"t", "ui"},
                {"c", kCommit40},
                {"h", kChannel},
                {"clone", "https://a/x.git", "git://b/x.git"},
                {"branch-name", "feature/x"},
                {"merge-base", kCommit40b},
                {"e", kIdUpperLowered}}},
          {"minimal", build_git_pull_request(repo(), "", pr()), "", minimal},
          {"body at limit", build_git_pull_request(repo(), max, pr()), "", minimal},
          {"body over limit", build_git_pull_request(repo(), over, pr([](auto& m) { m.subject = ""; })),
           "content exceeds maximum size of 65536 bytes (got 65537)"},
          {"empty subject", build_git_pull_request(repo(), "", pr([](auto& m) { m.subject = ""; })),
           "invalid input: subject must not be empty"},
          {"long subject",
           build_git_pull_request(repo(), "", pr([](auto& m) { m.subject = std::string(257, 's'); })),
           "invalid input: subject exceeds 256 characters (got 257)"},
          {"bad tip", build_git_pull_request(repo(), "", pr([](auto& m) {
                                               // With a bad commit and no clone URL, the commit
                                               // error is reported, so the tip is checked first.
                                               m.commit = "abc1234";
                                               m.clone_urls.clear();
                                             })),
           "invalid input: commit" + kCommitMsg},
          // Missing clone URL is found before the coordinate is looked at.
          {"no clone url", build_git_pull_request(repo("bad"), "", pr([](auto& m) { m.clone_urls.clear(); })),
           "invalid input: a pull request needs at least one --clone url where the tip commit can be "
           "fetched"},
          {"bad owner", build_git_pull_request(repo("bad"), "", pr()),
           "invalid input: repo owner must be a 64-character hex pubkey"},
          {"bad euc", build_git_pull_request(repo(), "", pr([](auto& m) { m.euc = "abc1234"; })),
           "invalid input: euc" + kCommitMsg},
          {"bad recipient", build_git_pull_request(repo(), "", pr([](auto& m) { m.recipients = {"abc"}; })),
           "invalid input: recipient must be a 64-character hex pubkey"},
          {"bad channel", build_git_pull_request(repo(), "", pr([](auto& m) { m.channel_id = "general"; })),
           "invalid input: channel_id must be a valid UUID: " + Uuid::parse("general").error()},
          {"bad merge base",
           build_git_pull_request(repo(), "", pr([](auto& m) { m.merge_base = "abc1234"; })),
           "invalid input: merge_base" + kCommitMsg},
          {"bad revision_of", build_git_pull_request(repo(), "", pr([](auto& m) { m.revision_of = "abc"; })),
           "invalid input: revision_of must be a 64-character hex string"},
      },
      1618);
}

// The update table repeats the ordering checks for kind 1619, which has no subject or labels.
TEST(GitPrUpdateBuilder, Table) {
  const std::string over(65537, 'b');
  // Body over limit also breaks pr_event, which shows the size check runs first. No clone URL uses
  // a bad owner, which shows the URLs are checked before the repository. The empty repo id case
  // shows the coordinate check still runs when every other field is valid.
  run_cases(
      {
          {"full", build_git_pr_update(repo(), "new tip", update([](auto& m) {
                                         // The optional fields give an r tag, an extra p tag and a
                                         // merge-base tag.
                                         m.euc = kCommit40;
                                         m.recipients = {kOtherKey};
                                         m.merge_base = kCommit40b;
                                       })),
           "",
           Tags{{"a", coord()},
                {"r", kCommit40},
                {"p", kKeyLower},
                {"p", kOtherKey},
                {"E", kIdUpperLowered},
                {"P", kKeyLower},
                {"c", kCommit64},
                {"clone", "https://a.example/x.git", "ssh://b.example/x.git"},
                {"merge-base", kCommit40b}}},
          {"minimal", build_git_pr_update(repo(), "", update()), "",
           Tags{{"a", coord()},
                {"p", kKeyLower},
                {"E", kIdUpperLowered},
                {"P", kKeyLower},
                {"c", kCommit64},
                {"clone", "https://a.example/x.git", "ssh://b.example/x.git"}}},
          {"body over limit", build_git_pr_update(repo(), over, update([](auto& m) { m.pr_event = "x"; })),
           "content exceeds maximum size of 65536 bytes (got 65537)"},
          {"bad pr_event", build_git_pr_update(repo(), "", update([](auto& m) {
                                                 // With both pr_event and pr_author bad, the pr_event
                                                 // error is reported.
                                                 m.pr_event = "x";
                                                 m.pr_author = "y";
                                               })),
           "invalid input: pr_event must be a 64-character hex string"},
          {"bad pr_author", build_git_pr_update(repo(), "", update([](auto& m) { m.pr_author = "y"; })),
           "invalid input: pr_author must be a 64-character hex pubkey"},
          {"bad tip", build_git_pr_update(repo(), "", update([](auto& m) { m.commit = "abc1234"; })),
           "invalid input: commit" + kCommitMsg},
          {"no clone url",
           build_git_pr_update(repo("bad"), "", update([](auto& m) { m.clone_urls.clear(); })),
           "invalid input: a pull request update needs at least one --clone url where the tip commit can be "
           "fetched"},
          {"bad repo id", build_git_pr_update(repo(kKeyLower, ""), "", update()),
           "invalid input: repo_id must not be empty"},
          {"bad merge base",
           build_git_pr_update(repo(), "", update([](auto& m) { m.merge_base = "abc1234"; })),
           "invalid input: merge_base" + kCommitMsg},
      },
      1619);
}

}  // namespace
}  // namespace sorn::sdk
