// Readers of relay replies the client itself needs: the one reading of a query reply, the paging cursor,
// and the text of a reply as an error shows it.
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

// A query reply (the client's text, its UTF-8 checked) read once, as every reader of one reads it: text
// that is not JSON, is cut short or breaks the reader's bounds is the reader's error, never an empty
// answer. Inside, one element never makes the others unreadable: an unpaired surrogate escape or a value
// nested past the depth bound is marked on the element that holds it (json::View::flaws()), and each
// reader treats such an element as it treats any element it cannot read as an event.
Expected<json::Doc, json::ParseError> read_query_reply(std::string reply);
// The same reading without keeping anything: the type of the reply's value, for a reply that is printed as
// it was sent.
Expected<json::Type, json::ParseError> check_query_reply(const std::string& reply);
// The reason given for a reply that reads as JSON of another kind than the array a query answers.
inline constexpr std::string_view kNotAnArray = "invalid type: expected a sequence";

// The cursor of the next page from the last element of a full page: its created_at (a non-negative integer)
// and id (64 hex digits), of repeated members the last; none when it gives no such pair, or for an empty
// page.
std::optional<PageCursor> query_page_cursor(json::View last);

// A relay's message as an error line shows it: at most 1,024 characters, then "…" when it was longer.
inline constexpr std::size_t kMaxRelayMessageChars = 1024;
std::string bounded_relay_text(std::string_view text);

// Body bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The bytes without a UTF-8 sequence that the end cuts in two (the first bytes of a longer body).
std::string_view whole_chars(std::string_view bytes);

}  // namespace sorn::client
