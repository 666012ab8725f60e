/*
 * Checks the SHA-256, HMAC, HKDF and ChaCha20 wrappers against fixed expected outputs, plus round
 * trips and edge cases: empty inputs, empty salt and info, two-part MAC input, in-place
 * encryption, random output and unequal lengths.
 */
#include "nostr/crypto.h"

#include <gtest/gtest.h>

#include "nostr/test_support.h"
#include "util/hex.h"

namespace sorn::crypto {
namespace {

using nostr::testing::bytes_of;

// Views the characters as bytes without copying; the span lives only as long as s's storage.
std::span<const std::uint8_t> text(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string_view input;
    std::string_view digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  // Both overloads must give one digest, so text and byte input cannot drift apart.
  for (const auto& c : cases) {
    EXPECT_EQ(hex::encode(sha256(c.input)), c.digest) << c.input;
    EXPECT_EQ(hex::encode(sha256(text(c.input))), c.digest) << c.input;
  }
}

TEST(HmacSha256, Rfc4231Case2) {
  EXPECT_EQ(hex::encode(hmac_sha256(text("Jefe"), text("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(HmacSha256, TwoPartsEqualTheirConcatenation) {
  const auto key = bytes_of("0102030405");
  EXPECT_EQ(hmac_sha256(key, text("nonce"), text("ciphertext")), hmac_sha256(key, text("nonceciphertext")));
  // An empty first part is skipped by the update loop, yet the result must still equal the
  // one-part HMAC.
  EXPECT_EQ(hmac_sha256(key, {}, text("x")), hmac_sha256(key, text("x")));
  // A control: "non" and "ce" join to "nonce", not "nonce!", so these must differ, showing the
  // equalities above are not trivially true.
  EXPECT_NE(hmac_sha256(key, text("non"), text("ce")), hmac_sha256(key, text("nonce!")));
}

TEST(Hkdf, Rfc5869Cases) {
  struct Case {
    std::string_view ikm, salt, info, prk, okm;
  };
  const Case cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9",
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      // Empty salt and info.
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "",
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  // The expected okm is hex, so half its length is the byte count asked for: 84 characters give 42
  // bytes. The second case's empty salt takes hkdf_extract's zero-salt branch.
  for (const auto& c : cases) {
    const Hash32 prk = hkdf_extract(bytes_of(c.salt), bytes_of(c.ikm));
    EXPECT_EQ(hex::encode(prk), c.prk);
    EXPECT_EQ(hex::encode(hkdf_expand(prk, bytes_of(c.info), c.okm.size() / 2)), c.okm);
  }
}

TEST(ChaCha20, Rfc8439ZeroKeyBlockAndRoundTrip) {
  const std::array<std::uint8_t, 32> key{};
  const std::array<std::uint8_t, 12> nonce{};
  const std::vector<std::uint8_t> zeros(64, 0);
  EXPECT_EQ(hex::encode(chacha20(key, nonce, zeros)),
            "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
            "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");

  const auto k2 = bytes_of<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto n2 = bytes_of<12>("000000000000004a00000000");
  const std::string msg = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip";
  const auto ct = chacha20(k2, n2, text(msg));
  ASSERT_EQ(ct.size(), msg.size());
  // The same keystream is XORed both ways, so running chacha20 again with the same key and nonce
  // restores the message.
  EXPECT_NE(std::string(ct.begin(), ct.end()), msg);
  const auto back = chacha20(k2, n2, ct);
  EXPECT_EQ(std::string(back.begin(), back.end()), msg);
  EXPECT_TRUE(chacha20(k2, n2, {}).empty());

  // In-place output must equal the separate-buffer ciphertext.
  std::vector<std::uint8_t> in_place(msg.begin(), msg.end());
  chacha20_in_place(k2, n2, in_place);
  EXPECT_EQ(in_place, ct);
}

TEST(RandomBytes, FillsAndDiffers) {
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  random_bytes(a);
  random_bytes(b);
  // Equal draws, or an all-zero draw, would need a 2^-256 coincidence.
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 32>{}));
  random_bytes(std::span<std::uint8_t>());  // nothing asked, nothing done
}

TEST(ConstantTimeEqual, ComparesContentsAndLengths) {
  const std::vector<std::uint8_t> a = {1, 2, 3};
  const std::vector<std::uint8_t> b = {1, 2, 3};
  const std::vector<std::uint8_t> c = {1, 2, 4};
  const std::vector<std::uint8_t> d = {1, 2};
  EXPECT_TRUE(constant_time_equal(a, b));
  EXPECT_FALSE(constant_time_equal(a, c));
  EXPECT_FALSE(constant_time_equal(a, d));
  // Two empty spans compare equal without reaching CRYPTO_memcmp.
  EXPECT_TRUE(constant_time_equal({}, {}));
}

}  // namespace
}  // namespace sorn::crypto
