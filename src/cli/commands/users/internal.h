// Pieces of the users family shared by its files, its tests and its fuzz target: the readers of profile
// and record events, the row shapes, and the owner verification of an agent's profile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/common.h"
#include "cli/commands/users/users.h"
#include "util/json.h"

namespace sorn::cli::commands::users {

inline constexpr std::size_t kMaxPubkeys = 200;
inline constexpr int kNameSearchLimit = 100;

// Sets key on an object: replaces the value of the first member of that name in place (dropping any
// later duplicates), or appends the member.
void set_member(json::Value& object, std::string_view key, json::Value value);
void erase_member(json::Value& object, std::string_view key);

// The event's content parsed as a JSON object, one member per key (the last value of a repeated key,
// at the place of its first occurrence); an empty object for anything else.
json::Value profile_content(const json::Value& event);

// The events of a reply that must be a JSON array; otherwise "<prefix><reason>" (other error).
CliResult<std::vector<json::Value>> event_array(std::string_view reply, std::string_view prefix);

// Rows of the lookup by public keys: each event's content that parses as JSON; an object gets "pubkey".
std::vector<json::Value> pubkey_rows(const std::vector<json::Value>& events);

// Rows of the name search: profiles whose display_name, or else name, contains the name (ASCII letters
// compared without case). The verification members a profile may claim for itself are dropped: only the
// owner lookup computes them.
std::vector<json::Value> name_search_profiles(const std::vector<json::Value>& events, std::string_view name);

// One agent named in an owner's records: the record's d value as written, and the key it names (lower-
// case hex) when it is a public key.
struct AgentKey {
  std::string written;
  std::optional<std::string> hex;
  const std::string& row_key() const { return hex ? *hex : written; }
};

// Agents named exactly `name` (ASCII case-insensitive) in the owner's kind 30177 records, one per key,
// sorted by key. Only records whose id and signature verify count, and of one record (d value) only its
// newest version.
std::vector<AgentKey> owned_agent_keys_from_events(const std::vector<json::Value>& records,
                                                   std::string_view owner_hex, std::string_view name);

// One full row per agent: its verified profile's content (or {}), pubkey, verification, owned_by_me, and
// owner_pubkey for verified agents. Only a kind 0 event of the agent whose id and signature verify counts
// as its profile (the newest of them).
std::vector<json::Value> owner_scoped_profiles(const std::vector<json::Value>& profiles,
                                               const std::vector<AgentKey>& agents,
                                               std::string_view owner_hex,
                                               std::string_view effective_owner_hex);

// The verdict on a profile already known to be the agent's own signed kind 0 event.
std::string owner_verification(const json::Value& profile, std::string_view owner_hex);
bool auth_conditions_apply(const json::Value& tag, const json::Value& profile);

// display_name (else name, else null), pubkey (else null), and the verification members when present.
json::Value compact_row(const json::Value& full);

// The subject of a presence event: the first ["p", key] tag, else its author, else "".
std::string presence_subject(const json::Value& event);
json::Value presence_row(const json::Value& event);

// Handlers.
CliResult<void> cmd_get_users(const client::SornClient& client, const GetArgs& a, OutputFormat format);
CliResult<void> cmd_set_profile(const client::SornClient& client, const SetProfileArgs& a);
CliResult<void> cmd_get_presence(const client::SornClient& client, const PresenceArgs& a);
CliResult<void> cmd_set_presence(const client::SornClient& client, const SetPresenceArgs& a);
CliResult<void> cmd_set_status(const client::SornClient& client, const SetStatusArgs& a);

// The profile content set-profile publishes: the stored content with only the given fields replaced.
json::Value merged_profile(const json::Value& stored_content, const SetProfileArgs& a);

}  // namespace sorn::cli::commands::users
