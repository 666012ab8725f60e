// Who a message notifies: explicit --mention keys, nostr:npub references and "@name" mentions resolved
// against the profiles of the channel's members; the member check; and the name lookup of message search.
//
// Channels may have tens of thousands of members: members and labels live in hash sets and maps, each
// author is asked for once, and profile queries go out in batches of at most kProfileBatch authors.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/error.h"
#include "client/event_check.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::client {
class SornClient;
}  // namespace sorn::client

namespace sorn::cli::commands::messages {

inline constexpr std::size_t kMaxMessageMentions = 50;
inline constexpr std::size_t kProfileBatch = 1000;

// A public key as 64 hex digits (either case), an npub, or "nostr:" and an npub, on the curve;
// gives 64 lower-case hex digits.
std::optional<std::string> parse_pubkey(std::string_view text);

// The --mention values (each trimmed, then parsed), lower-case hex, each once, at most 50. Usage errors
// "invalid --mention pubkey: <value as typed>", "too many --mention values (max 50)".
CliResult<std::vector<std::string>> normalize_explicit_mentions(const std::vector<std::string>& values);

// One filter to the relay; the events of the reply that pass the check of client/event_check.h (they
// answer the filter, their ids hold and, when asked, their signatures verify), or nothing when the request
// failed or the reply is not a JSON array.
std::optional<std::vector<json::Value>> fetch_events(const client::SornClient& client, json::Value filter,
                                                     client::Signature signature);

struct Members {
  std::vector<std::string> keys;            // in tag order, duplicates kept
  std::unordered_set<std::string> key_set;  // the same keys, for the member check
};

// The member keys of one member-list event: "p" tags holding a key on the curve, lower-cased.
std::vector<std::string> parse_member_pubkeys(const json::Value& event);
// The channel's member list: only a kind 39002 event whose "d" tag is the channel (canonical form)
// counts; of several, the newest. Other error "could not load channel membership for mention preflight".
CliResult<Members> fetch_member_pubkeys(const client::SornClient& client, std::string_view channel_text);

// Names of the members' profiles: the lower-cased label -> the keys that carry it (each key once, in
// the order the relay listed the profiles), and the labels as written.
struct NameIndex {
  std::unordered_map<std::string, std::vector<std::string>> by_label;
  std::vector<std::string> known;
};
// One profile per author (the newest by created_at, ties the smallest id), only authors in members,
// only kind 0. The label is display_name when present at all, otherwise name; a non-string or empty
// label makes the profile unusable.
NameIndex index_member_profiles(const std::vector<json::Value>& events,
                                const std::unordered_set<std::string>& members);

struct ContentMentions {
  Members members;                    // empty when the text needed no member list
  std::vector<std::string> resolved;  // keys of the "@" names, in the names' order
};
// code_free_text: the message with code regions blanked out. Loads members (and, when the text holds
// "@", their profiles) only when needed.
CliResult<ContentMentions> resolve_content_mentions(const client::SornClient& client,
                                                    std::string_view channel_text,
                                                    std::string_view code_free_text, bool explicit_identity);

// Usage errors "mention '@<name>' does not match a current channel member; retry with --mention
// <pubkey>" and "mention '@<name>' is ambiguous; candidates: <keys>. Retry with --mention <pubkey>",
// unless allow_unresolved.
CliResult<std::vector<std::string>> resolve_names_to_pubkeys(const std::vector<std::string>& names,
                                                             const NameIndex& index, bool allow_unresolved);

// Explicit, then URI, then resolved keys, each once; usage error "too many unique message mentions
// (max 50)".
CliResult<std::vector<std::string>> merge_message_mentions(const std::vector<std::string>& explicit_keys,
                                                           const std::vector<std::string>& uri_keys,
                                                           const std::vector<std::string>& resolved);

// The mentioned keys that are not members, in mentioned order.
std::vector<std::string> missing_members(const std::vector<std::string>& mentioned, const Members& members);
// The usage error that lists them with the command that adds them (a compact JSON object).
CliError missing_members_error(std::string_view channel_text, const std::vector<std::string>& missing);

// The values of the event's "p" tags, in tag order.
std::vector<std::string> event_mention_pubkeys(const nostr::Event& ev);

// Profiles whose display_name (or else name) equals the wanted name, ASCII case-insensitively: one match
// per key (its newest profile), sorted by key.
struct ProfileMatch {
  std::string pubkey;
  std::string label;
};
std::vector<ProfileMatch> match_profiles_by_name(const std::vector<json::Value>& events,
                                                 std::string_view name);

}  // namespace sorn::cli::commands::messages
