// NIP-10 thread markers of a message's `e` tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorn::core::nip10 {

struct ThreadMarkers {
  std::optional<std::string> root;
  std::optional<std::string> reply;

  // (root, parent) of a reply; nothing for a message outside a thread or with only a root marker.
  // A lone "reply" marker means the parent is the thread root.
  std::optional<std::pair<std::string, std::string>> resolve() const;
};

// Counts ["e", <64 hex>, <relay>, "root"|"reply", ...] tags; the last of each marker wins; ids as written.
ThreadMarkers parse_thread_markers_from_parts(const std::vector<std::vector<std::string>>& tags);

// Exactly 64 characters of 0-9, a-f, A-F.
bool is_event_id_hex(std::string_view text);

}  // namespace sorn::core::nip10
