// Finding an event that a command names by id, and the channel and thread it belongs to: replies,
// edits, deletions, votes and thread views all start here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "nostr/uuid.h"
#include "sdk/types.h"
#include "util/json.h"

namespace sorn::client {
class SornClient;
}  // namespace sorn::client

namespace sorn::cli::commands::messages {

// The event with this id (64 hex, either case; the caller has checked it). The query names the id in
// lower case; only an element of the reply whose "id" is that id and the hash of its own fields counts, so
// a relay can neither hand us another event nor alter this one. Not found: "event <id as typed> not
// found" (an element that reads as no event, one nested too deep among them, is absent); a reply that is
// not JSON, or JSON that is no array: other error "failed to parse query response: <reason>".
CliResult<json::Value> fetch_event(const client::SornClient& client, std::string_view id_text);

// fetch_event, then channel_id_from_event.
CliResult<Uuid> resolve_channel_id(const client::SornClient& client, std::string_view id_text);
// fetch_event, then thread_ref_from_event.
CliResult<sdk::ThreadRef> resolve_thread_ref(const client::SornClient& client, std::string_view id_text);

// The UUID of the event's first "h" tag. Other errors "event missing 'tags' field", "event <id> has no
// h-tag — cannot determine channel", "event h-tag is not a valid UUID: <value>".
CliResult<Uuid> channel_id_from_event(std::string_view id_text, const json::Value& event);

// (root, parent) for a reply to the event: the parent is the event itself, the root its NIP-10 thread
// root, or the event itself when it starts no thread of another. Usage error "invalid event ID: ...".
CliResult<sdk::ThreadRef> thread_ref_from_event(std::string_view id_text, const json::Value& event);

// The thread root (64 lower-case hex) of a message selected for `messages thread`, checked against the
// expected channel and, when a message link named one, the link's thread root. Usage errors "event <id>
// does not belong to channel <uuid>", "Sorn message link thread root does not match the selected message".
CliResult<std::string> resolve_thread_target(const Uuid& expected_channel, std::string_view id_text,
                                             const std::optional<std::string>& link_thread,
                                             const json::Value& event);

}  // namespace sorn::cli::commands::messages
