/*
 * Checks the NIP-44 code against shared JSON test vectors and against hand-built cases. The vector
 * document is parsed once, and each test pulls one named array from its "valid" or "invalid"
 * group. The tests cover conversation keys, message-key expansion, padded lengths, fixed-nonce
 * encryption, long messages compared by hash, and the exact error text for bad inputs. Further
 * cases check payload size bounds, MAC detection of flipped bytes, and random-nonce round trips.
 * The helpers record non-fatal failures and return empty values, so each test asserts that its
 * case list is non-empty.
 */
#include "nostr/nip44.h"

#include <gtest/gtest.h>

#include "nostr/base64.h"
#include "nostr/crypto.h"
#include "nostr/test_support.h"

namespace sorn::nip44 {
namespace {

using nostr::testing::bytes_of;
using nostr::testing::str;

// The static document is parsed on first use and shared by every test in the binary.
const json::Value& vectors() {
  static const json::Value doc = nostr::testing::load_json("nip44.vectors.json");
  return *doc.find("v2");
}

// On a missing group or name this returns a static empty array after a non-fatal failure, so the
// caller's ASSERT_FALSE(cases.empty()) stops the test rather than letting it pass with no cases.
const json::Array& section(std::string_view group, std::string_view name) {
  static const json::Array empty;
  const json::Value* g = vectors().find(group);
  const json::Value* s = g != nullptr ? g->find(name) : nullptr;
  EXPECT_TRUE(s != nullptr && s->is_array()) << group << "." << name;
  return s != nullptr && s->is_array() ? s->as_array() : empty;
}

// On bad hex this returns a default SecretKey, which conversation_key later rejects with "invalid
// secret key".
nostr::SecretKey secret(std::string_view hex) {
  auto k = nostr::SecretKey::parse(hex);
  EXPECT_TRUE(k.has_value()) << hex;
  return k ? std::move(*k) : nostr::SecretKey();
}

// Builds a key straight from vector hex, skipping ECDH, for cases that give only the conversation
// key.
ConversationKey conv(std::string_view hex) { return ConversationKey(bytes_of<32>(hex)); }

TEST(Nip44Vectors, ConversationKeys) {
  const auto& cases = section("valid", "get_conversation_key");
  ASSERT_FALSE(cases.empty());
  for (const json::Value& c : cases) {
    auto pub = nostr::PublicKey::from_hex(str(c, "pub2"));
    ASSERT_TRUE(pub.has_value());
    auto key = conversation_key(secret(str(c, "sec1")), *pub);
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(hex::encode(key->bytes()), str(c, "conversation_key"));
  }
}

TEST(Nip44Vectors, InvalidConversationKeysFailCleanly) {
  const auto& cases = section("invalid", "get_conversation_key");
  ASSERT_FALSE(cases.empty());
  for (const json::Value& c : cases) {
    SCOPED_TRACE(str(c, "note"));
    // A secret key out of range never becomes a SecretKey; a public key off the curve fails here.
    auto sk = nostr::SecretKey::parse(str(c, "sec1"));
    auto pk = nostr::PublicKey::from_hex(str(c, "pub2"));
    ASSERT_TRUE(pk.has_value());
    // Cases whose secret key is rejected by parsing are counted as handled and skipped.
    if (!sk) continue;
    auto key = conversation_key(*sk, *pk);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), "invalid public key: not a point on the curve");
  }
  // A wiped or default key has no scalar.
  auto pk = nostr::PublicKey::from_hex("0db3a83801eb8931cba9dd2864d0726a1b0f665a625d227af225bd90926e2d7d");
  // The public key here parses, so the failure comes from the ECDH scalar check, not the curve
  // check.
  EXPECT_EQ(conversation_key(nostr::SecretKey(), *pk).error(), "invalid secret key");
}

