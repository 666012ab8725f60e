/*
 * Tests Uuid::parse, Uuid::str and Uuid::v4 with GoogleTest. The first test feeds nine spellings
 * of one value (mixed case, simple, braced and urn forms) and requires each to print as
 * kCanonical. The second pins the exact error text for malformed input, including 1-based byte
 * positions and which check wins when several could apply. The third draws 64 random UUIDs, checks
 * their version and variant digits, round-trips each through parse, and expects no repeats.
 */
#include "nostr/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace sorn {
namespace {

// The lower-case hyphenated text every accepted form must print as; the version digit '4' sits at
// index 14 and the variant digit '8' at index 19.
constexpr std::string_view kCanonical = "0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f";

TEST(Uuid, AcceptedFormsGiveTheCanonicalText) {
  const std::string_view forms[] = {
      "0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f",
      "0F8E7D6C-5B4A-4392-8170-6A5B4C3D2E1F",
      "0f8E7d6C-5b4A-4392-8170-6a5B4c3D2e1F",
      "0f8e7d6c5b4a439281706a5b4c3d2e1f",
      "0F8E7D6C5B4A439281706A5B4C3D2E1F",
      "{0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f}",
      "{0F8E7D6C-5B4A-4392-8170-6A5B4C3D2E1F}",
      "urn:uuid:0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f",
      "urn:uuid:0F8E7D6C-5B4A-4392-8170-6A5B4C3D2E1F",
  };
  for (std::string_view f : forms) {
    auto u = Uuid::parse(f);
    // ASSERT_TRUE streams u.error() only when it fails, which is when u holds an error, so reading
    // error() there is valid; on failure the loop stops before u-> is used.
    ASSERT_TRUE(u.has_value()) << f << ": " << u.error();
    EXPECT_EQ(u->str(), kCanonical) << f;
  }
}

TEST(Uuid, FaultsAreDescribed) {
  constexpr std::string_view kChar =
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found ";
  struct Case {
    std::string input;
    std::string error;
  };
  // Positions count bytes of the whole input, wrapper included: in "urn:uuid:...1x" the `x` is
  // body index 35 plus the 9-byte prefix plus 1, giving 45. A missing closing brace means nothing
  // is stripped, so `{` itself is the bad character at 1. The two-byte é is reported whole at its
  // first byte, 35. The \xff case shows the UTF-8 check running before any other.
  const Case cases[] = {
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"0f8e7", "invalid length: expected length 32 for simple format, found 5"},
      {"0f8e7d6c5b4a439281706a5b4c3d2e1f0", "invalid length: expected length 32 for simple format, found 33"},
      {"g" + std::string(31, '0'), std::string(kChar) + "`g` at 1"},
      {"0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1g", std::string(kChar) + "`g` at 36"},
      {"0f8e7d6c-5b4a-4392-8170", "invalid group count: expected 5, found 4"},
      {"0f8e7d6c-5b4a-4392", "invalid group count: expected 5, found 3"},
      {"0f8e7d6c-5b4a-4392-8170-6a5b-4c3d2e1f", "invalid group count: expected 5, found 6"},
      {"0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1", "invalid group length in group 4: expected 12, found 11"},
      {"0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1ff", "invalid group length in group 4: expected 12, found 13"},
      {"0f8e7d6-c5b4a-4392-8170-6a5b4c3d2e1f", "invalid group length in group 0: expected 8, found 7"},
      {"0f8e7d6c-5b4a4-392-8170-6a5b4c3d2e1f", "invalid group length in group 1: expected 4, found 5"},
      // Surrounding spaces are not trimmed.
      {" 0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f", std::string(kChar) + "` ` at 1"},
      {"0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f ", std::string(kChar) + "` ` at 37"},
      // Only the lower-case prefix is accepted.
      {"URN:UUID:0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f", std::string(kChar) + "`U` at 1"},
      {"urn:uuid:0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1x", std::string(kChar) + "`x` at 45"},
      {"urn:uuid:0f8e7d6c5b4a439281706a5b4c3d2e1f", "invalid group count: expected 5, found 1"},
      {"{0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f", std::string(kChar) + "`{` at 1"},
      {"{0f8e7d6c5b4a439281706a5b4c3d2e1f}", "invalid group count: expected 5, found 1"},
      {"{0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1}", "invalid group length in group 4: expected 12, found 11"},
      {"0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e\xc3\xa9", std::string(kChar) + "`\xc3\xa9` at 35"},
      {"0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e\xff", "non-UTF8 input"},
  };
  for (const auto& c : cases) {
    auto u = Uuid::parse(c.input);
    // ASSERT_FALSE guarantees an error is held before error() is read on the next line.
    ASSERT_FALSE(u.has_value()) << c.input;
    EXPECT_EQ(u.error(), c.error) << c.input;
  }
}

// Index 14 is the first digit of the third group, the high nibble of byte 6, forced to 4. Index 19
// is the first digit of the fourth group, the high nibble of byte 8, forced to binary 10xx, so it
// must be one of 8, 9, a or b.
TEST(Uuid, V4HasVersionAndVariantAndIsFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const Uuid u = Uuid::v4();
    const std::string s = u.str();
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[14], '4') << s;
    EXPECT_NE(std::string_view("89ab").find(s[19]), std::string_view::npos) << s;
    EXPECT_EQ(Uuid::parse(s).value(), u);
    seen.insert(s);
  }
  // Each of the 64 strings went into the set, so a size of 64 means no draw repeated another.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace sorn
