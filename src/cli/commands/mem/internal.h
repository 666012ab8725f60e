// Pieces of the mem family shared by its files and its tests: who a command acts for, the head of a
// slug, the write path, and the patch checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/commands/mem/mem.h"
#include "cli/commands/query_reply.h"
#include "cli/error.h"
#include "client/event_check.h"
#include "client/event_list.h"
#include "core/engram.h"
#include "nostr/event.h"
#include "nostr/keys.h"
#include "nostr/nip44.h"
#include "util/json_doc.h"
#include "util/unified_diff.h"

namespace sorn::client {
struct SubmitReply;
}  // namespace sorn::client

namespace sorn::cli::commands::mem {

namespace engram = core::engram;

// Limits of what the family reads.
inline constexpr std::size_t kStdinValueLimit = engram::kMaxPlaintextBytes;  // 65,535: 65,536 is refused
inline constexpr std::size_t kStdinPatchLimit = 65536;
inline constexpr std::size_t kPatchFileLimit = std::size_t{8} << 20;
inline constexpr std::uint32_t kListMax = 5000;  // records a listing asks for at once
inline constexpr std::uint32_t kHeadQueryLimit = 16;

inline constexpr std::string_view kDuplicateConflict =
    "relay reported event as duplicate / dominated by a newer head";

// The parties of a command: the author of the records, the owner named in their "p" tag, and the other
// side of the conversation key. The key is derived once here and used for every record of the command.
struct Reader {
  nostr::PublicKey agent;
  nostr::PublicKey owner;
  nostr::PublicKey peer;
  nip44::ConversationKey key;
};

struct Head {
  nostr::Event event;
  engram::Body body;
};

// The owner for a write (or an agent-side read): --owner, else the configured attestation's owner.
CliResult<nostr::PublicKey> resolve_owner(const client::SornClient& client,
                                          const std::optional<std::string>& owner);
// Agent side without --agent, owner side with it.
CliResult<Reader> resolve_reader(const client::SornClient& client, const std::optional<std::string>& owner,
                                 const std::optional<std::string>& agent);
// The agent side of a write: the identity is the agent.
CliResult<Reader> writer_for(const client::SornClient& client, const std::optional<std::string>& owner);

// A record of a reply where it stands: what the newest order reads, and the event object.
struct Candidate {
  std::int64_t created_at = 0;
  std::string_view id;
  json::View event;
};
// How the mem commands name a reply they cannot read.
inline constexpr ReplyErrors kReplyErrors{"relay returned invalid JSON: ", "relay response is not an array"};

// A query reply read once, and its elements that are events and pass the check, left where they stand;
// elements that read as no event are skipped.
struct ReadableEvents {
  json::Doc doc;
  std::vector<Candidate> events;
};
CliResult<ReadableEvents> readable_events(std::string reply, const client::EventCheck& check);

// The newest record among the events that verify (id, signature) and decrypt as this reader's record.
std::optional<Head> choose_head(std::vector<nostr::Event> events, const Reader& r);
// The same over records left in their reply, whose ids have been checked against their fields: only the
// records it decrypts are copied out of the reply.
std::optional<Head> choose_head_in_reply(std::vector<Candidate> events, const Reader& r);

CliResult<std::optional<Head>> fetch_head(const client::SornClient& client, const Reader& r,
                                          std::string_view slug);
struct Value {
  nostr::Event event;
  std::string text;
};
CliResult<Value> fetch_value(const client::SornClient& client, const Reader& r, std::string_view slug);

// The heads of a listing, gathered a reply at a time: per address only the newest valid record is kept
// (as a row, or as nothing for core and tombstones), so memory stays that of one reply whatever the
// number of replies.
// The filter of all records of the reader: the agent's, addressed to the owner.
json::Value records_filter(const Reader& r);

class ListingHeads {
 public:
  // Only records the listing query asks for (records_filter) count; see client/event_check.h.
  explicit ListingHeads(const Reader& r);
  void add(const TypedEvents& reply);
  void add(std::vector<nostr::Event> events);
  // Without core and tombstones, sorted by slug.
  std::vector<engram::Listing> rows() const;

 private:
  void add_group(const std::string& d, std::vector<nostr::Event> group);
  struct Best {
    std::int64_t created_at = 0;
    std::string id;
    std::optional<engram::Listing> row;
  };
  const Reader& r_;
  client::EventCheck check_;
  std::unordered_map<std::string, Best> best_;
};

// One listing reply, its elements that read as events left where they stand and the others counted;
// "relay returned invalid JSON: …" or "relay response is not an array" as readable_events says.
CliResult<TypedEvents> parse_listing_reply(std::string reply);

std::vector<engram::Listing> listing_rows(std::vector<nostr::Event> events, const Reader& r);
std::string listing_json(const std::vector<engram::Listing>& rows);
std::string listing_lines(const std::vector<engram::Listing>& rows);

// Reads the relay's reply to a record: an accepted duplicate that our own earlier attempt does not
// explain is a conflict; a refusal is "relay rejected event: ...".
CliResult<void> read_engram_reply(client::SubmitReply& reply);

std::string sha256_hex(std::string_view bytes);
// A memory's value as text, as it is printed and hashed: an unpaired surrogate (a value another client
// wrote with one) as U+FFFD, as a JavaScript client writes it out.
std::string value_text(std::string_view value);
std::uint64_t now_secs();

// What the one-file check counts: lines (line feed and a carriage return before it dropped) that begin
// with "--- ".
std::size_t count_file_headers(std::string_view patch);

// Each hunk's preimage must stand exactly at its declared lines of the unpatched value; the text of the
// first failure otherwise.
std::optional<std::string> verify_hunks_at_declared_position(std::string_view value,
                                                             const unified_diff::Patch& patch);

struct PatchOutcome {
  std::string value;
  std::string sha256;
};
// Steps of `mem patch` from the one-file check to the emptiness check, on a value already fetched.
CliResult<PatchOutcome> patch_value(std::string_view slug, std::string_view value,
                                    std::string_view patch_text, bool allow_empty);

CliResult<void> cmd_ls(const client::SornClient& client, const LsArgs& a);
CliResult<void> cmd_get(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_hash(const client::SornClient& client, const HashArgs& a);
CliResult<void> cmd_set(const client::SornClient& client, const SetArgs& a);
CliResult<void> cmd_patch(const client::SornClient& client, const PatchArgs& a);
CliResult<void> cmd_rm(const client::SornClient& client, const RmArgs& a);

}  // namespace sorn::cli::commands::mem
