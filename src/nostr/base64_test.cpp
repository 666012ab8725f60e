#include "nostr/base64.h"

#include <gtest/gtest.h>

namespace sorn::base64 {
namespace {

std::string text(const std::optional<std::vector<std::uint8_t>>& v) {
  return v ? std::string(v->begin(), v->end()) : "<none>";
}

// RFC 4648 section 10, plus bytes that differ between the two alphabets.
TEST(Base64, EncodesBothAlphabets) {
  struct Case {
    std::string_view data, standard, url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string_view("\0\0", 2), "AAA=", "AAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.data), c.standard);
    EXPECT_EQ(encode_url(c.data), c.url);
    EXPECT_EQ(text(decode(c.standard)), c.data) << c.standard;
    EXPECT_EQ(text(decode_url(c.url)), c.data) << c.url;
  }
}

TEST(Base64, StrictStandardDecoder) {
  const std::string_view bad[] = {
      "Zg",        // padding missing
      "Zg=",       // incomplete group
      "Zh==",      // bits after the last byte are not zero
      "Zm9=",      // the same with one "="
      "Zg==Zg==",  // padding inside
      "Z===",      // too much padding
      "====",
      "Zm9v\n",  // white space
      " Zm9v",
      "Zm-v",  // URL-safe symbol
      "Zm_v",     "Zm9\xc3\xa9",
  };
  for (std::string_view t : bad) EXPECT_FALSE(decode(t).has_value()) << t;
}

TEST(Base64, StrictUrlDecoder) {
  const std::string_view bad[] = {
      "Zg==",  // no padding in this form
      "Z",     // a lone symbol carries no whole byte
      "Zh",    // non-zero trailing bits
      "Zm+v",  // standard symbols
      "Zm/v", "Zm9v ",
  };
  for (std::string_view t : bad) EXPECT_FALSE(decode_url(t).has_value()) << t;
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::span<const std::uint8_t> part(all.data(), n);
    EXPECT_EQ(decode(encode(part)).value(), std::vector<std::uint8_t>(part.begin(), part.end()));
    EXPECT_EQ(decode_url(encode_url(part)).value(), std::vector<std::uint8_t>(part.begin(), part.end()));
  }
}

}  // namespace
}  // namespace sorn::base64
