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

namespace sorn::cli::commands::issues {

inline constexpr std::size_t kMaxAssignees = 50;
inline constexpr std::uint32_t kLogLimit = 500;

// One event of the context reply: the five members the log needs, each required, none repeated.
struct AssignmentEvent {
  std::string id;
  std::string pubkey;
  std::uint16_t kind = 0;
  std::uint64_t created_at = 0;
  std::vector<std::vector<std::string>> tags;
  // Not among the five: kept when they are strings, for the check of the event.
  std::string content;
  std::string sig;
};

// The reply to the context query: a JSON array, else other error "parse issue assignment context: <reason>";
// its elements that are events with the five members (of repeated members the last), in reply order. Any
// other element counts as absent.
CliResult<std::vector<AssignmentEvent>> parse_assignment_context(std::string reply);
// The same for a page of the log: its records, and what the paging reads of the relay's own elements.
struct ContextPage {
  std::vector<AssignmentEvent> events;
  std::size_t elements = 0;                // as received
  std::optional<client::PageCursor> last;  // of the last element, when it gives one
};
CliResult<ContextPage> read_context_page(std::string reply);

// The records that answer the filters sent, whose id is the hash of their own fields and whose signature
// verifies, in reply order: the root names the issue's author, trusted operations move heads and the
// caller's own notes date the next one, so a record altered or made up on the way must count as absent.
std::vector<AssignmentEvent> checked_context(std::vector<AssignmentEvent> events,
                                             const std::vector<json::Value>& filters);
// The same for one record and a check already made of the filters.
bool passes_check(const AssignmentEvent& ev, const client::EventCheck& check);
// Whether a record can move the caller's head: a kind 1 note by one of the counted keys (lower case) with a
// "p" tag naming the caller (lower case) in any letter case.
bool moves_head_of(const AssignmentEvent& ev, std::string_view caller,
                   const std::vector<std::string>& counted);

// The assignment notes on an issue by the given keys (the issue's author, the repository owner and the
// caller: the only ones whose notes can move the caller's head) that name the caller (lower-case key) in
// any letter case, every page of them as checked_context takes them, newest first, read as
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
