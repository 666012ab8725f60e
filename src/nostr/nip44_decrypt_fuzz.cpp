// NIP-44 decryption of arbitrary payloads under a fixed conversation key: every malformed payload is
// an error value, never a crash or an out-of-bounds read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nostr/nip44.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const sorn::nip44::ConversationKey key(std::array<std::uint8_t, 32>{
      0xc4, 0x1c, 0x77, 0x53, 0x56, 0xfd, 0x92, 0xea, 0xdc, 0x63, 0xff, 0x5a, 0x0d, 0xc1, 0xda, 0x21,
      0x1b, 0x26, 0x8c, 0xbe, 0xa2, 0x23, 0x16, 0x76, 0x70, 0x95, 0xb2, 0x87, 0x1e, 0xa1, 0x41, 0x2d});
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto plain = sorn::nip44::decrypt(payload, key);
  if (plain) {
    // Only a payload made under this key can pass the MAC; the plaintext is within the bounds.
    if (plain->empty() || plain->size() > 65535) std::abort();
  }
  // Encrypting what the fuzzer gives (as plaintext) must round-trip whenever its length is allowed.
  if (size >= 1 && size <= 65535) {
    auto payload2 = sorn::nip44::encrypt(payload, key);
    if (!payload2) std::abort();
    auto back = sorn::nip44::decrypt(*payload2, key);
    if (!back || *back != payload) std::abort();
  }
  return 0;
}
