// NIP-01 coordinates of addressable and replaceable events: "<kind>:<author pubkey hex>:<d identifier>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nostr/keys.h"
#include "util/expected.h"

namespace sorn::nostr {

struct Coordinate {
  std::uint32_t kind = 0;
  PublicKey pubkey;
  std::string identifier;  // may be empty, may hold colons
  bool operator==(const Coordinate&) const = default;
};

// The kind in decimal (digits only, at most 2^32 - 1), 64 hex digits of either case, and everything after
// the second colon as the identifier. Every failure reads "Invalid coordinate".
Expected<Coordinate, std::string> parse_coordinate(std::string_view text);

// The text form, the key in lower case (the form relays store and match).
std::string format_coordinate(const Coordinate& c);

}  // namespace sorn::nostr
