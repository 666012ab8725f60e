// Pieces of the notes family shared by its files and its tests: slugs, coordinates, the note events,
// snapshots and their output, and the relay lookups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/notes/notes.h"
#include "cli/commands/query_reply.h"
#include "cli/error.h"
#include "nostr/coordinate.h"
#include "nostr/event.h"
#include "nostr/keys.h"
#include "sdk/unsigned_event.h"
#include "util/json.h"

namespace sorn::cli::commands::notes {

inline constexpr std::uint16_t kNoteKind = 30023;
inline constexpr std::size_t kMaxSlugBytes = 80;
inline constexpr std::size_t kStdinBodyLimit = 1048576;
inline constexpr std::uint32_t kMaxLimit = 200;
inline constexpr std::string_view kDuplicateConflict =
    "relay reported event as duplicate / dominated by a newer head";

// Records.
CliResult<std::string> parse_slug(std::string_view text);
CliResult<nostr::Coordinate> parse_naddr(std::string_view text);
nostr::Coordinate coord_for(const nostr::PublicKey& author, std::string_view slug);
std::uint64_t now_secs();

struct NoteSnapshot {
  std::string id;      // 64 lower-case hex
  std::string pubkey;  // 64 lower-case hex
  std::string slug;
  std::string title;
  std::optional<std::string> summary;
  std::vector<std::string> tags;
  std::optional<std::uint64_t> published_at;
  std::uint64_t updated_at = 0;
  std::string content;

  static CliResult<NoteSnapshot> from_event(const nostr::Event& ev);
};

// Carries omitted values from the current note; the caller dates the event.
CliResult<sdk::UnsignedEvent> build_set_event(const std::optional<NoteSnapshot>& current,
                                              std::string_view slug, const std::optional<std::string>& title,
                                              const std::optional<std::string>& summary,
                                              const std::optional<std::vector<std::string>>& topics,
                                              std::string body, std::uint64_t now);
sdk::UnsignedEvent build_rm_event(const nostr::Coordinate& coord);

// The output record, keys in field order; an identifier that no naddr can carry is an error.
CliResult<json::Value> note_output(const NoteSnapshot& s);
CliResult<std::string> snapshot_json(const NoteSnapshot& s);                       // pretty, with "\n"
void sort_snapshots_newest_first(std::vector<NoteSnapshot>& list);
std::string format_note_candidates(std::vector<NoteSnapshot> list);

// Lists: the notes (events of a reply checked as NIP-01 events) that have an output record, each with its
// snapshot without the content (the content is taken from the reply when the note is printed). The others
// are skipped and counted by cause: no d tag, or a d tag over 255 bytes that no naddr can carry; and the
// elements of the reply that read as no event at all (VerifiedEvents::unreadable) are added by the caller.
struct ReadableNote {
  json::View event;
  NoteSnapshot snapshot;  // content left empty
};
struct Readable {
  std::vector<ReadableNote> notes;
  std::size_t unreadable = 0, no_d = 0, long_d = 0;
  std::size_t skipped() const { return unreadable + no_d + long_d; }
};
Readable readable_notes(const std::vector<json::View>& events);
// The one line on standard error a listing ends with when it skipped notes: "skipped <n> unreadable
// note(s): " and the cause, or each cause with its count; empty when none was skipped.
std::string skipped_line(const Readable& r);
// The whole snapshot of a readable note, content included.
NoteSnapshot full_snapshot(const ReadableNote& note);
void sort_newest_first(std::vector<ReadableNote>& list);
// Of several versions of one address (author and slug), the newest; ties to the smallest id. Reply order
// kept otherwise. The events were checked as NIP-01 events.
std::vector<json::View> newest_per_address(const std::vector<json::View>& events);

// Lookups. The events of a query reply that read as NIP-01 events, answer the filter and whose id and
// signature verify: a forged or altered event is not a note of its author. An element that reads as no
// event is absent from a lookup and counted for a listing (unreadable).
struct VerifiedEvents {
  json::Doc doc;
  std::vector<json::View> events;
  std::size_t unreadable = 0;
};
CliResult<VerifiedEvents> query_events(const client::SornClient& client, json::Value filter);
CliResult<std::optional<nostr::Event>> fetch_by_coord(const client::SornClient& client,
                                                      const nostr::Coordinate& c);
CliResult<std::string> resolve_author(const client::SornClient& client, std::string_view author);
// True when a display name search hit matches: display_name when present, else name, ASCII case folded.
bool profile_matches(const nostr::Event& profile, std::string_view wanted);
CliResult<void> validate_get_args(bool naddr, bool name, bool author, bool latest);

CliResult<void> cmd_set(const client::SornClient& client, const SetArgs& a);
CliResult<void> cmd_get(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_ls(const client::SornClient& client, const LsArgs& a);
CliResult<void> cmd_rm(const client::SornClient& client, const RmArgs& a);

}  // namespace sorn::cli::commands::notes
