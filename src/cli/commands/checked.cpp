#include "cli/commands/checked.h"

#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "client/sorn_client.h"
#include "util/json_doc.h"

namespace sorn::cli::commands {

namespace {

// JSON text whose value is not an array (an object, a string, ...).
bool is_other_json(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] != '[' && json::parse(text).has_value();
}

}  // namespace

CliResult<std::vector<nostr::Event>> query_checked(const client::SornClient& client,
                                                   const std::vector<json::Value>& filters,
                                                   Signature signature, UnreadableReply unreadable,
                                                   OtherJson other_json) {
  // The reply as sent: every element meets this check, not a looser one on the way.
  std::string reply = SORN_TRY(client.query_raw(filters));
  if (other_json == OtherJson::NoEvents && is_other_json(reply)) return std::vector<nostr::Event>{};
  auto events = client::passing_events(std::move(reply), client::EventCheck(filters, signature));
  if (!events) {
    if (!unreadable) return std::vector<nostr::Event>{};
    return unexpected(CliError::other(std::string(*unreadable) + events.error().message));
  }
  return std::move(*events);
}

CliResult<std::optional<nostr::Event>> query_newest(const client::SornClient& client, json::Value filter,
                                                    Signature signature, UnreadableReply unreadable) {
  std::vector<json::Value> filters{std::move(filter)};
  auto list = client::EventList::parse(SORN_TRY(client.query_raw(filters)));
  if (!list) {
    if (!unreadable) return std::optional<nostr::Event>{};
    return unexpected(CliError::other(std::string(*unreadable) + list.error().message));
  }
  // Only the pick is copied out of the reply.
  return client::newest_passing(*list, client::EventCheck(filters, signature));
}

CliResult<std::optional<nostr::Event>> newest_checked_event(
    std::string reply, const json::Value& filter, Signature signature,
    const std::function<bool(const nostr::EventRef&)>& keep) {
  constexpr std::string_view kPrefix = "failed to parse relay response: ";
  auto doc = json::Doc::parse(std::move(reply), /*valid_utf8=*/true);
  if (!doc) return unexpected(CliError::other(std::string(kPrefix) + doc.error().message));
  const json::View root = doc->root();
  if (!root.is_array()) return unexpected(CliError::other(std::string(kPrefix) + "expected an array"));
  const client::EventCheck check({filter}, signature);
  std::optional<nostr::EventRef> best;
  for (const json::View v : root.elements()) {
    auto ev = nostr::event_ref_from_json(v);
    if (!ev) return unexpected(CliError::other(std::string(kPrefix) + ev.error()));
    // One that could not replace the best so far needs no check: the pick is the same.
    if (best && !client::is_newer(ev->created_at, ev->id, best->created_at, best->id)) continue;
    if ((!keep || keep(*ev)) && check.passes(*ev)) best = *ev;
  }
  if (!best) return std::optional<nostr::Event>{};
  return std::optional<nostr::Event>{nostr::to_event(*best)};
}

std::int64_t successor_time(const std::optional<nostr::Event>& stored, std::int64_t now) {
  return stored ? supersede_time(stored->created_at, now) : now;
}

std::vector<nostr::Event> checked(std::vector<nostr::Event> events, const std::vector<json::Value>& filters,
                                  Signature signature) {
  const client::EventCheck check(filters, signature);
  std::erase_if(events, [&](const nostr::Event& ev) { return !check.passes(ev); });
  return events;
}

}  // namespace sorn::cli::commands
