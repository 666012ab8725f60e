// secp256k1 keys: secret keys (wiped when dropped) and x-only public keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace sorn::nostr {

class PublicKey {
 public:
  PublicKey() = default;
  explicit PublicKey(const std::array<std::uint8_t, 32>& b) : bytes_(b) {}
  // 64 hex digits of either case; no curve check (see is_valid_point).
  static Expected<PublicKey, std::string> from_hex(std::string_view hex);
  const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
  std::string hex() const;  // lower case
  // True when the bytes are the x coordinate of a point on the curve.
  bool is_valid_point() const;
  bool operator==(const PublicKey&) const = default;

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

class SecretKey {
 public:
  SecretKey() = default;
  ~SecretKey();
  SecretKey(const SecretKey&);
  SecretKey& operator=(const SecretKey&);
  SecretKey(SecretKey&&) noexcept;
  SecretKey& operator=(SecretKey&&) noexcept;

  // 64 hex digits (either case) or a NIP-19 "nsec1..." string, taken exactly as given (no trimming).
  // Every failure reads "Invalid secret key", the text start-up shows after "invalid SORN_PRIVATE_KEY: ".
  static Expected<SecretKey, std::string> parse(std::string_view text);
  // The same parse; the error names what is wrong ("invalid hex", "invalid length: ...",
  // "invalid nsec: invalid checksum", "secret key out of range", ...) but never holds the key itself.
  static Expected<SecretKey, std::string> parse_with_reason(std::string_view text);
  // Fails with "secret key out of range" for zero and for values at or above the curve order.
  static Expected<SecretKey, std::string> from_bytes(const std::array<std::uint8_t, 32>& b);
  static SecretKey generate();

  const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
  PublicKey public_key() const;
  void wipe();

 private:
  std::array<std::uint8_t, 32> bytes_{};
  PublicKey pub_{};
};

}  // namespace sorn::nostr
