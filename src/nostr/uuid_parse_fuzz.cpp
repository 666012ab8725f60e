// UUID parsing of arbitrary text: errors are values; what parses prints in the canonical form, which
// parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nostr/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto u = sorn::Uuid::parse(text);
  if (!u) {
    if (u.error().empty()) std::abort();
    return 0;
  }
  const std::string canonical = u->str();
  auto again = sorn::Uuid::parse(canonical);
  if (canonical.size() != 36 || !again || !(*again == *u)) std::abort();
  return 0;
}
