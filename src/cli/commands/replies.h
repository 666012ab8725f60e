// Readers of relay replies as the commands print them: query results, write replies and the fields in them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::client {
struct SubmitReply;
struct WriteReply;
}  // namespace sorn::client

namespace sorn::cli::commands {

// Each event as {"content","created_at","id","kind","pubkey","tags"}, compact JSON array.
std::string normalize_events(const std::vector<json::Value>& events);

// A typed parse of a query reply ("failed to parse relay response: {}" when it is no JSON array): the
// elements that read as NIP-01 events (typed_events); ids and signatures not verified. The reply comes from
// the client (its UTF-8 checked).
CliResult<std::vector<nostr::Event>> parse_events(std::string reply);
// Stable, newest created_at first.
void sort_events_newest_first(std::vector<nostr::Event>& events);

std::string extract_d_tag(const json::Value& event);
std::string extract_tag_value(const json::Value& event, std::string_view name);
// [{"pubkey":..., "role":...}] for each "p" tag.
std::vector<json::Value> extract_p_tags(const json::Value& event);

// A write reply as printed: {"accepted","event_id","message"} from its reading (compact, keys ascending).
std::string normalize_write_response(const client::WriteReply& reply);
// A create's reply as printed: the three members from its reading, every other member of the relay's
// object as it sent it (nested objects with their keys ascending), and key set to value when the reply is
// accepted; compact, keys ascending (the line print_create_response prints, without its line feed). A
// duplicate our own earlier attempt explains gives only the three members and the key (its body may say
// otherwise).
std::string create_response_text(const client::SubmitReply& reply, std::string_view key,
                                 std::string_view value);
void print_create_response(const client::SubmitReply& reply, std::string_view key, std::string_view value);
// An accepted write's reply as the relay sent it, and a line feed; written straight from the body. A
// duplicate our own earlier attempt explains is printed normalised instead (its body may say otherwise).
void print_reply_as_received(const client::SubmitReply& reply);
// A string field of the JSON object after "response:" in the reply's "message".
std::optional<std::string> extract_relay_response_field(const client::WriteReply& reply, std::string_view field);

}  // namespace sorn::cli::commands
