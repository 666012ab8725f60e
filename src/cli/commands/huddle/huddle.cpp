// The `huddle` handlers. Control events are signed here with the identity key: the voice runtime reads
// them as the user's own request, so they carry no owner-attestation tag.
#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/huddle/internal.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands::huddle {

// cmd_status and status_output both read through this, so a reply that is not an event array fails
// with the same text in both.
CliResult<ReplyEvents> status_events(std::string reply) {
  // The reader's message alone, with no prefix.
  return ReplyEvents::read(std::move(reply), {"", "invalid type: expected a JSON array of events"});
}

// Renders the same JSON list as cmd_status, in relay order, into a string instead of the result
// writer and with no trailing newline.
CliResult<std::string> status_output(std::string reply) {
  const ReplyEvents events = SORN_TRY(status_events(std::move(reply)));
  std::string text;
  json::Out out([&](std::string_view piece) { text.append(piece); });
  write_event_list(out, events, EventOrder::AsReceived, OutputFormat::Json);
  out.flush();
  return text;
}

// Keys are kept in insertion order: action, expires_at, protocol, room. expires_at is now plus
// kControlLifetimeSecs, with the same now that control_event uses as the event's time.
std::string control_content(std::string_view action, std::int64_t now, std::string_view room) {
  json::Value content = json::Value::object();
  content.set("action", action);
  content.set("expires_at", now + kControlLifetimeSecs);
  content.set("protocol", 3);
  content.set("room", room);
  return json::dump(content, json::KeyOrder::Insertion);
}

// The channel goes in an h tag and the agent in a p tag; callers pass ids already in canonical
// form.
nostr::Event control_event(const nostr::SecretKey& key, std::string_view action, std::string_view channel,
                           std::string_view room, std::string_view agent, std::int64_t now) {
  nostr::Tags tags = {{"h", std::string(channel)}, {"p", std::string(agent)}};
  return nostr::sign_event(key, now, kControlKind, std::move(tags), control_content(action, now, room));
}

CliResult<void> cmd_status(const client::SornClient& client, const StatusArgs& a) {
  if (auto ok = validate_uuid(a.channel); !ok) return unexpected(ok.error());
  json::Value filter = json::Value::object();
  filter.set("#h", json::Value(json::Array{SORN_TRY(canonical_uuid(a.channel))}));
  // Only these four kinds, at most 100 of them, for the channel's canonical id.
  filter.set("kinds", json::Value(json::Array{48100, 48101, 48102, 48103}));
  filter.set("limit", 100);
  const ReplyEvents events = SORN_TRY(status_events(SORN_TRY(client.query_multi({std::move(filter)}))));
  ResultWriter out;
  write_event_list(out, events, EventOrder::AsReceived, OutputFormat::Json);
  out.put('\n');
  out.flush();
  // Called after the list is printed and flushed.
  events.note_left_out();
  return {};
}

CliResult<void> cmd_control(const client::SornClient& client, std::string_view action,
                            std::string_view channel, std::string_view room, std::string_view agent) {
  // All three ids are checked and canonicalised before anything is signed, so bad input sends
  // nothing.
  if (auto ok = validate_uuid(channel); !ok) return unexpected(ok.error());
  if (auto ok = validate_uuid(room); !ok) return unexpected(ok.error());
  const std::string agent_hex = SORN_TRY(canonical_hex64(agent));
  const std::string channel_id = SORN_TRY(canonical_uuid(channel));
  const std::string room_id = SORN_TRY(canonical_uuid(room));
  // One unix_now reading serves as both the event time and the base of expires_at.
  const nostr::Event ev =
      control_event(client.secret_key(), action, channel_id, room_id, agent_hex, nostr::unix_now());
  auto reply = SORN_TRY(client.submit_event(ev));
  // A refusal returns its error before anything is printed.
  SORN_TRY(accepted_reply(reply));
  print_line(normalize_write_response(reply.read));
  return {};
}

CliResult<void> cmd_invite(const client::SornClient& client, const InviteArgs& a) {
  return cmd_control(client, "join", a.channel, a.room, a.agent);
}

CliResult<void> cmd_leave(const client::SornClient& client, const LeaveArgs& a) {
  // Without --agent the request names this CLI's own key.
  return cmd_control(client, "leave", a.channel, a.room, a.agent ? *a.agent : client.public_key_hex());
}

}  // namespace sorn::cli::commands::huddle
