/*
 * Table tests for the diff message builder. Each case pairs a build result with the expected error
 * text, empty when the build must succeed, and with the expected tags, and all cases run against
 * kind 40008. A second test checks that content passes through untouched and that allow_self_tag
 * stays false.
 */
#include "sdk/builders/git_diff.h"

#include "sdk/builders/git_test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// Starts from the smallest valid metadata, an https URL and a seven-digit sha, and lets a case
// change fields through f; captureless lambdas convert to this function pointer.
DiffMeta diff_meta(void (*f)(DiffMeta&) = nullptr) {
  DiffMeta m;
  m.repo_url = "https://git.example.org/sorn";
  m.commit_sha = "abc1234";
  if (f) f(m);
  return m;
}

TEST(DiffMessageBuilder, Table) {
  // Exactly 61440 bytes is accepted and 61441 is refused.
  const std::string max(61440, 'd'), over(61441, 'd');
  // Two distinct ids, so that the root and reply tags can be told apart.
  const EventId root = event_id(0x11), parent = event_id(0x22);
  const Tags minimal{{"h", kChannel}, {"repo", "https://git.example.org/sorn"}, {"commit", "abc1234"}};
  // The over-limit case also breaks the URL, which shows that size is checked first. The
  // upper-case scheme case shows the prefix match is case sensitive.
  run_cases(
      {
          {"full",
           build_diff_message(channel(), "diff", diff_meta([](auto& m) {
                                // Sixty-six hex digits pass, since commit_sha has only a lower
                                // bound.
                                m.commit_sha = kCommit64 + "ab";
                                m.file = "src/main.cpp";
                                // Upper-case hex passes and is kept as given in the parent-commit
                                // tag.
                                m.parent_commit = "DEADBEEF";
                                m.branch = std::make_pair("feature", "main");
                                m.language = "cpp";
                                m.description = "Fix the thing";
                                m.alt = "code diff";
                                m.pr_number = 7;
                                // Setting truncated adds a truncated tag with the value true.
                                m.truncated = true;
                              }),
                              ThreadRef{root, parent}),
           "",
           Tags{{"h", kChannel},
                {"repo", "https://git.example.org/sorn"},
                {"commit", kCommit64 + "ab"},
                {"file", "src/main.cpp"},
                {"parent-commit", "DEADBEEF"},
                {"branch", "feature", "main"},
                {"pr", "7"},
                {"l", "cpp"},
                {"description", "Fix the thing"},
                {"truncated", "true"},
                {"alt", "code diff"},
                {"e", id_hex(root), "", "root"},
                {"e", id_hex(parent), "", "reply"}}},
          {"minimal", build_diff_message(channel(), "", diff_meta(), std::nullopt), "", minimal},
          {"reply to root", build_diff_message(channel(), "", diff_meta(), ThreadRef{root, root}), "",
           Tags{{"h", kChannel},
                {"repo", "https://git.example.org/sorn"},
                {"commit", "abc1234"},
                {"e", id_hex(root), "", "reply"}}},
          {"http url",
           build_diff_message(channel(), "", diff_meta([](auto& m) { m.repo_url = "http://x"; }),
                              std::nullopt),
           "", Tags{{"h", kChannel}, {"repo", "http://x"}, {"commit", "abc1234"}}},
          {"at limit", build_diff_message(channel(), max, diff_meta(), std::nullopt), "", minimal},
          {"over limit",
           build_diff_message(channel(), over, diff_meta([](auto& m) { m.repo_url = "x"; }), std::nullopt),
           "content exceeds maximum size of 61440 bytes (got 61441)"},
          {"upper-case scheme",
           build_diff_message(channel(), "", diff_meta([](auto& m) { m.repo_url = "HTTPS://x"; }),
                              std::nullopt),
           "invalid diff metadata: repo_url must start with http:// or https://"},
          {"short sha",
           build_diff_message(channel(), "", diff_meta([](auto& m) { m.commit_sha = "abc123"; }),
                              std::nullopt),
           "invalid diff metadata: commit_sha must be at least 7 hex characters (got \"abc123\")"},
          {"non-hex sha",
           build_diff_message(channel(), "", diff_meta([](auto& m) { m.commit_sha = "abc123z"; }),
                              std::nullopt),
           "invalid diff metadata: commit_sha must be at least 7 hex characters (got \"abc123z\")"},
          {"bad parent",
           build_diff_message(channel(), "", diff_meta([](auto& m) { m.parent_commit = "x\ty"; }),
                              std::nullopt),
           "invalid diff metadata: parent_commit must be at least 7 hex characters (got \"x\\ty\")"},
          {"empty branch target",
           build_diff_message(channel(), "", diff_meta([](auto& m) { m.branch = std::make_pair("a", ""); }),
                              std::nullopt),
           "invalid diff metadata: branch requires both source and target to be non-empty"},
          {"empty branch source",
           build_diff_message(channel(), "", diff_meta([](auto& m) { m.branch = std::make_pair("", "b"); }),
                              std::nullopt),
           "invalid diff metadata: branch requires both source and target to be non-empty"},
          {"pr number zero",
           build_diff_message(channel(), "", diff_meta([](auto& m) { m.pr_number = 0; }), std::nullopt),
           "invalid diff metadata: pr_number must be positive"},
      },
      40008);
}

// Newlines and diff markers must reach content byte for byte.
TEST(DiffMessageBuilder, ContentUnchanged) {
  auto ev = build_diff_message(channel(), "--- a\n+++ b\n", diff_meta(), std::nullopt);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->content, "--- a\n+++ b\n");
  EXPECT_FALSE(ev->allow_self_tag);
}

}  // namespace
}  // namespace sorn::sdk
