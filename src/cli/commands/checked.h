// Events a command picks to stand for something or acts on, read through the one check of
// client/event_check.h: the event answers the filters sent, its id is the hash of its own fields and, where
// the command trusts its author, its signature verifies. Any other element of the reply counts as absent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/query_reply.h"
#include "cli/error.h"
#include "client/event_check.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::client {
class SornClient;
}  // namespace sorn::client

namespace sorn::cli::commands {

using client::Signature;

inline constexpr std::string_view kQueryParseError = kQueryReplyErrors.prefix;

// The events of the relay's answer to the filters that pass the check, in reply order; an element that
// does not read as an event counts as absent. A query error passes through unchanged; a reply that is not
// a JSON array is the other error "<prefix><reason>", never an answer without events.
CliResult<std::vector<nostr::Event>> query_checked(const client::SornClient& client,
                                                   const std::vector<json::Value>& filters,
                                                   Signature signature,
                                                   std::string_view prefix = kQueryParseError);
// The newest of them (client::is_newer), or none.
CliResult<std::optional<nostr::Event>> query_newest(const client::SornClient& client, json::Value filter,
                                                    Signature signature,
                                                    std::string_view prefix = kQueryParseError);
// The newest event (client::is_newer) of a reply read as typed_events (query_reply.h) reads it, among the
// elements that read as NIP-01 events and pass the check and `keep`; any other element counts as absent. A
// reply that is not a JSON array is "failed to parse relay response: {}". The events are checked where
// they stand in the reply; only the one picked is copied out of it.
CliResult<std::optional<nostr::Event>> newest_checked_event(
    std::string reply, const json::Value& filter, Signature signature,
    const std::function<bool(const nostr::EventRef&)>& keep = {});

// The creation time of a write that replaces the stored version: max(now, stored + 1), or now when none is
// stored. A relay keeps the newer of two versions, at equal times the smaller id: dated at `now`, a second
// write within the same second as the first, or after a version dated ahead of the clock, would be lost.
std::int64_t successor_time(const std::optional<nostr::Event>& stored, std::int64_t now);

// The check applied to events already read (a reply whose readers name their own errors).
std::vector<nostr::Event> checked(std::vector<nostr::Event> events, const std::vector<json::Value>& filters,
                                  Signature signature);

}  // namespace sorn::cli::commands
