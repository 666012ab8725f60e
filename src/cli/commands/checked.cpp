/*
 * Query helpers keep only the relay events that pass an EventCheck built from the same filters and
 * a signature mode. query_checked returns every passing event, query_newest and
 * newest_checked_event return only the newest passing one, and checked filters a vector the caller
 * already holds. successor_time picks a created_at for an event meant to replace a stored one.
 */
#include "cli/commands/checked.h"

#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/query_reply.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands {

CliResult<std::vector<nostr::Event>> query_checked(const client::SornClient& client,
                                                   const std::vector<json::Value>& filters,
                                                   Signature signature, std::string_view prefix) {
  // The reply as sent: every element meets this check, not a looser one on the way.
  auto events =
      client::passing_events(SORN_TRY(client.query_raw(filters)), client::EventCheck(filters, signature));
  if (!events) return unexpected(CliError::other(std::string(prefix) + events.error().message));
  return std::move(*events);
}

CliResult<std::optional<nostr::Event>> query_newest(const client::SornClient& client, json::Value filter,
                                                    Signature signature, std::string_view prefix) {
  std::vector<json::Value> filters{std::move(filter)};
  // A reply that is not an event list is an error carrying the caller's prefix.
  auto list = client::EventList::parse(SORN_TRY(client.query_raw(filters)));
  if (!list) return unexpected(CliError::other(std::string(prefix) + list.error().message));
  // Only the pick is copied out of the reply.
  return client::newest_passing(*list, client::EventCheck(filters, signature));
}

CliResult<std::optional<nostr::Event>> newest_checked_event(
    std::string reply, const json::Value& filter, Signature signature,
    const std::function<bool(const nostr::EventRef&)>& keep) {
  const json::Doc doc = SORN_TRY(read_events_array(std::move(reply), kTypedReplyErrors));
  const client::EventCheck check({filter}, signature);
  std::optional<nostr::EventRef> best;
  for (const json::View v : doc.root().elements()) {
    auto ev = nostr::event_ref_from_json(v);
    if (!ev) continue;
    // One that could not replace the best so far needs no check: the pick is the same.
    if (best && !client::is_newer(ev->created_at, ev->id, best->created_at, best->id)) continue;
    // best changes only when the caller's keep, if given, accepts the event and it passes the
    // check. The result is therefore the newest event among those that pass, with ties decided by
    // is_newer on the id.
    if ((!keep || keep(*ev)) && check.passes(*ev)) best = *ev;
  }
  // When no event passes, the result is an empty optional, not an error.
  if (!best) return std::optional<nostr::Event>{};
  return std::optional<nostr::Event>{nostr::to_event(*best)};
}

// With a stored event, the time comes from supersede_time on its created_at and now; with none, it
// is now.
std::int64_t successor_time(const std::optional<nostr::Event>& stored, std::int64_t now) {
  return stored ? supersede_time(stored->created_at, now) : now;
}

std::vector<nostr::Event> checked(std::vector<nostr::Event> events, const std::vector<json::Value>& filters,
                                  Signature signature) {
  const client::EventCheck check(filters, signature);
  // erase_if keeps the surviving events in their original order.
  std::erase_if(events, [&](const nostr::Event& ev) { return !check.passes(ev); });
  return events;
}

}  // namespace sorn::cli::commands
