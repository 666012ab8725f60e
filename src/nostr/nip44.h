// NIP-44 version 2 encryption.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "nostr/keys.h"
#include "util/expected.h"

namespace sorn::nip44 {

// 32 bytes; wiped when dropped.
class ConversationKey {
 public:
  ConversationKey() = default;
  explicit ConversationKey(const std::array<std::uint8_t, 32>& b) : bytes_(b) {}
  ~ConversationKey();
  ConversationKey(const ConversationKey&) = default;
  ConversationKey& operator=(const ConversationKey&) = default;
  const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

// HKDF-extract(salt "nip44-v2", ECDH x coordinate). Fails when the public key is not on the curve.
Expected<ConversationKey, std::string> conversation_key(const nostr::SecretKey& sk,
                                                        const nostr::PublicKey& pk);

// Encrypts with a fresh 32-byte nonce from the OS. Fails for plaintext of 0 or more than 65535 bytes.
Expected<std::string, std::string> encrypt(std::string_view plaintext, const ConversationKey& key);
// The same with a given nonce (for test vectors).
Expected<std::string, std::string> encrypt_with_nonce(std::string_view plaintext, const ConversationKey& key,
                                                      const std::array<std::uint8_t, 32>& nonce);
// Base64 payload in, plaintext out; every malformed payload is an error, never a crash.
Expected<std::string, std::string> decrypt(std::string_view payload, const ConversationKey& key);

std::size_t calc_padded_len(std::size_t unpadded_len);

}  // namespace sorn::nip44
