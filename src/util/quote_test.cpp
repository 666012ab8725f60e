/*
 * A table test for debug_quote maps each input to its exact quoted output. It covers the short
 * escapes, control and format characters, private-use and unassigned code points, combining marks
 * and invalid bytes.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

namespace sorn {
namespace {

TEST(DebugQuote, Table) {
  // A combining mark is escaped whether or not a base character precedes it, while the emoji
  // skin-tone modifier is kept as it is.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string_view("\0", 1), "\"\\0\""},
      {"'", "\"'\""},
      {" ", "\" \""},
      {"\x01\x1B\x7F", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"\x0B\x0C\x08", "\"\\u{b}\\u{c}\\u{8}\""},
      {"\xC2\x85\xC2\xA0\xC2\xAD", "\"\\u{85}\\u{a0}\\u{ad}\""},              // NEL, NBSP, soft hyphen
      {"\xE2\x80\x8B\xE2\x80\xA8\xE2\x80\xA9", "\"\\u{200b}\\u{2028}\\u{2029}\""},
      {"\xE3\x80\x80\xEF\xBB\xBF", "\"\\u{3000}\\u{feff}\""},
      {"\xEE\x80\x80\xEF\xBF\xBF", "\"\\u{e000}\\u{ffff}\""},                   // private use, unassigned
      {"\xF4\x8F\xBF\xBF", "\"\\u{10ffff}\""},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
      {"e\xCC\x81", "\"e\\u{301}\""},                                          // combining acute
      {"\xCC\x81x", "\"\\u{301}x\""},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\""},  // skin tone kept
      {"a\xFF" "b\xE2\x82", "\"a\\x{ff}b\\x{e2}\\x{82}\""},
  };
  // PrintToString shows a failing input in escaped form, since many of the inputs hold raw control
  // or invalid bytes.
  for (const auto& [in, out] : cases) EXPECT_EQ(debug_quote(in), out) << testing::PrintToString(in);
}

}  // namespace
}  // namespace sorn
