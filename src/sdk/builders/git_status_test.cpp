/*
 * Tests the applied-patch parser and the status builder, along with the issue assignment builders
 * and what signing does to self-tags. Most cases are table driven. Each row pairs a built result
 * with either its expected error text or its full tag list, and run_cases also checks the kind.
 * status_meta supplies a valid root id in mixed case, so every success row also shows that ids are
 * lower-cased.
 */
#include "sdk/builders/git_status.h"

#include "sdk/builders/git_assignment.h"
#include "sdk/builders/git_issue.h"
#include "sdk/builders/git_test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// Each row gives the input text and the expected id, relay hint and key hint. Together the rows
// cover the empty input, a bare colon, an empty relay, ports and a tail one digit short of a key.
TEST(GitAppliedPatchRef, Parse) {
  const std::string id = kId1;
  struct Case {
    std::string text;
    std::string event_id;
    std::optional<std::string> relay;
    std::optional<std::string> pubkey;
  } cases[] = {
      {id, id, std::nullopt, std::nullopt},
      {id + ":", id, "", std::nullopt},
      // A key alone after the id is taken as the relay hint: the rest holds no further colon.
      {id + ":" + kKeyUpper, id, kKeyUpper, std::nullopt},
      {id + "::" + kKeyUpper, id, "", kKeyLower},
      {id + ":wss://relay.example:7777:" + kKeyUpper, id, "wss://relay.example:7777", kKeyLower},
      {id + ":wss://relay.example:" + kKeyLower.substr(1), id, "wss://relay.example:" + kKeyLower.substr(1),
       std::nullopt},
      {id + ":wss://relay.example:7777", id, "wss://relay.example:7777", std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {":", "", "", std::nullopt},
  };
  // SCOPED_TRACE labels any failure with the input text, so a bad row can be found among the nine.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = GitAppliedPatchRef::parse(c.text);
    EXPECT_EQ(r.event_id, c.event_id);
    EXPECT_EQ(r.relay_url, c.relay);
    EXPECT_EQ(r.pubkey, c.pubkey);
  }
}

// Takes a plain function pointer so that captureless lambdas can adjust one field of an otherwise
// valid meta. With no argument it only sets the root.
GitStatusMeta status_meta(void (*f)(GitStatusMeta&) = nullptr) {
  GitStatusMeta m;
  m.root_event = kIdUpper;
  if (f) f(m);
  return m;
}

// Each status is built from the same minimal meta, so the kind is the only thing that differs.
TEST(GitStatusBuilder, Kinds) {
  const std::pair<GitStatusKind, int> kinds[] = {{GitStatusKind::Open, 1630},
                                                 {GitStatusKind::Merged, 1631},
                                                 {GitStatusKind::Closed, 1632},
                                                 {GitStatusKind::Draft, 1633}};
  for (auto [status, kind] : kinds) {
    auto ev = build_git_status(status, "note", status_meta());
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->kind, kind);
    EXPECT_EQ(ev->content, "note");
    EXPECT_FALSE(ev->allow_self_tag);
    // The upper-case half of the root comes back lowered, and no other tag appears when only the
    // root is set.
    EXPECT_EQ(ev->tags, (Tags{{"e", kIdUpperLowered, "", "root"}}));
  }
}