// message_keys is internal to nip44.cpp, so this test calls hkdf_expand with the same 76-byte
// length. It checks the hex at 64, 88 and the end, which are byte offsets 32 and 44.
TEST(Nip44Vectors, MessageKeysThroughHkdfExpand) {
  const json::Value* mk = vectors().find("valid")->find("get_message_keys");
  ASSERT_NE(mk, nullptr);
  const auto prk = bytes_of<32>(str(*mk, "conversation_key"));
  const auto& keys = mk->find("keys")->as_array();
  ASSERT_FALSE(keys.empty());
  for (const json::Value& k : keys) {
    const auto okm = crypto::hkdf_expand(prk, bytes_of(str(k, "nonce")), 76);
    const std::string h = hex::encode(okm);
    EXPECT_EQ(h.substr(0, 64), str(k, "chacha_key"));
    EXPECT_EQ(h.substr(64, 24), str(k, "chacha_nonce"));
    EXPECT_EQ(h.substr(88), str(k, "hmac_key"));
  }
}

TEST(Nip44Vectors, PaddedLengths) {
  const auto& cases = section("valid", "calc_padded_len");
  ASSERT_FALSE(cases.empty());
  for (const json::Value& c : cases) {
    const auto& pair = c.as_array();
    // Each case is a two-element array: the unpadded length, then the expected padded length.
    EXPECT_EQ(calc_padded_len(pair[0].as_uint()), pair[1].as_uint()) << pair[0].as_uint();
  }
}

TEST(Nip44Vectors, EncryptDecrypt) {
  const auto& cases = section("valid", "encrypt_decrypt");
  ASSERT_FALSE(cases.empty());
  for (const json::Value& c : cases) {
    SCOPED_TRACE(str(c, "plaintext"));
    const auto sk1 = secret(str(c, "sec1"));
    const auto sk2 = secret(str(c, "sec2"));
    // Each side derives the key from its own secret and the other's public key; both results must
    // match the vector and each other.
    auto k12 = conversation_key(sk1, sk2.public_key());
    auto k21 = conversation_key(sk2, sk1.public_key());
    ASSERT_TRUE(k12.has_value() && k21.has_value());
    EXPECT_EQ(hex::encode(k12->bytes()), str(c, "conversation_key"));
    EXPECT_EQ(k12->bytes(), k21->bytes());

    // The vector's nonce makes the payload deterministic, so the base64 text must match byte for
    // byte.
    auto payload = encrypt_with_nonce(str(c, "plaintext"), *k12, bytes_of<32>(str(c, "nonce")));
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(*payload, str(c, "payload"));
    auto plain = decrypt(str(c, "payload"), *k21);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(*plain, str(c, "plaintext"));
  }
}

TEST(Nip44Vectors, LongMessagesByChecksum) {
  const auto& cases = section("valid", "encrypt_decrypt_long_msg");
  ASSERT_FALSE(cases.empty());
  for (const json::Value& c : cases) {
    std::string plaintext;
    const std::string& pattern = str(c, "pattern");
    // The long plaintext is rebuilt from pattern × repeat, and it and its payload are compared by
    // SHA-256, not stored in full.
    for (std::uint64_t i = 0; i < c.find("repeat")->as_uint(); ++i) plaintext += pattern;
    EXPECT_EQ(hex::encode(crypto::sha256(plaintext)), str(c, "plaintext_sha256"));
    const ConversationKey key = conv(str(c, "conversation_key"));
    auto payload = encrypt_with_nonce(plaintext, key, bytes_of<32>(str(c, "nonce")));
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(hex::encode(crypto::sha256(*payload)), str(c, "payload_sha256"));
    auto back = decrypt(*payload, key);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(*back == plaintext);
  }
}

TEST(Nip44Vectors, InvalidPlaintextLengths) {
  const auto& cases = section("invalid", "encrypt_msg_lengths");
  ASSERT_FALSE(cases.empty());
  const ConversationKey key = conv("c41c775356fd92eadc63ff5a0dc1da211b268cbea22316767095b2871ea1412d");
  for (const json::Value& c : cases) {
    const std::size_t len = c.as_uint();
    // Every listed length must be refused before any key is derived, with the length echoed in the
    // message.
    auto r = encrypt(std::string(len, 'a'), key);
    ASSERT_FALSE(r.has_value()) << len;
    EXPECT_EQ(r.error(), "invalid plaintext length: " + std::to_string(len) + " bytes, expected 1 to 65535");
  }
}

