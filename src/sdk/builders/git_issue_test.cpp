/*
 * Checks build_git_issue with a table of expected tags or error texts, plus one test that the body
 * is carried unchanged.
 */
#include "sdk/builders/git_issue.h"

#include "sdk/builders/git_test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

TEST(GitIssueBuilder, Table) {
  // Subjects of 256 and 257 bytes sit on either side of the check_git_subject limit.
  const std::string s256(256, 's'), s257(257, 's');
  std::string two_byte_subject;
  // Passes because check_git_subject measures bytes, and 200 stays under 256.
  for (int i = 0; i < 100; ++i) two_byte_subject += "\xC3\xA9";  // 100 characters, 200 bytes
  const std::string body_max(65536, 'b'), body_over(65537, 'b');
  // The empty label still yields a t tag. The recipient kKeyUpper appears as kKeyLower after the
  // owner tag, so a recipient equal to the owner is not dropped.
  GitIssueMeta full{{"bug", "Needs Triage", ""}, {kOtherKey, kKeyUpper}};

  // The final 1621 is the kind each successful case must carry. Error cases give only the expected
  // message, and the content-size message lacks the invalid input prefix that the other checks
  // use.
  run_cases(
      {
          {"full", build_git_issue(repo(kKeyUpper), "Crash on start", "body", full), "",
           Tags{{"a", coord()},
                {"p", kKeyLower},
                {"p", kOtherKey},
                {"p", kKeyLower},
                {"subject", "Crash on start"},
                {"t", "bug"},
                {"t", "Needs Triage"},
                {"t", ""}}},
          {"minimal", build_git_issue(repo(), "x", "", {}), "",
           Tags{{"a", coord()}, {"p", kKeyLower}, {"subject", "x"}}},
          {"subject 256 bytes", build_git_issue(repo(), s256, "", {}), "",
           Tags{{"a", coord()}, {"p", kKeyLower}, {"subject", s256}}},
          {"subject of two-byte characters", build_git_issue(repo(), two_byte_subject, "", {}), "",
           Tags{{"a", coord()}, {"p", kKeyLower}, {"subject", two_byte_subject}}},
          {"subject 257 bytes", build_git_issue(repo(), s257, "", {}),
           "invalid input: subject exceeds 256 characters (got 257)"},
          {"empty subject", build_git_issue(repo(), "", "", {}), "invalid input: subject must not be empty"},
          {"body at limit", build_git_issue(repo(), "x", body_max, {}), "",
           Tags{{"a", coord()}, {"p", kKeyLower}, {"subject", "x"}}},
          // The size check comes first.
          {"body over limit", build_git_issue(repo("bad"), "", body_over, {}),
           "content exceeds maximum size of 65536 bytes (got 65537)"},
          {"bad owner", build_git_issue(repo("bad"), "x", "", {}),
           "invalid input: repo owner must be a 64-character hex pubkey"},
          {"bad repo id", build_git_issue(repo(kKeyLower, ".x"), "x", "", {}),
           "invalid input: repo_id must not start with a dot"},
          {"bad recipient", build_git_issue(repo(), "x", "", {{}, {kOtherKey, "zz"}}),
           "invalid input: recipient must be a 64-character hex pubkey"},
      },
      1621);
}

// The builder copies the body without trimming and never sets allow_self_tag, which this test
// expects to be false.
TEST(GitIssueBuilder, ContentUnchangedAndSelfTagOff) {
  auto ev = build_git_issue(repo(), "x", "  body\n", {});
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->content, "  body\n");
  EXPECT_FALSE(ev->allow_self_tag);
}

}  // namespace
}  // namespace sorn::sdk