TEST(GitStatusBuilder, MergedTable) {
  // Shared tail of the commit-id error, which is prefixed by each field's name in the rows below.
  const std::string commit_msg =
      " must be a full 40-character (SHA-1) or 64-character (SHA-256) hex commit id (got \"abc1234\")";
  const std::string id2 = std::string(64, '2');
  const std::string id3 = std::string(64, '3');
  auto ref = [](std::string text) { return GitAppliedPatchRef::parse(text); };
  // Sets every optional field, including duplicate recipients, to show that they are kept as given
  // and not deduplicated.
  GitStatusMeta full = status_meta([](auto& m) {
    m.accepted_revision_root = std::string(64, 'C');
    m.repo = repo(kKeyUpper);
    m.euc = kCommit40;
    m.recipients = {kOtherKey, kOtherKey};
    m.merge_commit = kCommit64;
    m.applied_as_commits = {kCommit40, kCommit40b};
  });
  // The three refs show the three q tag shapes: id only, id with relay, and id with an empty relay
  // plus a lowered key.
  full.applied_patches = {ref(kId1), ref(id2 + ":wss://r.example"), ref(id3 + "::" + kKeyUpper)};
  GitStatusMeta pubkey_without_relay = status_meta();
  // Built by hand, because parse cannot produce a key without a relay.
  GitAppliedPatchRef orphan;
  orphan.event_id = kId1;
  orphan.pubkey = kKeyLower;
  pubkey_without_relay.applied_patches = {orphan};
  GitStatusMeta bad_patch_id = status_meta();
  // parse accepts "abc" as an id, and the builder rejects it.
  bad_patch_id.applied_patches = {ref("abc")};
  GitStatusMeta bad_patch_key = status_meta();
  // A relay is present, so the failure comes from the key check and not from the missing-relay
  // rule.
  GitAppliedPatchRef bad_key;
  bad_key.event_id = kId1;
  bad_key.relay_url = "wss://r";
  bad_key.pubkey = "zz";
  bad_patch_key.applied_patches = {bad_key};

  // The kind 1631 applies only to rows that succeed. Error rows are compared by text alone.
  run_cases(
      {
          {"full", build_git_status(GitStatusKind::Merged, "", full), "",
           Tags{{"e", kIdUpperLowered, "", "root"},
                {"e", std::string(64, 'c'), "", "reply"},
                {"p", kOtherKey},
                {"p", kOtherKey},
                {"a", coord()},
                {"r", kCommit40},
                {"q", kId1},
                {"q", id2, "wss://r.example"},
                {"q", id3, "", kKeyLower},
                {"merge-commit", kCommit64},
                {"r", kCommit64},
                {"applied-as-commits", kCommit40, kCommit40b},
                {"r", kCommit40},
                {"r", kCommit40b}}},
          {"content over limit",
           build_git_status(GitStatusKind::Merged, std::string(65537, 'x'), status_meta()),
           "content exceeds maximum size of 65536 bytes (got 65537)"},
          {"bad root",
           build_git_status(GitStatusKind::Merged, "", status_meta([](auto& m) { m.root_event = "x"; })),
           "invalid input: root_event must be a 64-character hex string"},
          {"bad accepted revision", build_git_status(GitStatusKind::Merged, "", status_meta([](auto& m) {
                                                       m.accepted_revision_root = "x";
                                                     })),
           "invalid input: accepted_revision_root must be a 64-character hex string"},
          {"bad recipient",
           build_git_status(GitStatusKind::Merged, "", status_meta([](auto& m) { m.recipients = {"x"}; })),
           "invalid input: recipient must be a 64-character hex pubkey"},
          {"bad repo",
           build_git_status(GitStatusKind::Merged, "", status_meta([](auto& m) { m.repo = repo("x"); })),
           "invalid input: repo owner must be a 64-character hex pubkey"},
          {"bad euc",
           build_git_status(GitStatusKind::Merged, "", status_meta([](auto& m) { m.euc = "abc1234"; })),
           "invalid input: euc" + commit_msg},
          {"bad applied patch id", build_git_status(GitStatusKind::Merged, "", bad_patch_id),
           "invalid input: applied_patch must be a 64-character hex string"},
          {"bad applied patch key", build_git_status(GitStatusKind::Merged, "", bad_patch_key),
           "invalid input: applied_patch pubkey must be a 64-character hex pubkey"},
          {"key without relay", build_git_status(GitStatusKind::Merged, "", pubkey_without_relay),
           "invalid input: applied_patch pubkey hint requires a relay-url hint"},
          {"bad merge commit", build_git_status(GitStatusKind::Merged, "", status_meta([](auto& m) {
                                                  m.merge_commit = "abc1234";
                                                })),
           "invalid input: merge_commit" + commit_msg},
          {"second applied-as commit bad",
           build_git_status(GitStatusKind::Merged, "", status_meta([](auto& m) {
                              m.applied_as_commits = {kCommit40, "abc1234"};
                            })),
           "invalid input: applied_as_commit" + commit_msg},
      },
      1631);
}

// Each merge-only field is tried by itself on every non-merged status, and all three give the same
// message.
TEST(GitStatusBuilder, MergeFieldsOnlyWhenMerged) {
  const std::string msg =
      "invalid input: applied_patches/merge_commit/applied_as_commits only apply to the merged/resolved "
      "status";
  GitStatusMeta with_patch = status_meta();
  with_patch.applied_patches = {GitAppliedPatchRef::parse(kId1)};
  // Merged is left out because these fields are valid there.
  for (auto status : {GitStatusKind::Open, GitStatusKind::Closed, GitStatusKind::Draft}) {
    EXPECT_EQ(error_text(build_git_status(status, "", with_patch)), msg);
    EXPECT_EQ(
        error_text(build_git_status(status, "", status_meta([](auto& m) { m.merge_commit = kCommit40; }))),
        msg);
    EXPECT_EQ(error_text(build_git_status(status, "",
                                          status_meta([](auto& m) { m.applied_as_commits = {kCommit40}; }))),
              msg);
  }
  // Only after the earlier checks have passed.
  with_patch.euc = "abc1234";
  // When euc is also bad, the euc error wins, since the merge-field rule runs after the common
  // checks.
  EXPECT_EQ(
      error_text(build_git_status(GitStatusKind::Open, "", with_patch)),
      "invalid input: euc must be a full 40-character (SHA-1) or 64-character (SHA-256) hex commit id (got "
      "\"abc1234\")");
}

