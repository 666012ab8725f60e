/*
 * Checks the hex helpers and secure_wipe through gtest: encode gives lower-case digits, while
 * decode and decode_into accept either case but refuse odd lengths, non-hex bytes, spaces and an
 * embedded NUL. decode_into also needs exactly two digits per output byte, and the predicates take
 * an optional exact length.
 */
#include "util/hex.h"

#include <gtest/gtest.h>

#include <array>

#include "util/wipe.h"

namespace sorn::hex {
namespace {

TEST(Hex, EncodeIsLowerCase) {
  std::vector<std::uint8_t> b{0x00, 0x01, 0xab, 0xff, 0x7f};
  EXPECT_EQ(encode(b), "0001abff7f");
  EXPECT_EQ(encode({}), "");
}

TEST(Hex, DecodeTable) {
  struct Case {
    std::string_view in;
    bool ok;
    std::vector<std::uint8_t> out;
  };
  const Case cases[] = {
      {"", true, {}},
      {"00ff", true, {0x00, 0xff}},
      {"ABcd", true, {0xab, 0xcd}},
      {"abc", false, {}},
      {"zz", false, {}},
      {"0g", false, {}},
      {" 0", false, {}},
      {std::string_view("0\0", 2), false, {}},
  };
  for (const auto& c : cases) {
    auto r = decode(c.in);
    EXPECT_EQ(r.has_value(), c.ok) << c.in;
    // Dereferences only when decoding succeeded and success was expected, so a mismatch in ok is
    // reported once instead of reading an empty result.
    if (r && c.ok) {
      EXPECT_EQ(*r, c.out) << c.in;
    }
  }
}

TEST(Hex, DecodeIntoNeedsExactLength) {
  std::array<std::uint8_t, 2> out{};
  EXPECT_TRUE(decode_into("beEF", out));
  EXPECT_EQ(out[0], 0xbe);
  EXPECT_EQ(out[1], 0xef);
  EXPECT_FALSE(decode_into("bee", out));
  EXPECT_FALSE(decode_into("beefee", out));
  EXPECT_FALSE(decode_into("be_f", out));
}

TEST(Hex, Predicates) {
  EXPECT_TRUE(is_hex("09afAF"));
  EXPECT_TRUE(is_hex(""));
  EXPECT_FALSE(is_hex("0x"));
  // The length is an exact count: "abcd" passes with 4 and fails with 3.
  EXPECT_TRUE(is_hex("abcd", 4));
  EXPECT_FALSE(is_hex("abcd", 3));
  EXPECT_TRUE(is_lower_hex("09af"));
  EXPECT_FALSE(is_lower_hex("09aF"));
  EXPECT_FALSE(is_lower_hex("09af", 5));
}

TEST(Wipe, ZeroesMemory) {
  std::array<unsigned char, 16> buf;
  buf.fill(0xaa);
  secure_wipe(buf.data(), buf.size());
  for (auto b : buf) EXPECT_EQ(b, 0);
  secure_wipe(nullptr, 0);
}

}  // namespace
}  // namespace sorn::hex