TEST(Nip44Vectors, InvalidPayloadsFailCleanly) {
  const auto& cases = section("invalid", "decrypt");
  ASSERT_FALSE(cases.empty());
  for (const json::Value& c : cases) {
    SCOPED_TRACE(str(c, "note"));
    auto r = decrypt(str(c, "payload"), conv(str(c, "conversation_key")));
    ASSERT_FALSE(r.has_value());
    // Each note names the fault; ours must name the same kind of fault.
    const std::string& note = str(c, "note");
    const std::string& err = r.error();
    // The first matching keyword wins, so a note naming both a MAC and padding is expected to give
    // "invalid MAC".
    if (note.find("MAC") != std::string::npos) {
      EXPECT_EQ(err, "invalid MAC");
    } else if (note.find("padding") != std::string::npos) {
      EXPECT_EQ(err, "invalid padding");
    } else if (note.find("base64") != std::string::npos) {
      EXPECT_EQ(err, "invalid base64");
    } else if (note.find("version") != std::string::npos) {
      EXPECT_EQ(err.rfind("unknown encryption version", 0), 0u) << err;
    } else if (note.find("payload length") != std::string::npos) {
      // Payload-length notes must equal our error text exactly, including the length.
      EXPECT_EQ(err, note);
    } else {
      ADD_FAILURE() << "unexpected note: " << note << " (our error: " << err << ")";
    }
  }
}

TEST(Nip44, PayloadBounds) {
  const ConversationKey key = conv("c41c775356fd92eadc63ff5a0dc1da211b268cbea22316767095b2871ea1412d");
  // The largest plaintext gives the largest payload.
  auto big = encrypt(std::string(65535, 'z'), key);
  ASSERT_TRUE(big.has_value());
  // These sizes are kMaxPayload and kMinPayload in nip44.cpp: 65535 bytes pad to 65536, and "a"
  // pads to 32.
  EXPECT_EQ(big->size(), 87472u);
  EXPECT_TRUE(decrypt(*big, key).has_value());
  auto small = encrypt("a", key);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->size(), 132u);

  struct Case {
    std::string payload;
    std::string error;
  };
  const Case cases[] = {
      {"", "invalid payload length: 0"},
      {"#", "unknown encryption version"},
      {std::string(131, 'A'), "invalid payload length: 131"},
      {*big + "AAAA", "invalid payload length: 87476"},
      {std::string(132, '='), "invalid base64"},
      {std::string(132, 'A'), "unknown encryption version 0"},
      {small->substr(0, 130) + "\n" + small->substr(131), "invalid base64"},
  };
  for (const auto& c : cases) {
    auto r = decrypt(c.payload, key);
    ASSERT_FALSE(r.has_value()) << c.payload;
    EXPECT_EQ(r.error(), c.error) << c.payload;
  }

  // Any flipped byte in nonce, ciphertext or MAC is caught by the MAC.
  auto raw = base64::decode(*small);
  ASSERT_TRUE(raw.has_value());
  // Byte 1 is in the nonce, byte 40 is in the 34-byte ciphertext at offsets 33..66, and the last
  // byte is in the MAC.
  for (std::size_t i : {std::size_t{1}, std::size_t{40}, raw->size() - 1}) {
    auto tampered = *raw;
    tampered[i] ^= 1;
    auto r = decrypt(base64::encode(tampered), key);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "invalid MAC") << i;
  }
}

TEST(Nip44, RandomNoncesDifferAndRoundTrip) {
  const auto a = nostr::SecretKey::generate();
  const auto b = nostr::SecretKey::generate();
  auto kab = conversation_key(a, b.public_key());
  auto kba = conversation_key(b, a.public_key());
  ASSERT_TRUE(kab.has_value() && kba.has_value());
  // UTF-8 multibyte characters and quotes must come back unchanged, byte for byte.
  const std::string text = "caf\xc3\xa9 \xf0\x9f\x8e\x89 \"quoted\"";
  auto p1 = encrypt(text, *kab);
  auto p2 = encrypt(text, *kab);
  ASSERT_TRUE(p1.has_value() && p2.has_value());
  // The payloads differ only because encrypt draws a new nonce each time.
  EXPECT_NE(*p1, *p2);
  EXPECT_EQ(decrypt(*p1, *kba).value(), text);
  EXPECT_EQ(decrypt(*p2, *kba).value(), text);
}

}  // namespace
}  // namespace sorn::nip44