// Assignment rows use kind 1. Their p tags come out lower-cased, deduplicated and in sorted order,
// whatever the input order and case.
TEST(GitAssignmentBuilder, Table) {
  const std::string k1 = std::string(64, '1'), k2 = std::string(64, '2');
  // Fifty copies of one key succeed with a single p tag. Fifty-one fail because the limit counts
  // duplicates.
  std::vector<std::string> fifty_same(50, kKeyUpper), fifty_one_same(51, kKeyLower);
  const std::string issue = kIdUpper;
  run_cases(
      {
          {"sorted and unique",
           build_git_issue_assignment(repo(), issue, {kOtherKey, k2, kKeyUpper, k1, kKeyLower}, "hi"), "",
           Tags{{"e", kIdUpperLowered, "", "root"},
                {"a", coord()},
                {"p", k1},
                {"p", k2},
                {"p", kKeyLower},
                {"p", kOtherKey},
                {"t", "assignment"}}},
          {"fifty copies", build_git_issue_assignment(repo(), issue, fifty_same, ""), "",
           Tags{{"e", kIdUpperLowered, "", "root"}, {"a", coord()}, {"p", kKeyLower}, {"t", "assignment"}}},
          {"unassignment", build_git_issue_unassignment(repo(), issue, {k1}, ""), "",
           Tags{{"e", kIdUpperLowered, "", "root"}, {"a", coord()}, {"p", k1}, {"t", "unassignment"}}},
          {"unassignment with prior",
           build_git_issue_unassignment_with_prior(repo(), issue, {k1}, "", kIdUpper), "",
           Tags{{"e", kIdUpperLowered, "", "root"},
                {"a", coord()},
                {"p", k1},
                {"t", "unassignment"},
                {"prior", kIdUpperLowered}}},
          {"assignment with absent prior",
           build_git_issue_assignment_with_prior(repo(), issue, {k1}, "", std::nullopt), "",
           Tags{{"e", kIdUpperLowered, "", "root"}, {"a", coord()}, {"p", k1}, {"t", "assignment"}}},
          {"content over limit", build_git_issue_assignment(repo(), "x", {k1}, std::string(65537, 'c')),
           "content exceeds maximum size of 65536 bytes (got 65537)"},
          {"bad issue", build_git_issue_assignment(repo("x"), "x", {}, ""),
           "invalid input: issue must be a 64-character hex string"},
          {"bad coordinate", build_git_issue_assignment(repo("x"), issue, {}, ""),
           "invalid input: repo owner must be a 64-character hex pubkey"},
          {"no assignees", build_git_issue_assignment(repo(), issue, {}, ""),
           "invalid input: between 1 and 50 assignees are required"},
          {"51 equal assignees", build_git_issue_assignment(repo(), issue, fifty_one_same, ""),
           "invalid input: between 1 and 50 assignees are required"},
          {"bad assignee", build_git_issue_assignment(repo(), issue, {k1, "nope"}, ""),
           "invalid input: assignee must be a 64-character hex pubkey"},
          {"bad prior", build_git_issue_assignment_with_prior(repo(), issue, {k1}, "", std::string("x")),
           "invalid input: prior assignment operation must be a 64-character hex string"},
      },
      1);
}

// Unlike status events, assignments set the self-tag flag, and their content passes through
// unchanged.
TEST(GitAssignmentBuilder, KeepsSelfTagAndContent) {
  auto ev = build_git_issue_assignment(repo(), kId1, {kKeyLower}, "note text");
  ASSERT_TRUE(ev);
  EXPECT_TRUE(ev->allow_self_tag);
  EXPECT_EQ(ev->content, "note text");
}

}  // namespace
}  // namespace sorn::sdk

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// Signs three kinds of event with one key to show which p tags naming the signer survive signing.
TEST(GitSelfTags, AtSigning) {
  auto signer = nostr::SecretKey::parse("1d429afd2c0541cef1759af80317b3fed4b7eccf5532204b865d94f1d8e53aec");
  ASSERT_TRUE(signer);
  const std::string me = signer->public_key().hex();

  // The assignment note keeps the signer as assignee.
  auto assignment = build_git_issue_assignment(repo(), kId1, {me}, "");
  ASSERT_TRUE(assignment);
  // Index 2 follows the e and a tags, so the signer's own p tag is still present after signing.
  auto signed_assignment = sign_unsigned(*assignment, *signer, 1);
  EXPECT_EQ(signed_assignment.tags[2], (Tag{"p", me}));

  // A status naming the signer among its recipients loses that tag, and only that one.
  GitStatusMeta meta;
  meta.root_event = kId1;
  // The signer comes first among the recipients, and only that entry is dropped.
  meta.recipients = {me, kOtherKey};
  auto status = build_git_status(GitStatusKind::Closed, "", meta);
  ASSERT_TRUE(status);
  // The root keeps the exact case it was given here, because kId1 has no letters.
  EXPECT_EQ(sign_unsigned(*status, *signer, 1).tags, (Tags{{"e", kId1, "", "root"}, {"p", kOtherKey}}));

  // An issue by the repository owner that also lists the owner: both owner tags go at signing.
  auto issue = build_git_issue(repo(me), "x", "", {{}, {me, kOtherKey}});
  ASSERT_TRUE(issue);
  EXPECT_EQ(sign_unsigned(*issue, *signer, 1).tags,
            (Tags{{"a", "30617:" + me + ":sorn"}, {"p", kOtherKey}, {"subject", "x"}}));
}

}  // namespace
}  // namespace sorn::sdk
