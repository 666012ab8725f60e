/*
 * Looks up an event by id through a checked query and reads its channel and thread position from
 * its tags. fetch_event is the only network step; channel_id_from_event and thread_ref_from_event
 * read the returned JSON alone. resolve_channel_id and resolve_thread_ref therefore just chain
 * them, and resolve_thread_target reuses both on an event the caller already holds.
 */
#include "cli/commands/messages/lookup.h"

#include <string>
#include <utility>
#include <vector>

#include "cli/commands/checked.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "core/nip10.h"
#include "util/hex.h"

namespace sorn::cli::commands::messages {

CliResult<json::Value> fetch_event(const client::SornClient& client, std::string_view id_text) {
  // The query carries the canonical lower-case id, while the not-found message quotes the id as
  // typed.
  const std::string id = SORN_TRY(canonical_hex64(id_text));
  json::Value filter = json::Value::object();
  filter.set("ids", json::Value(json::Array{json::Value(id)}));
  // Only the first passing event is read, so one is all the query asks for.
  filter.set("limit", 1);
  // Only the event whose fields hash to this id counts: nothing else can steer the channel of an edit or
  // the thread of a reply. The id names the author too, so no signature is needed to trust the rest.
  const auto events = SORN_TRY(query_checked(client, {std::move(filter)}, Signature::Unchecked));
  if (events.empty()) return unexpected(CliError::not_found("event " + std::string(id_text) + " not found"));
  return nostr::to_json(events.front());
}

CliResult<Uuid> resolve_channel_id(const client::SornClient& client, std::string_view id_text) {
  const json::Value ev = SORN_TRY(fetch_event(client, id_text));
  return channel_id_from_event(id_text, ev);
}

CliResult<sdk::ThreadRef> resolve_thread_ref(const client::SornClient& client, std::string_view id_text) {
  const json::Value ev = SORN_TRY(fetch_event(client, id_text));
  return thread_ref_from_event(id_text, ev);
}

CliResult<Uuid> channel_id_from_event(std::string_view id_text, const json::Value& event) {
  const json::Value* tags = event.is_object() ? event.find("tags") : nullptr;
  if (!tags || !tags->is_array()) return unexpected(CliError::other("event missing 'tags' field"));
  for (const auto& tag : tags->as_array()) {
    if (!tag.is_array() || tag.as_array().empty()) continue;
    const auto& t = tag.as_array();
    if (!t[0].is_string() || t[0].as_string() != "h") continue;
    // The first "h" tag decides, even when it is unusable.
    if (t.size() < 2 || !t[1].is_string()) break;
    auto uuid = Uuid::parse(t[1].as_string());
    if (!uuid) return unexpected(CliError::other("event h-tag is not a valid UUID: " + t[1].as_string()));
    return *uuid;
  }
  return unexpected(CliError::other("event " + std::string(id_text) +
                                    " has no h-tag \xE2\x80\x94 cannot determine channel"));
}

CliResult<sdk::ThreadRef> thread_ref_from_event(std::string_view id_text, const json::Value& event) {
  // The id is parsed first, so an invalid id fails even when the event has usable tags.
  const sdk::EventId self = SORN_TRY(parse_event_id(id_text));
  const json::Value* tags = event.is_object() ? event.find("tags") : nullptr;
  if (!tags || !tags->is_array()) return sdk::ThreadRef{self, self};
  std::vector<std::vector<std::string>> parts;
  parts.reserve(tags->as_array().size());
  for (const auto& tag : tags->as_array()) {
    if (!tag.is_array()) continue;
    std::vector<std::string> p;
    p.reserve(tag.as_array().size());
    // Non-string elements become empty strings, keeping every element at its position for the
    // marker parser.
    for (const auto& v : tag.as_array()) p.push_back(v.is_string() ? v.as_string() : std::string());
    parts.push_back(std::move(p));
  }
  const auto position = core::nip10::parse_thread_markers_from_parts(parts).resolve();
  // No position, or a root equal to the event's own id, makes the event its own root. A reply to a
  // thread start gives (self, self); a reply to a message whose root is X gives (X, self).
  if (!position || position->first == id_text) return sdk::ThreadRef{self, self};
  const sdk::EventId root = SORN_TRY(parse_event_id(position->first));
  return sdk::ThreadRef{root, self};
}

CliResult<std::string> resolve_thread_target(const Uuid& expected_channel, std::string_view id_text,
                                             const std::optional<std::string>& link_thread,
                                             const json::Value& event) {
  // The channel check comes first, so a message of another channel fails with that error before
  // any thread mismatch is looked at.
  const Uuid channel = SORN_TRY(channel_id_from_event(id_text, event));
  if (channel != expected_channel) {
    return unexpected(CliError::usage("event " + std::string(id_text) + " does not belong to channel " +
                                      expected_channel.str()));
  }
  const sdk::ThreadRef ref = SORN_TRY(thread_ref_from_event(id_text, event));
  std::string root = hex::encode(ref.root);
  // The link's root is compared as text against the encoded root, so it must already be in that
  // same form to match.
  if (link_thread && *link_thread != root) {
    return unexpected(CliError::usage("Sorn message link thread root does not match the selected message"));
  }
  return root;
}

}  // namespace sorn::cli::commands::messages
