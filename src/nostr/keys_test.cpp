/*
 * Exercises SecretKey and PublicKey: parsing secret keys from hex or nsec text, the range check
 * shared by parse and from_bytes, key generation, wiping of key bytes, and public-key hex parsing
 * with a separate curve check. One fixed key pair, given in hex, nsec and npub form, links the
 * cases. Every accepted form must yield the same secret bytes and the same derived public key.
 * Refusal cases pin both the detailed reason and the generic message, and check that no reason
 * repeats the input.
 */
#include "nostr/keys.h"

#include <gtest/gtest.h>

#include <new>

#include "nostr/nip19.h"
#include "nostr/test_support.h"

namespace sorn::nostr {
namespace {

using testing::bytes_of;

// A key pair whose public key nostr-tools derived (nip01-events.json).
constexpr std::string_view kSecretHex = "b2c240f99c7b58414efdb006f7e07dccbafb1f7299d7769347d9cb49497b3ef9";
constexpr std::string_view kPublicHex = "0db3a83801eb8931cba9dd2864d0726a1b0f665a625d227af225bd90926e2d7d";
constexpr std::string_view kNsec = "nsec1ktx0d79fqze7zvvgc6msek0ak65mxlxj2ny44dscys4sc57ql8pq8w7zn5";
constexpr std::string_view kNpub = "npub1pke6swqpawynrjafm55xf5rjdgds7ej6vfwjy7hjyk7epynw947sj3el64";
// The order n. A secret key must lie in 1..n-1, so this value and anything above it are refused.
// The literal in EdgesOfTheScalarRange ends in 40 instead of 41, which makes it n-1.
constexpr std::string_view kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

// Upper-cases ASCII letters only. Digits and the '1' separator pass through, so an nsec stays a
// valid all-upper bech32 string.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

TEST(SecretKeyParse, AcceptedForms) {
  std::string mixed(kSecretHex);
  // Upper-cases every even-indexed character, which gives hex with both cases. Hex parsing must
  // accept this, although an nsec with mixed case is refused below.
  for (std::size_t i = 0; i < mixed.size(); i += 2) mixed[i] = upper(mixed.substr(i, 1))[0];
  const std::string forms[] = {std::string(kSecretHex), upper(kSecretHex), mixed, std::string(kNsec),
                               upper(kNsec)};
  for (const std::string& text : forms) {
    auto k = SecretKey::parse(text);
    ASSERT_TRUE(k.has_value()) << text;
    EXPECT_EQ(hex::encode(k->bytes()), kSecretHex) << text;
    EXPECT_EQ(k->public_key().hex(), kPublicHex) << text;
  }
}

TEST(SecretKeyParse, EdgesOfTheScalarRange) {
  // 1 and n-1 are the smallest and largest valid keys.
  EXPECT_TRUE(
      SecretKey::parse("0000000000000000000000000000000000000000000000000000000000000001").has_value());
  EXPECT_TRUE(
      SecretKey::parse("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140").has_value());
}

TEST(SecretKeyParse, RefusedInputsNameTheProblem) {
  // 'g' is just past the hex digits and the length stays 64, so only the hex character check can
  // fail.
  std::string bad_char(kSecretHex);
  bad_char[10] = 'g';
  std::string bad_checksum(kNsec);
  // Swapping between 'q' and 'p' always changes the last checksum character, so the checksum
  // cannot still match.
  bad_checksum.back() = bad_checksum.back() == 'q' ? 'p' : 'q';
  std::string mixed_nsec(kNsec);
  // Index 6 is inside the data part, after "nsec1". One capital among lower-case letters makes the
  // case mixed.
  mixed_nsec[6] = 'K';
  // Both arrays become well-formed nsec strings below, so the range check must also run after
  // bech32 decoding, not only on hex input.
  std::array<std::uint8_t, 32> zero{};
  std::array<std::uint8_t, 32> order = bytes_of<32>(kOrder);

  struct Case {
    std::string input;
    std::string reason;
  };
  const Case cases[] = {
      {"", "invalid length: expected 64 hex digits or an nsec string, found 0 characters"},
      {std::string(kSecretHex.substr(1)),
       "invalid length: expected 64 hex digits or an nsec string, found 63 characters"},
      {std::string(kSecretHex) + "0",
       "invalid length: expected 64 hex digits or an nsec string, found 65 characters"},
      {" " + std::string(kSecretHex),
       "invalid length: expected 64 hex digits or an nsec string, found 65 characters"},
      {std::string(kSecretHex) + "\n",
       "invalid length: expected 64 hex digits or an nsec string, found 65 characters"},
      {bad_char, "invalid hex"},
      {std::string(64, '0'), "secret key out of range"},
      {std::string(kOrder), "secret key out of range"},
      {std::string(64, 'f'), "secret key out of range"},
      {bad_checksum, "invalid nsec: invalid checksum"},
      {mixed_nsec, "invalid nsec: mixed case"},
      {"nsec1", "invalid nsec: too short for a checksum"},
      {std::string(kNpub), "expected an nsec string, found an npub"},
      {nip19::encode_nsec(zero), "secret key out of range"},
      {nip19::encode_nsec(order), "secret key out of range"},
      {nip19::encode_note(bytes_of<32>(kSecretHex)), "expected an nsec string, found a note"},
  };
  // Each case runs through both entry points. parse_with_reason gives the specific reason, while
  // parse gives only the fixed generic message.
  for (const auto& c : cases) {
    auto detailed = SecretKey::parse_with_reason(c.input);
    ASSERT_FALSE(detailed.has_value()) << c.input;
    EXPECT_EQ(detailed.error(), c.reason) << c.input;
    // Only inputs of 8 or more characters are searched for, because a short input can appear
    // inside ordinary message text by chance. For the longer inputs, this shows that a refused key
    // is never echoed in the reason.
    if (c.input.size() >= 8) {
      EXPECT_EQ(detailed.error().find(c.input), std::string::npos);
    }
    // What start-up prints after "invalid SORN_PRIVATE_KEY: ".
    auto plain = SecretKey::parse(c.input);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), "Invalid secret key");
  }
}

