#include "cli/commands/checked.h"

#include <string>
#include <utility>

#include "cli/commands/common.h"
#include "client/sorn_client.h"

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
  auto events = SORN_TRY(query_checked(client, {std::move(filter)}, signature, unreadable));
  return client::newest_event(std::move(events));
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
