// Who a message text mentions: code regions blanked out, nostr:npub1 references, and @name mentions
// that prefer the names of known people. Pure functions; none fails.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorn::sdk {

// The text with every fenced block and inline code span replaced by one space.
std::string strip_code_regions(std::string_view text);

// Public keys (64 lower-case hex) of the "nostr:npub1..." references, in order of first appearance.
std::vector<std::string> extract_nostr_uris(std::string_view text);

// "@name" mentions, ASCII-lower-cased, in order of first appearance. A known name (longest first,
// compared ASCII case-insensitively) wins over the plain run of [A-Za-z0-9._-] after the "@".
std::vector<std::string> extract_at_mentions_with_known(std::string_view text,
                                                        std::span<const std::string> known);

}  // namespace sorn::sdk
