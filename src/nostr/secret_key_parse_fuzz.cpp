// Secret-key parsing of arbitrary text: errors are values and never hold the input.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nostr/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto reasoned = sorn::nostr::SecretKey::parse_with_reason(text);
  auto plain = sorn::nostr::SecretKey::parse(text);
  if (reasoned.has_value() != plain.has_value()) std::abort();
  if (!plain) {
    if (plain.error() != "Invalid secret key") std::abort();
    // Text that could be key material (letters and digits only) never shows up in the message.
    bool alnum = true;
    for (char c : text) alnum = alnum && std::isalnum(static_cast<unsigned char>(c));
    if (alnum && size >= 16 && reasoned.error().find(text) != std::string::npos) std::abort();
    return 0;
  }
  if (plain->bytes() != reasoned->bytes() || !plain->public_key().is_valid_point()) std::abort();
  return 0;
}