// from_bytes applies the same range check as parse. The zero array and n itself are refused, and
// an in-range key derives the known public key.
TEST(SecretKey, FromBytesChecksRange) {
  EXPECT_FALSE(SecretKey::from_bytes({}).has_value());
  EXPECT_FALSE(SecretKey::from_bytes(bytes_of<32>(kOrder)).has_value());
  auto k = SecretKey::from_bytes(bytes_of<32>(kSecretHex));
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->public_key().hex(), kPublicHex);
}

// The two calls must differ. A generated key must also pass the range check that from_bytes
// applies and give a public key on the curve.
TEST(SecretKey, GenerateGivesDistinctValidKeys) {
  const SecretKey a = SecretKey::generate();
  const SecretKey b = SecretKey::generate();
  EXPECT_NE(a.bytes(), b.bytes());
  EXPECT_TRUE(SecretKey::from_bytes(a.bytes()).has_value());
  EXPECT_TRUE(a.public_key().is_valid_point());
}

// After a move, the moved-from key reads as zeros, for both construction and assignment. wipe also
// resets the public key to a default PublicKey.
TEST(SecretKey, WipedOnMoveOverwriteAndDestruction) {
  const std::array<std::uint8_t, 32> zero{};
  auto parsed = SecretKey::parse(kSecretHex);
  ASSERT_TRUE(parsed.has_value());
  SecretKey a = *parsed;  // copy keeps the source
  EXPECT_NE(parsed->bytes(), zero);

  SecretKey b = std::move(a);
  EXPECT_EQ(a.bytes(), zero);
  EXPECT_EQ(b.bytes(), parsed->bytes());

  // c starts as a live generated key, so the move assignment replaces existing secret bytes rather
  // than filling empty ones.
  SecretKey c = SecretKey::generate();
  c = std::move(b);
  EXPECT_EQ(b.bytes(), zero);
  EXPECT_EQ(c.bytes(), parsed->bytes());

  c.wipe();
  EXPECT_EQ(c.bytes(), zero);
  EXPECT_EQ(c.public_key(), PublicKey());

  // The destructor leaves zeros in the storage it releases.
  alignas(SecretKey) unsigned char storage[sizeof(SecretKey)];
  // Placement new into a local buffer lets the test read the bytes after the destructor runs. The
  // offset comes from bytes().data(), so the check does not assume where the key sits inside
  // SecretKey.
  auto* k = new (storage) SecretKey(*parsed);
  const std::size_t offset =
      static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(k->bytes().data()) - storage);
  k->~SecretKey();
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(storage[offset + i], 0) << i;
}

// Hex input may be upper case, but hex() writes lower case. from_hex checks only length and
// digits. Whether the 32 bytes are a curve point is a separate is_valid_point call, so off-curve
// values still parse.
TEST(PublicKey, FromHexAndCurveCheck) {
  auto pk = PublicKey::from_hex(upper(kPublicHex));
  ASSERT_TRUE(pk.has_value());
  EXPECT_EQ(pk->hex(), kPublicHex);
  EXPECT_TRUE(pk->is_valid_point());

  // The public-key length message counts digits and is worded differently from the secret-key one.
  // Both are pinned exactly.
  EXPECT_EQ(PublicKey::from_hex(kPublicHex.substr(2)).error(),
            "invalid length: expected 64 hex digits, found 62");
  std::string bad(kPublicHex);
  bad[0] = 'x';
  EXPECT_EQ(PublicKey::from_hex(bad).error(), "invalid hex");

  // Not on the curve, and beyond the field size (BIP-340 vectors 5 and 14).
  EXPECT_FALSE(PublicKey::from_hex("EEFDEA4CDB677750A420FEE807EACF21EB9898AE79B9768766E4FAA04A2D4A34")
                   ->is_valid_point());
  EXPECT_FALSE(PublicKey::from_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC30")
                   ->is_valid_point());
  // A default-constructed PublicKey is not a valid point. This is the value a wiped SecretKey
  // reports.
  EXPECT_FALSE(PublicKey().is_valid_point());
}

}  // namespace
}  // namespace sorn::nostr
