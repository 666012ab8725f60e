/*
 * Tests build_git_patch with a table of metadata variants and their expected tags or error texts,
 * and checks that the content keeps its surrounding white space.
 */
#include "sdk/builders/git_patch.h"

#include "sdk/builders/git_test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// A short mail-style patch header, enough to stay non-blank after trimming.
const std::string kPatch = "From 0123 Mon Sep 17 00:00:00 2001\nSubject: [PATCH] x\n";

// Sets every optional field at once, with root true, so the full case shows the complete tag
// order.
GitPatchMeta full_meta() {
  GitPatchMeta m;
  m.euc = kCommit40;
  m.recipients = {kOtherKey};
  m.reply_to = kIdUpper;
  m.root = true;
  m.commit = kCommit64;
  m.parent_commit = kCommit40b;
  m.commit_pgp_sig = "-----BEGIN PGP SIGNATURE-----";
  m.committer = GitCommitter{"Ada", "ada@example.org", "1700000000", "-120"};
  return m;
}

// Starts from an empty GitPatchMeta and lets a lambda change just the fields under test.
template <class F>
GitPatchMeta with(F f) {
  GitPatchMeta m;
  f(m);
  return m;
}

TEST(GitPatchBuilder, Table) {
  // 61440 bytes is exactly kMaxPatchBytes and passes; one more byte fails.
  const std::string max(61440, 'p'), over(61441, 'p');
  const std::string commit_msg =
      " must be a full 40-character (SHA-1) or 64-character (SHA-256) hex commit id (got \"abc1234\")";
  // Expected tags when no metadata is set: the coordinate and the owner.
  const Tags head{{"a", coord()}, {"p", kKeyLower}};
  // In the full case, reply_to given as kIdUpper comes out as kIdUpperLowered, and r appears
  // twice: once with the euc marker and once bare for the commit. The huge white space case has
  // 70000 bytes, above 61440, yet fails as empty because emptiness is checked first. The
  // white-space-only case also passes a bad owner, which is never reached.
  run_cases(
      {
          {"full", build_git_patch(repo(kKeyUpper), kPatch, full_meta()), "",
           Tags{{"a", coord()},
                {"r", kCommit40, "euc"},
                {"p", kKeyLower},
                {"p", kOtherKey},
                {"e", kIdUpperLowered, "", "reply"},
                {"t", "root"},
                {"commit", kCommit64},
                {"r", kCommit64},
                {"parent-commit", kCommit40b},
                {"commit-pgp-sig", "-----BEGIN PGP SIGNATURE-----"},
                {"committer", "Ada", "ada@example.org", "1700000000", "-120"}}},
          {"minimal", build_git_patch(repo(), kPatch, {}), "", head},
          {"root revision", build_git_patch(repo(), kPatch, with([](auto& m) { m.root_revision = true; })),
           "", Tags{{"a", coord()}, {"p", kKeyLower}, {"t", "root-revision"}}},
          {"at limit", build_git_patch(repo(), max, {}), "", head},
          {"over limit", build_git_patch(repo(), over, {}),
           "content exceeds maximum size of 61440 bytes (got 61441)"},
          // Emptiness is judged before size, and on Unicode white space.
          {"white space only", build_git_patch(repo("bad"), " \n\t\xE2\x80\x83\r\n", {}),
           "invalid input: patch content must not be empty \xE2\x80\x94 refusing to publish an unappliable "
           "patch"},
          {"empty", build_git_patch(repo(), "", {}),
           "invalid input: patch content must not be empty \xE2\x80\x94 refusing to publish an unappliable "
           "patch"},
          {"huge white space", build_git_patch(repo(), std::string(70000, ' '), {}),
           "invalid input: patch content must not be empty \xE2\x80\x94 refusing to publish an unappliable "
           "patch"},
          {"bad owner", build_git_patch(repo("x"), kPatch, {}),
           "invalid input: repo owner must be a 64-character hex pubkey"},
          {"bad euc", build_git_patch(repo(), kPatch, with([](auto& m) { m.euc = "abc1234"; })),
           "invalid input: euc" + commit_msg},
          {"bad recipient", build_git_patch(repo(), kPatch, with([](auto& m) { m.recipients = {"x"}; })),
           "invalid input: recipient must be a 64-character hex pubkey"},
          {"bad reply_to", build_git_patch(repo(), kPatch, with([](auto& m) { m.reply_to = "x"; })),
           "invalid input: reply_to must be a 64-character hex string"},
          // reply_to is examined before the two flags.
          {"both flags and bad reply_to", build_git_patch(repo(), kPatch, with([](auto& m) {
                                                            // Setting both flags would fail on its own, as the
                                                            // next case shows, so only the earlier reply_to
                                                            // check can explain this message.
                                                            m.reply_to = "x";
                                                            m.root = m.root_revision = true;
                                                          })),
           "invalid input: reply_to must be a 64-character hex string"},
          {"both flags",
           build_git_patch(repo(), kPatch, with([](auto& m) { m.root = m.root_revision = true; })),
           "invalid input: patch cannot be both --root and --root-revision"},
          {"bad commit", build_git_patch(repo(), kPatch, with([](auto& m) { m.commit = "abc1234"; })),
           "invalid input: commit" + commit_msg},
          {"bad parent", build_git_patch(repo(), kPatch, with([](auto& m) { m.parent_commit = "abc1234"; })),
           "invalid input: parent_commit" + commit_msg},
      },
      1617);
}

// Leading and trailing newlines only affect the emptiness check; the content is stored byte for
// byte.
TEST(GitPatchBuilder, ContentKeepsSurroundingWhiteSpace) {
  auto ev = build_git_patch(repo(), "\n" + kPatch + "\n\n", {});
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->content, "\n" + kPatch + "\n\n");
  EXPECT_FALSE(ev->allow_self_tag);
}

}  // namespace
}  // namespace sorn::sdk
