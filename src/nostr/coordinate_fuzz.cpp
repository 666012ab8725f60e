// Arbitrary text as a NIP-01 coordinate: a parsed one formats to a text that parses back to it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nostr/coordinate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto c = sorn::nostr::parse_coordinate(text);
  if (!c) {
    if (c.error() != "Invalid coordinate") std::abort();
    return 0;
  }
  const std::string again = sorn::nostr::format_coordinate(*c);
  auto back = sorn::nostr::parse_coordinate(again);
  if (!back || !(*back == *c)) std::abort();
  return 0;
}
