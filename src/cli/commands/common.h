// What every command family shares: the result line, builder errors, writes with the reading of the
// relay's reply, query replies as event lists, and the choice among several revisions of one event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/output_format.h"
#include "sdk/sdk_error.h"
#include "sdk/unsigned_event.h"
#include "util/json.h"

namespace sorn::client {
class SornClient;
struct SubmitReply;
struct WriteReply;
}  // namespace sorn::client

namespace sorn::cli::commands {

// Writes one result line (the text and a line feed) on standard output.
void print_line(std::string_view text);

// The one check of a write's reply (read once, when it arrived). Accepted, or a duplicate that our own
// event explains (an earlier attempt, or the relay holding it when asked by id): success, and the reply's
// reading then stands for an accepted write of ours (accepted true; our id when the relay named none).
// Otherwise the write fails, with nothing printed: refused (accepted other than true, whatever event it
// names) is "<refused_prefix><message>"; an accepted duplicate of an event the relay does not hold is a
// conflict (another version of the same second won); an accepted reply about another event says so; a
// reply that is no JSON or gives a member twice is "relay response is not JSON: <reason> (<body>)". Relay
// texts in these lines are cut as every relay message is.
CliResult<void> accepted_reply(client::SubmitReply& reply,
                               std::string_view refused_prefix = "relay rejected event: ");
// The same for a reply over the WebSocket (already tied to our event): refused is the rejection above.
CliResult<void> accepted_reply(const client::WriteReply& reply);
// Signs, submits and checks the reply with accepted_reply.
CliResult<client::SubmitReply> sign_and_submit(const client::SornClient& client, const sdk::UnsignedEvent& ev);
// The same, signed with the given creation time (a successor dated after what it replaces).
CliResult<client::SubmitReply> sign_and_submit_at(const client::SornClient& client, const sdk::UnsignedEvent& ev,
                                                  std::int64_t created_at);
// True for the error accepted_reply gives when the relay answered accepted other than true.
bool is_refusal(const CliError& e);

// created_at of an event when it is a non-negative integer, else 0; its id when a string, else "".
std::int64_t event_created_at(const json::Value& event);
std::string_view event_id(const json::Value& event);

// The newest event by created_at; among equal times the smallest id. Only objects for which keep()
// is true count (all objects when keep is empty). nullptr when none does.
const json::Value* pick_newest(const std::vector<json::Value>& events,
                               const std::function<bool(const json::Value&)>& keep = {});

// The creation time of a write that must supersede a stored revision dated head: max(now, head + 1).
// Event lists as the read commands print them. created_at read as an unsigned integer (missing,
// negative, fractional or not a number: 0); the sort is stable, so equal times keep the relay's order.
std::uint64_t event_created_at_u64(const json::Value& event);
void sort_events_by_time(std::vector<json::Value>& events, bool newest_first);
// Json: normalize_events. Compact: [{"content","created_at","id"}] taken from the normalised fields.
std::string event_list_text(const std::vector<json::Value>& events, OutputFormat format);

std::int64_t supersede_time(std::int64_t head, std::int64_t now);
std::int64_t unix_now();

}  // namespace sorn::cli::commands
