/*
 * Tests encrypt_observer_payload by having the owner decrypt what the agent encrypts. It also
 * checks the size limit at its boundary, the result for a recipient key that is not a curve point,
 * and the message text of each error kind.
 */
#include "core/observer.h"

#include <gtest/gtest.h>

#include "nostr/nip44.h"

namespace sorn::core::observer {
namespace {

// A parse failure marks the test failed and returns a default-constructed key, so later steps
// still run.
nostr::SecretKey secret(std::string_view hex) {
  auto k = nostr::SecretKey::parse(hex);
  EXPECT_TRUE(k);
  return k ? *k : nostr::SecretKey{};
}

// Each key is parsed once, in a function-local static.
const nostr::SecretKey& agent() {
  static const auto k = secret("1d429afd2c0541cef1759af80317b3fed4b7eccf5532204b865d94f1d8e53aec");
  return k;
}
const nostr::SecretKey& owner() {
  static const auto k = secret("1b2a96ee6c25a5a7b26174cb3cb140754695f59ef31f89ba0d247d5a9c55d1ae");
  return k;
}

// A compact JSON object of exactly n bytes.
std::string json_of_size(std::size_t n) {
  // The head is 12 bytes and the tail 2, so n = 16 gives two 'x'; n must be at least 14.
  const std::string head = "{\"payload\":\"", tail = "\"}";
  return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

TEST(ObserverPayload, OwnerDecryptsWhatAgentEncrypts) {
  // 16 bytes is a small case; 65535 is exactly kMaxObserverPlaintextBytes.
  for (std::size_t size : {std::size_t{16}, std::size_t{65535}}) {
    const std::string json = json_of_size(size);
    auto payload = encrypt_observer_payload(agent(), owner().public_key(), json);
    ASSERT_TRUE(payload) << payload.error().message();
    EXPECT_TRUE(content_looks_like_nip44(*payload));
    // The owner derives the same conversation key from its own secret and the agent's public key.
    auto key = nip44::conversation_key(owner(), agent().public_key());
    ASSERT_TRUE(key);
    auto plain = nip44::decrypt(*payload, *key);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, json);
  }
}

TEST(ObserverPayload, Errors) {
  auto too_large = encrypt_observer_payload(agent(), owner().public_key(), json_of_size(65536));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message(), "observer plaintext exceeds 65535 bytes (got 65536)");

  // Tries last bytes 1 to 49 and stops at the first key that is not a valid point; the assertion
  // below makes sure one was found.
  std::array<std::uint8_t, 32> x{};
  nostr::PublicKey off_curve;
  for (std::uint8_t i = 1; i < 50; ++i) {
    x[31] = i;
    off_curve = nostr::PublicKey(x);
    if (!off_curve.is_valid_point()) break;
  }
  ASSERT_FALSE(off_curve.is_valid_point());
  auto bad_key = encrypt_observer_payload(agent(), off_curve, "{}");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().kind, ObserverPayloadError::Kind::Nip44Error);
  EXPECT_TRUE(bad_key.error().message().starts_with("NIP-44 error: ")) << bad_key.error().message();
}

// These kinds are not produced by encryption, so their texts are checked on a hand-built error.
TEST(ObserverPayload, Messages) {
  ObserverPayloadError e;
  e.kind = ObserverPayloadError::Kind::JsonError;
  e.text = "bad";
  EXPECT_EQ(e.message(), "JSON error: bad");
  e.kind = ObserverPayloadError::Kind::InvalidCiphertextLength;
  e.length = 12;
  EXPECT_EQ(e.message(), "invalid NIP-44 ciphertext length: 12");
  e.kind = ObserverPayloadError::Kind::InvalidPayloadField;
  EXPECT_EQ(e.message(), "invalid payload field: bad");
  e.kind = ObserverPayloadError::Kind::Nip44Error;
  EXPECT_EQ(e.message(), "NIP-44 error: bad");
}

}  // namespace
}  // namespace sorn::core::observer
