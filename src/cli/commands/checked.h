// Events a command picks to stand for something or acts on, read through the one check of
// client/event_check.h: the event answers the filters sent, its id is the hash of its own fields and, where
// the command trusts its author, its signature verifies. Any other element of the reply counts as absent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "client/event_check.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::client {
class SornClient;
}  // namespace sorn::client

namespace sorn::cli::commands {

using client::Signature;

inline constexpr std::string_view kQueryParseError = "failed to parse query response: ";

// What a reply that is no JSON array of values means to the command: the other error "<prefix><reason>",
// or (no prefix) an answer without events.
using UnreadableReply = std::optional<std::string_view>;
// Whether a reply that is JSON but no array is read as an answer without events (some lookups say "not
// found" for it) or as unreadable.
enum class OtherJson { Unreadable, NoEvents };

// The events of the relay's answer to the filters that pass the check, in reply order. A query error passes
// through unchanged.
CliResult<std::vector<nostr::Event>> query_checked(const client::SornClient& client,
                                                   const std::vector<json::Value>& filters,
                                                   Signature signature,
                                                   UnreadableReply unreadable = kQueryParseError,
                                                   OtherJson other_json = OtherJson::Unreadable);
// The newest of them (client::is_newer), or none.
CliResult<std::optional<nostr::Event>> query_newest(const client::SornClient& client, json::Value filter,
                                                    Signature signature,
                                                    UnreadableReply unreadable = kQueryParseError);
// The newest event (client::is_newer) of a reply that must hold only NIP-01 events, read and refused as
// parse_events (replies.h) reads them, among those that pass the check and `keep`. The events are checked
// where they stand in the reply; only the one picked is copied out of it.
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
