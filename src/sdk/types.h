// Plain input records shared by the builders.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "nostr/uuid.h"

namespace sorn::sdk {

// A 32-byte event id; written into tags as 64 lower-case hex characters.
using EventId = std::array<std::uint8_t, 32>;

// One custom emoji of a set: the shortcode as typed, and the image URL.
struct CustomEmoji {
  std::string shortcode;
  std::string url;
};

// A NIP-10 thread position: the thread root and the event answered.
struct ThreadRef {
  EventId root{};
  EventId parent{};
};

}  // namespace sorn::sdk
