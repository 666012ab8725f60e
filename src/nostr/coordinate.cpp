/*
 * Converts between coordinate text and Coordinate. Parsing splits at the first two colons only, so
 * any later colons stay in the identifier; formatting joins the three fields with colons.
 */
#include "nostr/coordinate.h"

namespace sorn::nostr {

Expected<Coordinate, std::string> parse_coordinate(std::string_view text) {
  const auto fail = [] { return unexpected(std::string("Invalid coordinate")); };
  const auto first = text.find(':');
  if (first == std::string_view::npos) return fail();
  const auto second = text.find(':', first + 1);
  if (second == std::string_view::npos) return fail();
  const std::string_view kind = text.substr(0, first);
  if (kind.empty()) return fail();
  std::uint64_t k = 0;
  for (char c : kind) {
    if (c < '0' || c > '9') return fail();
    k = k * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so k cannot overflow the 64-bit type: for 4294967296 the last
    // digit takes k from 429496729 to 4294967296 and fails here.
    if (k > 0xFFFFFFFFu) return fail();
  }
  auto key = PublicKey::from_hex(text.substr(first + 1, second - first - 1));
  if (!key) return fail();
  return Coordinate{static_cast<std::uint32_t>(k), *key, std::string(text.substr(second + 1))};
}

std::string format_coordinate(const Coordinate& c) {
  return std::to_string(c.kind) + ":" + c.pubkey.hex() + ":" + c.identifier;
}

}  // namespace sorn::nostr
