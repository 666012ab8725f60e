/*
 * Tests the repository id rules, the full commit id check and the a tag value of a repository
 * coordinate. Cases are ordered to show which rule reports when several are broken at once.
 */
#include "sdk/builders/git_common.h"

#include "sdk/builders/git_test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// Maps success to an empty string, so each case compares against one expected text, where empty
// means accepted.
std::string err(const SdkResult<void>& r) { return r ? "" : r.error().display(); }

// Sixty-four characters is the longest accepted id and 65 the shortest refused; ids mixing letters
// and digits with dot, underscore or hyphen pass.
TEST(CheckRepoId, RulesInOrder) {
  struct Case {
    std::string id;
    std::string error;
  } cases[] = {
      {"sorn", ""},
      {"A-z_0.9", ""},
      {std::string(64, 'a'), ""},
      {"", "invalid input: repo_id must not be empty"},
      {std::string(65, 'a'), "invalid input: repo_id exceeds 64 characters (got 65)"},
      // Length first, even when the characters are bad too.
      {std::string(65, ' '), "invalid input: repo_id exceeds 64 characters (got 65)"},
      {"a b", "invalid input: repo_id may only contain [a-zA-Z0-9._-]"},
      // The character rule comes before the dot rules.
      {".a b", "invalid input: repo_id may only contain [a-zA-Z0-9._-]"},
      {"caf\xC3\xA9", "invalid input: repo_id may only contain [a-zA-Z0-9._-]"},
      {".hidden", "invalid input: repo_id must not start with a dot"},
      {"..", "invalid input: repo_id must not start with a dot"},
      {"a..b", "invalid input: repo_id must not contain '..'"},
      {"a.b.c", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(err(check_repo_id(c.id)), c.error) << c.id;
}

// Only lengths 40 and 64 pass. Lengths 39, 41 and 63, a short abbreviation, a non-hex last digit
// and empty text all fail, and quotes, backslashes and newlines are escaped in the quoted value.
TEST(CheckCommitHex, OnlyFullIds) {
  const std::string suffix =
      " must be a full 40-character (SHA-1) or 64-character (SHA-256) hex commit id (got ";
  struct Case {
    std::string value;
    std::string error;
  } cases[] = {
      {kCommit40, ""},
      {kCommit64, ""},
      {std::string(39, 'a'), "invalid input: commit" + suffix + "\"" + std::string(39, 'a') + "\")"},
      {std::string(41, 'a'), "invalid input: commit" + suffix + "\"" + std::string(41, 'a') + "\")"},
      {std::string(63, 'a'), "invalid input: commit" + suffix + "\"" + std::string(63, 'a') + "\")"},
      {"abc1234", "invalid input: commit" + suffix + "\"abc1234\")"},
      {std::string(39, 'a') + "g", "invalid input: commit" + suffix + "\"" + std::string(39, 'a') + "g\")"},
      {"", "invalid input: commit" + suffix + "\"\")"},
      {"a\"\\\n", "invalid input: commit" + suffix + "\"a\\\"\\\\\\n\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(check_commit_hex(c.value, "commit")), c.error) << c.value;
}

TEST(GitRepoCoord, ATagValue) {
  // The upper-case owner comes out lower-cased, while the case of the repo id is kept.
  auto v = repo(kKeyUpper, "Sorn.Core").to_a_tag_value();
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "30617:" + kKeyLower + ":Sorn.Core");

  // An owner one digit short fails with the owner message.
  auto bad_owner = repo(kKeyLower.substr(1), "sorn").to_a_tag_value();
  ASSERT_FALSE(bad_owner);
  EXPECT_EQ(bad_owner.error().display(), "invalid input: repo owner must be a 64-character hex pubkey");
  // The owner is checked before the id.
  auto both_bad = repo("x", "").to_a_tag_value();
  ASSERT_FALSE(both_bad);
  EXPECT_EQ(both_bad.error().display(), "invalid input: repo owner must be a 64-character hex pubkey");
  // With a valid owner, the repo id rule is the one that reports.
  auto bad_id = repo(kKeyLower, "a..b").to_a_tag_value();
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().display(), "invalid input: repo_id must not contain '..'");
}

}  // namespace
}  // namespace sorn::sdk
