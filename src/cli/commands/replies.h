// Readers of relay replies as the commands print them: query results, write replies and the fields in them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::cli::commands {

// Each event as {"content","created_at","id","kind","pubkey","tags"}, compact JSON array.
std::string normalize_events(const std::vector<json::Value>& events);

// A typed parse of a query reply ("failed to parse relay response: {}"); ids and signatures not verified.
// The reply comes from the client (its UTF-8 checked).
CliResult<std::vector<nostr::Event>> parse_events(std::string reply);
// Stable, newest created_at first.
void sort_events_newest_first(std::vector<nostr::Event>& events);

std::string extract_d_tag(const json::Value& event);
std::string extract_tag_value(const json::Value& event, std::string_view name);
// [{"pubkey":..., "role":...}] for each "p" tag.
std::vector<json::Value> extract_p_tags(const json::Value& event);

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

}  // namespace sorn::cli::commands
