/*
 * Implements NIP-44 version 2 encryption between two Nostr keys. conversation_key turns an ECDH x
 * coordinate into a 32-byte key with HKDF-extract, and each message then expands that key and a
 * 32-byte nonce into a ChaCha20 key, ChaCha20 nonce and HMAC key. encrypt_with_nonce writes
 * version, nonce, the length-prefixed and padded plaintext, and a MAC into one buffer, encrypts
 * the padded part in place, and base64-encodes the result. decrypt checks length, version and MAC
 * before it decrypts, then checks that the padding matches the declared length. Key material and
 * plaintext buffers sit in small holders whose destructors wipe them.
 */
#include "nostr/nip44.h"

#include <secp256k1.h>
#include <secp256k1_ecdh.h>

#include <algorithm>
#include <vector>

#include "nostr/base64.h"
#include "nostr/crypto.h"
#include "nostr/secp_context.h"
#include "util/wipe.h"

namespace sorn::nip44 {

namespace {

// Only version 2 is written, and only version 2 is accepted when decoding.
constexpr std::uint8_t kVersion = 2;
constexpr std::size_t kMinPlaintext = 1;
constexpr std::size_t kMaxPlaintext = 65535;
// Base64 of version (1) + nonce (32) + padded plaintext with its 2-byte prefix (34 .. 65538) + MAC (32).
constexpr std::size_t kMinPayload = 132;
// 87472 is 4 * ceil(65603 / 3), the base64 length of the largest decoded payload.
constexpr std::size_t kMaxPayload = 87472;
// 99 = 1 + 32 + 34 + 32 and 65603 = 1 + 32 + 65538 + 32: the same layout before base64, checked
// after decoding.
constexpr std::size_t kMinData = 99;
constexpr std::size_t kMaxData = 65603;

// NIP-44 wants the shared point's x coordinate itself; libsecp256k1's default hashes the point.
int copy_x(unsigned char* output, const unsigned char* x32, const unsigned char* /*y32*/, void* /*data*/) {
  // Returning 1 tells secp256k1_ecdh the hash step succeeded; output receives exactly the 32-byte
  // x coordinate.
  std::copy(x32, x32 + 32, output);
  return 1;
}

// Lives on the stack for one encrypt or decrypt call, so the derived keys are wiped as soon as the
// call returns.
struct MessageKeys {
  std::array<std::uint8_t, 32> chacha_key{};
  std::array<std::uint8_t, 12> chacha_nonce{};
  std::array<std::uint8_t, 32> hmac_key{};
  ~MessageKeys() {
    secure_wipe(chacha_key.data(), chacha_key.size());
    secure_wipe(chacha_nonce.data(), chacha_nonce.size());
    secure_wipe(hmac_key.data(), hmac_key.size());
  }
};

void message_keys(const ConversationKey& key, std::span<const std::uint8_t> nonce, MessageKeys& out) {
  // 76 bytes = 32 (ChaCha20 key) + 12 (ChaCha20 nonce) + 32 (HMAC key), split in that order below.
  std::vector<std::uint8_t> okm = crypto::hkdf_expand(key.bytes(), nonce, 76);
  std::copy(okm.begin(), okm.begin() + 32, out.chacha_key.begin());
  std::copy(okm.begin() + 32, okm.begin() + 44, out.chacha_nonce.begin());
  std::copy(okm.begin() + 44, okm.end(), out.hmac_key.begin());
  secure_wipe(okm.data(), okm.size());
}

// HMAC-SHA256 under the per-message HMAC key over the nonce followed by the ciphertext, so
// altering the nonce also breaks the MAC.
crypto::Hash32 mac_with_aad(const MessageKeys& keys, std::span<const std::uint8_t> nonce,
                            std::span<const std::uint8_t> ciphertext) {
  return crypto::hmac_sha256(keys.hmac_key, nonce, ciphertext);
}

// Plaintext buffers are wiped before their memory is released.
struct WipedBytes {
  std::vector<std::uint8_t> v;
  ~WipedBytes() { secure_wipe(v.data(), v.size()); }
};

}  // namespace

// Every copy of a ConversationKey wipes its own bytes when destroyed, since copying is defaulted.
ConversationKey::~ConversationKey() { secure_wipe(bytes_.data(), bytes_.size()); }

Expected<ConversationKey, std::string> conversation_key(const nostr::SecretKey& sk,
                                                        const nostr::PublicKey& pk) {
  // An x-only key stands for the point with even y; ECDH's x result is the same for either y.
  std::array<std::uint8_t, 33> compressed{};
  compressed[0] = 0x02;
  std::copy(pk.bytes().begin(), pk.bytes().end(), compressed.begin() + 1);
  const secp256k1_context* ctx = nostr::detail::secp_context();
  secp256k1_pubkey point;
  // Fails when the x value has no point on the curve.
  if (secp256k1_ec_pubkey_parse(ctx, &point, compressed.data(), compressed.size()) != 1) {
    return unexpected(std::string("invalid public key: not a point on the curve"));
  }
  std::array<std::uint8_t, 32> shared{};
  // Fails for a secret scalar that libsecp256k1 rejects, such as the all-zero bytes of a default
  // SecretKey.
  if (secp256k1_ecdh(ctx, shared.data(), &point, sk.bytes().data(), copy_x, nullptr) != 1) {
    secure_wipe(shared.data(), shared.size());
    return unexpected(std::string("invalid secret key"));
  }
  static constexpr std::uint8_t kSalt[] = {'n', 'i', 'p', '4', '4', '-', 'v', '2'};
  ConversationKey key(crypto::hkdf_extract(kSalt, shared));
  secure_wipe(shared.data(), shared.size());
  return key;
}

std::size_t calc_padded_len(std::size_t unpadded_len) {
  if (unpadded_len <= 32) return 32;
  std::size_t next_power = 1;
  while (next_power < unpadded_len) next_power <<= 1;  // 2^(floor(log2(len - 1)) + 1)
  const std::size_t chunk = next_power <= 256 ? 32 : next_power / 8;
  // Example: 300 bytes gives next_power 512 and chunk 64, so 64 * (299 / 64 + 1) = 320; 33 gives
  // chunk 32 and 64; 65535 gives chunk 8192 and 65536.
  return chunk * ((unpadded_len - 1) / chunk + 1);
}

Expected<std::string, std::string> encrypt_with_nonce(std::string_view plaintext, const ConversationKey& key,
                                                      const std::array<std::uint8_t, 32>& nonce) {
  if (plaintext.size() < kMinPlaintext || plaintext.size() > kMaxPlaintext) {
    return unexpected("invalid plaintext length: " + std::to_string(plaintext.size()) +
                      " bytes, expected 1 to 65535");
  }
  MessageKeys keys;
  message_keys(key, nonce, keys);

  // version | nonce | padded plaintext, encrypted in place | MAC. The plaintext copy lives only in this
  // buffer and is overwritten by the cipher.
  const std::size_t padded_len = 2 + calc_padded_len(plaintext.size());
  WipedBytes buf;
  buf.v.assign(1 + 32 + padded_len + 32, 0);
  buf.v[0] = kVersion;
  std::copy(nonce.begin(), nonce.end(), buf.v.begin() + 1);
  const std::span<std::uint8_t> body(buf.v.data() + 33, padded_len);
  body[0] = static_cast<std::uint8_t>(plaintext.size() >> 8);
  body[1] = static_cast<std::uint8_t>(plaintext.size() & 0xff);
  std::copy(plaintext.begin(), plaintext.end(), body.begin() + 2);
  // The prefix and zero padding are encrypted too, so the ciphertext reveals only the padded size.
  crypto::chacha20_in_place(keys.chacha_key, keys.chacha_nonce, body);
  // The MAC is computed over the ciphertext, not the plaintext, so decrypt can reject a payload
  // before decrypting anything.
  const crypto::Hash32 mac = mac_with_aad(keys, nonce, body);
  std::copy(mac.begin(), mac.end(), buf.v.end() - 32);
  return base64::encode(buf.v);
}

Expected<std::string, std::string> encrypt(std::string_view plaintext, const ConversationKey& key) {
  std::array<std::uint8_t, 32> nonce{};
  // A fresh random nonce per call makes two encryptions of the same text under the same key
  // differ.
  crypto::random_bytes(nonce);
  return encrypt_with_nonce(plaintext, key, nonce);
}

Expected<std::string, std::string> decrypt(std::string_view payload, const ConversationKey& key) {
  // "#" marks a future, non-base64 encoding: an unsupported version rather than bad base64.
  if (!payload.empty() && payload[0] == '#') return unexpected(std::string("unknown encryption version"));
  // Bounded before decoding so that oversized input costs nothing.
  if (payload.size() < kMinPayload || payload.size() > kMaxPayload) {
    return unexpected("invalid payload length: " + std::to_string(payload.size()));
  }
  auto decoded = base64::decode(payload);
  if (!decoded) return unexpected(std::string("invalid base64"));
  WipedBytes data;
  data.v = std::move(*decoded);
  std::vector<std::uint8_t>& d = data.v;
  // The character-count bound does not settle the byte count: for example, 132 characters ending
  // in "==" decode to only 98 bytes.
  if (d.size() < kMinData || d.size() > kMaxData) {
    return unexpected("invalid data length: " + std::to_string(d.size()));
  }
  if (d[0] != kVersion) return unexpected("unknown encryption version " + std::to_string(d[0]));

  const std::span<const std::uint8_t> nonce(d.data() + 1, 32);
  // 65 = 1 version byte + 32 nonce bytes + 32 MAC bytes; kMinData guarantees at least 34 bytes
  // here, so the two prefix reads below are in range.
  const std::span<std::uint8_t> ciphertext(d.data() + 33, d.size() - 65);
  const std::span<const std::uint8_t> mac(d.data() + d.size() - 32, 32);

  MessageKeys keys;
  message_keys(key, nonce, keys);
  const crypto::Hash32 expected = mac_with_aad(keys, nonce, ciphertext);
  // The comparison takes constant time, so response timing does not show how many MAC bytes
  // matched.
  if (!crypto::constant_time_equal(expected, mac)) return unexpected(std::string("invalid MAC"));

  // Decrypted in place; `data` wipes the padded plaintext when it goes.
  crypto::chacha20_in_place(keys.chacha_key, keys.chacha_nonce, ciphertext);
  const std::span<const std::uint8_t> padded = ciphertext;
  const std::size_t len = (std::size_t{padded[0]} << 8) | padded[1];
  // The padding must be exactly the size encrypt would produce for len; because
  // calc_padded_len(len) >= len, the copy below stays inside the buffer.
  if (len < kMinPlaintext || padded.size() != 2 + calc_padded_len(len)) {
    return unexpected(std::string("invalid padding"));
  }
  return std::string(padded.begin() + 2, padded.begin() + 2 + static_cast<std::ptrdiff_t>(len));
}

}  // namespace sorn::nip44
