// Readers of relay replies the client itself needs: the message fields, the paging cursor, and the text
// of a reply as an error shows it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/error.h"
#include "client/paging.h"
#include "util/json.h"
#include "util/json_doc.h"

namespace sorn::client {

// The cursor of the next page from the last event of a full page (absent: an empty page).
Result<PageCursor> query_page_cursor(json::View last);
// The same set as the filter's "until"/"before_id".
Result<void> advance_query_cursor(json::Value& filter, json::View last);

// A relay's message as an error line shows it: at most 1,024 characters, then "…" when it was longer.
inline constexpr std::size_t kMaxRelayMessageChars = 1024;
std::string bounded_relay_text(std::string_view text);

// Body bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The bytes without a UTF-8 sequence that the end cuts in two (the first bytes of a longer body).
std::string_view whole_chars(std::string_view bytes);

}  // namespace sorn::client
