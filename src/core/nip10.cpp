/*
 * Reads NIP-10 root and reply markers from e tags and pairs them as (root, parent).
 */
#include "core/nip10.h"

#include "util/hex.h"

namespace sorn::core::nip10 {

bool is_event_id_hex(std::string_view text) { return hex::is_hex(text, 64); }

ThreadMarkers parse_thread_markers_from_parts(const std::vector<std::vector<std::string>>& tags) {
  ThreadMarkers m;
  for (const auto& t : tags) {
    // Skips tags too short, not "e", or with bad ids; later matches overwrite earlier.
    if (t.size() < 4 || t[0] != "e" || !is_event_id_hex(t[1])) continue;
    if (t[3] == "root") {
      m.root = t[1];
    } else if (t[3] == "reply") {
      m.reply = t[1];
    }
  }
  return m;
}

std::optional<std::pair<std::string, std::string>> ThreadMarkers::resolve() const {
  if (!reply) return std::nullopt;
  return std::make_pair(root ? *root : *reply, *reply);
}

}  // namespace sorn::core::nip10
