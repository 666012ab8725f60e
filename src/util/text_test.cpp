#include "util/text.h"

#include <gtest/gtest.h>

namespace sorn::text {
namespace {

TEST(Text, AsciiLowerLeavesOtherBytes) {
  EXPECT_EQ(ascii_lower("AbC-Z@[`{\xc3\x89"), "abc-z@[`{\xc3\x89");  // the bytes beside A-Z stay
  EXPECT_EQ(ascii_lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_lower('\xC3'), '\xC3');
}

TEST(Text, EqualIgnoringAsciiCase) {
  EXPECT_TRUE(equal_ignoring_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equal_ignoring_ascii_case("abc", "abcd"));
  EXPECT_FALSE(equal_ignoring_ascii_case("\xc3\x89", "\xc3\xa9"));  // É and é are not folded
  EXPECT_FALSE(equal_ignoring_ascii_case("@", "`"));                // one apart from A and a, not letters
}

TEST(Text, SplitKeepsEveryPiece) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split("", ','), V{""});
  EXPECT_EQ(split("a", ','), V{"a"});
  EXPECT_EQ(split("a,,b", ','), (V{"a", "", "b"}));
  EXPECT_EQ(split(",a,", ','), (V{"", "a", ""}));
  EXPECT_EQ(split(" a , b ", ','), (V{" a ", " b "}));
  EXPECT_EQ(split("a|b,c", '|'), (V{"a", "b,c"}));
}

}  // namespace
}  // namespace sorn::text
