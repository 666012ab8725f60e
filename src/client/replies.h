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
// answer. Inside, each element is what JSON.parse makes of it: an unpaired surrogate escape is a character
// of its string, a number beyond a double's range a value, and of a repeated member the last counts. This
// reading keeps every element as sent, for the reads that print it; a value nested past the depth bound,
// which no output carries, stands as null, and the values that hold one tell it (json::View::holds_deep()).
Expected<json::Doc, json::ParseError> read_query_reply(std::string reply);
// The same reply read for its events (picks, lookups, typed reads, records: json::Reading::Events): of each
// element only what a NIP-01 field can use is kept, so a member no field names costs nothing and spoils
// nothing, whatever it holds.
Expected<json::Doc, json::ParseError> read_query_events(std::string reply);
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
