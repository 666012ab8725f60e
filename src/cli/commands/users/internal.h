// Pieces of the users family shared by its files, its tests and its fuzz target: the readers of profile
// and record events, the row shapes, and the owner verification of an agent's profile.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/common.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/users/users.h"
#include "client/event_check.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::cli::commands::users {

inline constexpr std::size_t kMaxPubkeys = 200;
inline constexpr int kNameSearchLimit = 100;

// Sets key on an object: replaces the value of the first member of that name in place (dropping any
// later duplicates), or appends the member.
void set_member(json::Value& object, std::string_view key, json::Value value);
void erase_member(json::Value& object, std::string_view key);

// A profile's content as a JSON object, one member per key (the last value of a repeated key, at the place
// of its first occurrence; an empty object for anything else), and the keys whose value holds a value
// nested past the depth bound, which the reading left out (a null stands in its place): what a row cannot
// print and a write cannot carry back unchanged.
struct ProfileContent {
  json::Value members = json::Value::object();
  std::vector<std::string> too_deep;
  bool holds_deep(std::string_view key) const;
};
ProfileContent profile_content(const json::Value& event);

// How the users commands name a reply they cannot read.
inline constexpr ReplyErrors kReplyErrors{"failed to parse response: ",
                                          "failed to parse response: invalid type: expected a sequence"};

// The elements of a reply that must be a JSON array (otherwise kReplyErrors), read for their events
// (read_events_array: each element as JSON.parse reads it, with what a NIP-01 field uses), for picking the
// events of each agent.
CliResult<std::vector<json::Value>> event_array(std::string reply);

// The rows of the lookup by public keys, one JSON array: each event's content that parses as JSON; an
// object gets "pubkey". The verification members a profile may claim for itself (verification,
// owned_by_me, owner_pubkey) are dropped: only the owner lookup computes them. A row that would write a
// value nested past the depth bound (which the reading left out) is left out; their number is returned.
std::size_t write_pubkey_rows(json::Out& out, const ReplyEvents& events, OutputFormat format);

// The rows of the name search, one JSON array: profiles whose display_name, or else name, contains the
// name (ASCII letters compared without case), the claimed verification members dropped as above. Rows
// are left out and counted as above.
std::size_t write_name_search_rows(json::Out& out, const ReplyEvents& events, std::string_view name,
                                   OutputFormat format);

// One agent named in an owner's records: the record's d value as written, and the key it names (lower-
// case hex) when it is a public key.
struct AgentKey {
  std::string written;
  std::optional<std::string> hex;
  const std::string& row_key() const { return hex ? *hex : written; }
};

// The owner's kind 30177 records read so far, as the newest checked version of each (one d value).
class OwnedAgentRecords {
 public:
  explicit OwnedAgentRecords(std::string_view owner_hex);
  // Takes a record when it is the owner's, its id and signature verify, and it is newer than what is held.
  void add(json::View record);
  // Agents named exactly `name` (ASCII case-insensitive), one per key, sorted by key.
  std::vector<AgentKey> named(std::string_view name) const;

 private:
  client::EventCheck check_;
  std::map<std::string, nostr::Event> current_;
};

// Agents named exactly `name` (ASCII case-insensitive) in the owner's kind 30177 records, one per key,
// sorted by key.
std::vector<AgentKey> owned_agent_keys_from_events(const std::vector<json::View>& records,
                                                   std::string_view owner_hex, std::string_view name);

// One full row per agent: its verified profile's content (or {}), pubkey, verification, owned_by_me, and
// owner_pubkey for verified agents. Only a kind 0 event of the agent whose id and signature verify counts
// as its profile (the newest of them). A row that would show (in `format`) a value of the content that
// the reading left out, nested past the depth bound, is left out and counted in *left_out.
std::vector<json::Value> owner_scoped_profiles(const std::vector<json::Value>& profiles,
                                               const std::vector<AgentKey>& agents,
                                               std::string_view owner_hex,
                                               std::string_view effective_owner_hex,
                                               OutputFormat format = OutputFormat::Json,
                                               std::size_t* left_out = nullptr);

// The verdict on a profile already known to be the agent's own signed kind 0 event.
std::string owner_verification(const json::Value& profile, std::string_view owner_hex);
bool auth_conditions_apply(const json::Value& tag, const json::Value& profile);

// display_name (else name, else null), pubkey (else null), and the verification members when present.
json::Value compact_row(const json::Value& full);

// The subject of a presence event: the first ["p", key] tag, else its author, else absent ("").
json::View presence_subject(json::View event);
// {"pubkey","status","updated_at"} of one presence event.
void write_presence_row(json::Out& out, json::View event);

// Handlers.
CliResult<void> cmd_get_users(const client::SornClient& client, const GetArgs& a, OutputFormat format);
CliResult<void> cmd_set_profile(const client::SornClient& client, const SetProfileArgs& a);
CliResult<void> cmd_get_presence(const client::SornClient& client, const PresenceArgs& a);
CliResult<void> cmd_set_presence(const client::SornClient& client, const SetPresenceArgs& a);
CliResult<void> cmd_set_status(const client::SornClient& client, const SetStatusArgs& a);

// The profile content set-profile publishes: the stored content with only the given fields replaced.
json::Value merged_profile(const json::Value& stored_content, const SetProfileArgs& a);

}  // namespace sorn::cli::commands::users
