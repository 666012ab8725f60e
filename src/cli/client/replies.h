// Readers of relay replies: query results, write replies and the message fields in them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::cli {

// Each event as {"content","created_at","id","kind","pubkey","tags"}, compact JSON array.
std::string normalize_events(const std::vector<json::Value>& events);

// A typed parse of a query reply ("failed to parse relay response: {}"); ids and signatures not verified.
CliResult<std::vector<nostr::Event>> parse_events(std::string_view reply);
// Stable, newest created_at first.
void sort_events_newest_first(std::vector<nostr::Event>& events);

std::string extract_d_tag(const json::Value& event);
std::string extract_tag_value(const json::Value& event, std::string_view name);
// [{"pubkey":..., "role":...}] for each "p" tag.
std::vector<json::Value> extract_p_tags(const json::Value& event);

// "error" when present (a string, else none), otherwise a string "message".
std::optional<std::string> extract_relay_message_field(std::string_view reply);

// Sets "limit"/"until"/"before_id" for the next page from the last event of a full page.
CliResult<void> advance_query_cursor(json::Value& filter, const std::vector<json::Value>& page);

// {"accepted","event_id","message"} when the reply is an object with "event_id" or "accepted"; else
// unchanged.
std::string normalize_write_response(std::string_view reply);
// A reply to a write that our own earlier attempt stored (a "duplicate" answer after an ambiguous
// attempt) in the shape of an accepted write: "accepted" true, the relay's other members kept, and
// "event_id" set to ours when the relay left it out. A reply that is not an object comes back unchanged.
std::string own_duplicate_as_accepted(std::string_view reply, std::string_view event_id);
// The line print_create_response prints (without its line feed).
std::string create_response_text(std::string_view reply, std::string_view key, std::string_view value);
void print_create_response(std::string_view reply, std::string_view key, std::string_view value);
// A string field of the JSON object after "response:" in the reply's "message".
std::optional<std::string> extract_relay_response_field(std::string_view reply, std::string_view field);

// A relay's message as an error line shows it: at most 1,024 characters, then "…" when it was longer.
inline constexpr std::size_t kMaxRelayMessageChars = 1024;
std::string bounded_relay_text(std::string_view text);

// Body bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace sorn::cli
