// Hashes, MACs and ciphers from OpenSSL's libcrypto; random bytes from the kernel. SHA-256 and random
// bytes never start libcrypto's provider machinery, so a command that only hashes and signs does not
// pay for it; HMAC, HKDF and ChaCha20 (NIP-44, memory records) and TLS do.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sorn::crypto {

using Hash32 = std::array<std::uint8_t, 32>;

Hash32 sha256(std::span<const std::uint8_t> data);
Hash32 sha256(std::string_view data);
// SHA-256 over data given in pieces, for text too large to gather first (an event's serialisation as it is
// written). The state is wiped when the hasher goes.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  Hash32 finish();

 private:
  alignas(8) std::array<std::uint8_t, 128> state_{};
};
Hash32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
// HMAC over first || second, without copying them together.
Hash32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> first,
                   std::span<const std::uint8_t> second);
// HKDF-SHA256 extract and expand (RFC 5869).
Hash32 hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm);
std::vector<std::uint8_t> hkdf_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info,
                                      std::size_t length);
// ChaCha20 (RFC 8439, 32-bit counter starting at 0) with a 12-byte nonce; encrypts and decrypts alike.
std::vector<std::uint8_t> chacha20(std::span<const std::uint8_t, 32> key,
                                   std::span<const std::uint8_t, 12> nonce,
                                   std::span<const std::uint8_t> data);
// The same, overwriting data with its result (no second buffer holds the plaintext).
void chacha20_in_place(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                       std::span<std::uint8_t> data);
// Secure random bytes from the operating system. Aborts only if the OS has no entropy source at all.
void random_bytes(std::span<std::uint8_t> out);

// Reads OpenSSL's configuration file once. Hashing never reads it; call this before the first TLS
// context, so that TLS runs under the system's settings.
void load_tls_configuration();
// Compares in time independent of the contents.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace sorn::crypto
