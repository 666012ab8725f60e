#include "util/utf8.h"

#include <gtest/gtest.h>

#include "util/unicode.h"

namespace sorn {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string_view in;
    bool valid;
    std::string lossy;
  };
  const std::string R = kFffd;
  const Case cases[] = {
      {"", true, ""},
      {"abc", true, "abc"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"\x80", false, R},
      {"\xC0\x80", false, R + R},                   // overlong lead bytes are single subparts
      {"\xC2", false, R},                           // truncated at the end
      {"\xE2\x82", false, R},                       // one subpart for the started sequence
      {"\xE2\x82" "a", false, R + "a"},
      {"\xF0\x9F\x98", false, R},
      {"\xED\xA0\x80", false, R + R + R},           // surrogate: ED is followed by an out-of-range byte
      {"\xE0\x80\x80", false, R + R + R},           // overlong three-byte form
      {"\xF4\x90\x80\x80", false, R + R + R + R},   // above U+10FFFF
      {"\xF5\x80", false, R + R},
      {"\xFF" "a\xFE", false, R + "a" + R},
      {"a\xF1\x80\x80\xE1\x80\xC2" "b", false, "a" + R + R + R + "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::is_valid(c.in), c.valid) << testing::PrintToString(c.in);
    EXPECT_EQ(utf8::to_lossy(c.in), c.lossy) << testing::PrintToString(c.in);
  }
  EXPECT_EQ(utf8::first_invalid("ab\xC3\xA9\xFF"), 4u);
  EXPECT_EQ(utf8::first_invalid("ab"), std::string_view::npos);
}

TEST(Utf8, DecodeAndAppend) {
  auto d = utf8::decode("\xF0\x9F\x98\x80", 0);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.cp, U'\U0001F600');
  EXPECT_EQ(d.len, 4u);
  for (char32_t cp : {U'\0', U'a', U'\u00E9', U'\u20AC', U'\U0010FFFF'}) {
    std::string s;
    utf8::append(s, cp);
    auto back = utf8::decode(s, 0);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.cp, cp);
    EXPECT_EQ(back.len, s.size());
  }
  std::string bad;
  utf8::append(bad, 0xD800);
  utf8::append(bad, 0x110000);
  EXPECT_EQ(bad, kFffd + kFffd);
}

TEST(Utf8, CountingAndTruncation) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀 : 1+2+3+4 bytes
  EXPECT_EQ(utf8::count_chars(s), 4u);
  EXPECT_EQ(utf8::count_chars("\xE2\x82\xFF"), 2u);
  EXPECT_EQ(utf8::truncate_chars(s, 0), "");
  EXPECT_EQ(utf8::truncate_chars(s, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8::truncate_chars(s, 10), s);
  const std::pair<std::size_t, std::size_t> bytes[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3},
                                                       {5, 3}, {6, 6}, {9, 6}, {10, 10}, {99, 10}};
  for (auto [max, len] : bytes) EXPECT_EQ(utf8::truncate_bytes(s, max).size(), len) << max;
  // Invalid bytes are their own boundaries.
  EXPECT_EQ(utf8::truncate_bytes("a\xFF\xFF", 2), "a\xFF");
  EXPECT_TRUE(utf8::is_char_boundary(s, 0));
  EXPECT_FALSE(utf8::is_char_boundary(s, 2));
  EXPECT_TRUE(utf8::is_char_boundary(s, 10));
  EXPECT_FALSE(utf8::is_char_boundary(s, 11));
}

TEST(Unicode, WhiteSpaceSet) {
  const char32_t yes[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                          0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t no[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x180E, 0x200B, 0x200D, 0x2060, 0xFEFF, 0x3001};
  for (char32_t c : yes) EXPECT_TRUE(unicode::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : no) EXPECT_FALSE(unicode::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Unicode, Trim) {
  struct Case {
    std::string_view in, both, start, end;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"  ", "", "", ""},
      {" a b ", "a b", "a b ", " a b"},
      {"\t\n\r\x0B\x0Cx\n", "x", "x\n", "\t\n\r\x0B\x0Cx"},
      {"\xE3\x80\x80x\xC2\xA0", "x", "x\xC2\xA0", "\xE3\x80\x80x"},    // U+3000, U+00A0
      {"\xE2\x80\xA8x\xC2\x85", "x", "x\xC2\x85", "\xE2\x80\xA8x"},    // U+2028, U+0085
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B"},                                   // U+200B is not white space
      {" \xA0x\xC2 ", "\xA0x\xC2", "\xA0x\xC2 ", " \xA0x\xC2"},        // invalid bytes stop trimming
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::trim(c.in), c.both) << testing::PrintToString(c.in);
    EXPECT_EQ(unicode::trim_start(c.in), c.start) << testing::PrintToString(c.in);
    EXPECT_EQ(unicode::trim_end(c.in), c.end) << testing::PrintToString(c.in);
  }
}

TEST(Unicode, Printable) {
  const char32_t yes[] = {U' ', U'a', U'~', U'\u00E9', U'\u0301', U'\u4E2D', U'\U0001F600', U'\u00A9'};
  const char32_t no[] = {0x00, 0x1F, 0x7F, 0x85, 0x9F, 0xA0, 0xAD, 0x200B, 0x200E, 0x2028, 0x2029,
                         0x3000, 0xD800, 0xE000, 0xFEFF, 0xFFFF, 0x10FFFF, 0x0378};
  for (char32_t c : yes) EXPECT_TRUE(unicode::is_printable(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : no) EXPECT_FALSE(unicode::is_printable(c)) << std::hex << static_cast<unsigned>(c);
  EXPECT_TRUE(unicode::is_grapheme_extend(0x0301));
  EXPECT_TRUE(unicode::is_grapheme_extend(0x20DD));   // enclosing mark
  EXPECT_TRUE(unicode::is_grapheme_extend(0x200C));   // ZWNJ
  EXPECT_FALSE(unicode::is_grapheme_extend(0x1F3FB)); // skin-tone modifier
  EXPECT_FALSE(unicode::is_grapheme_extend(U'a'));
}

}  // namespace
}  // namespace sorn
