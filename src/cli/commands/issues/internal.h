// The issue-assignment log: reading the context reply, replaying the log, the note's label and time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/issues/issues.h"
#include "cli/error.h"
#include "client/event_check.h"
#include "client/paging.h"
#include "util/json.h"
#include "util/json_doc.h"

namespace sorn::cli::commands::issues {

inline constexpr std::size_t kMaxAssignees = 50;
inline constexpr std::uint32_t kLogLimit = 500;

// One event of the log, kept: the five members the log needs, and the two the check reads.
struct AssignmentEvent {
  std::string id;
  std::string pubkey;
  std::uint16_t kind = 0;
  std::uint64_t created_at = 0;
  std::vector<std::vector<std::string>> tags;
  std::string content;
  std::string sig;
};

// An element of a context reply that is an event with the five members (each required; of repeated members
// the last, as JSON.parse reads them), read where it stands in the reply: nothing is copied, so a reply of
// any number of events costs no more than its reading, and only the few events acted on are kept.
struct ContextEvent {
  std::string_view id, pubkey;
  std::uint16_t kind = 0;
  std::uint64_t created_at = 0;
  json::View tags;  // an array of arrays of strings
  // Not among the five: read for the check when they are strings, else empty (a missing signature never
  // verifies; a missing content is hashed as the empty one).
  std::string_view content, sig;
};
// The event of one element; none when the element is not one (it counts as absent).
std::optional<ContextEvent> read_context_event(json::View v);
AssignmentEvent to_record(const ContextEvent& ev);

// A page of the context: the reply read once (a JSON array, else other error "parse issue assignment
// context: <reason>"), looked at element by element with read_context_event while the page lives, and what
// the paging reads of the relay's own elements.
struct ContextPage {
  json::Doc doc;
  std::size_t elements = 0;                // as received
  std::optional<client::PageCursor> last;  // of the last element, when it gives one
};
CliResult<ContextPage> read_context_page(std::string reply);
// The records of every element that reads as an event, in reply order.
CliResult<std::vector<AssignmentEvent>> parse_assignment_context(std::string reply);

// Whether the event answers the filters of the check, its id is the hash of its own fields and its
// signature verifies: the root names the issue's author, trusted operations move heads and the caller's own
// notes date the next one, so an event altered or made up on the way must count as absent.
bool passes_check(const ContextEvent& ev, const client::EventCheck& check);
// Whether an event can move the caller's head: a kind 1 note by one of the counted keys (lower case) with a
// "p" tag naming the caller (lower case) in any letter case.
bool moves_head_of(const ContextEvent& ev, std::string_view caller, const std::vector<std::string>& counted);

// The assignment notes on an issue by the given keys (the issue's author, the repository owner and the
// caller: the only ones whose notes can move the caller's head) that name the caller (lower-case key) in
// any letter case, every page of them that passes_check takes, kept as records, newest first, read as
// client/paging.h pages (a note on standard error when the relay stops early). Notes by anyone else are
// not asked for, so no number of them can push these out of the reading.
CliResult<std::vector<AssignmentEvent>> read_assignment_log(const client::SornClient& client,
                                                            std::string_view issue,
                                                            const std::vector<std::string>& keys,
                                                            std::string_view caller);

struct AssignmentState {
  std::set<std::string> assigned;            // lower-case keys
  std::map<std::string, std::string> heads;  // key -> id of the last applied operation naming it
};

// Replays the kind 1 events of a log: operations by the issue author or the repository owner are trusted;
// anyone else may only name themselves, alone. Self operations without a prior go first, then trusted
// ones, then self operations whose prior is the key's head at their turn. Never fails.
AssignmentState reduce_assignment_operations(std::string_view issue_id, std::string_view issue_author,
                                             std::string_view repo_owner,
                                             const std::vector<AssignmentEvent>& events);

// The note's assignee label: the trimmed --label (1-128 characters), or short forms of the keys
// ("abcdef01…") joined with ", ", the last ones folded into ", and N others" to fit 128 characters.
CliResult<std::string> assignment_note_label(const std::vector<std::string>& assignees,
                                             const std::optional<std::string>& label);
// "Assigned this issue to <label>" or "Unassigned <label> from this issue".
std::string assignment_note_content(AssignmentOp op, std::string_view label);

// The note's time: later than every note of the caller on the issue, and not before the clock.
std::uint64_t assignment_note_time(const std::vector<AssignmentEvent>& events, std::string_view own,
                                   std::uint64_t now);

CliResult<void> cmd_create_issue(const client::SornClient& client, const CreateArgs& a);
CliResult<void> cmd_get_issue(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_list_issues(const client::SornClient& client, const ListArgs& a);
CliResult<void> cmd_issue_status(const client::SornClient& client, const StatusArgs& a);
CliResult<void> cmd_assign(const client::SornClient& client, const AssignmentArgs& a, AssignmentOp op);

}  // namespace sorn::cli::commands::issues
