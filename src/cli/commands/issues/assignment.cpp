// `issues assign` and `issues unassign`: one kind 1 note per operation, appended to the issue's log after
// reading the issue root and the log, so that the note is dated after the caller's earlier notes and a
// self operation names the caller's current head as its prior.
#include <algorithm>
#include <limits>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/issues/internal.h"
#include "cli/commands/paging.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/event_check.h"
#include "client/sorn_client.h"
#include "sdk/builders/git_assignment.h"
#include "util/hex.h"
#include "util/json.h"
#include "util/text.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace sorn::cli::commands::issues {

namespace {

constexpr std::uint16_t kIssueKind = 1621;
constexpr std::size_t kMaxLabelChars = 128;

struct Operation {
  std::string id;
  std::vector<std::string> assignees;
  bool assigns = false;
  std::optional<std::string> prior;
};

void apply(AssignmentState& s, const Operation& op) {
  for (const auto& k : op.assignees) {
    if (op.assigns) {
      s.assigned.insert(k);
    } else {
      s.assigned.erase(k);
    }
    s.heads[k] = op.id;
  }
}

json::Value one_value(const std::string& v) { return json::Value(json::Array{json::Value(v)}); }

// The issue's assignment notes, of any author.
json::Value log_filter(std::string_view issue) {
  return json::Value::object()
      .set("#e", one_value(std::string(issue)))
      .set("#t", json::Value(json::Array{json::Value("assignment"), json::Value("unassignment")}))
      .set("kinds", json::Value(json::Array{json::Value(1)}))
      .set("limit", json::Value(kLogLimit));
}

}  // namespace

CliResult<std::vector<AssignmentEvent>> read_assignment_log(const client::SornClient& client,
                                                            std::string_view issue,
                                                            const std::vector<std::string>& keys,
                                                            std::string_view caller) {
  json::Array authors;
  for (const auto& k : keys) {
    if (std::none_of(authors.begin(), authors.end(),
                     [&](const json::Value& v) { return v.as_string() == k; }))
      authors.emplace_back(k);
  }
  json::Value filter = log_filter(issue).set("authors", json::Value(std::move(authors)));
  const client::EventCheck check({filter}, client::Signature::Verified);
  std::vector<AssignmentEvent> log;
  std::size_t read = 0;
  // Older pages until one is short, each note that can move the caller's head through the check and only
  // those kept; the cursor is the relay's own last event of a full page.
  auto read_page = [&](std::string reply, client::SeenIds& seen) -> CliResult<client::PageFacts> {
    auto page = SORN_TRY(read_context_page(std::move(reply)));
    read += page.elements;
    for (const json::View v : page.doc.root().elements()) {
      const auto ev = read_context_event(v);
      if (!ev) continue;
      seen.add(ev->id);
      if (moves_head_of(*ev, caller, keys) && passes_check(*ev, check)) log.push_back(to_record(*ev));
    }
    client::PageFacts facts;
    facts.full = page.elements >= kLogLimit;
    if (facts.full) facts.next = std::move(page.last);
    return facts;
  };
  const auto end = SORN_TRY(client::read_pages(
      std::move(filter), client::kPagesMax, [&](const json::Value& f) { return query_page(client, f); },
      read_page));
  if (end == client::PagesEnd::Incomplete)
    note_incomplete_read("assignment operation", read, "the prior this operation names may be out of date");
  return log;
}

AssignmentState reduce_assignment_operations(std::string_view issue_id, std::string_view issue_author,
                                             std::string_view repo_owner,
                                             const std::vector<AssignmentEvent>& events) {
  const std::string author = text::ascii_lower(issue_author), owner = text::ascii_lower(repo_owner);
  std::vector<const AssignmentEvent*> order;
  for (const auto& ev : events) order.push_back(&ev);
  std::stable_sort(order.begin(), order.end(), [](const AssignmentEvent* a, const AssignmentEvent* b) {
    if (a->created_at != b->created_at) return a->created_at < b->created_at;
    return a->id < b->id;
  });

  std::vector<Operation> trusted, self_plain, self_prior;
  for (const AssignmentEvent* ev : order) {
    bool names_issue = false, assignment = false, unassignment = false;
    std::vector<std::string> keys;
    std::size_t prior_tags = 0;
    const std::vector<std::string>* prior_tag = nullptr;
    for (const auto& t : ev->tags) {
      if (t.empty()) continue;
      if (t[0] == "prior") {
        ++prior_tags;
        prior_tag = &t;
      }
      if (t.size() < 2) continue;
      if (t[0] == "e" && t[1] == issue_id) names_issue = true;
      if (t[0] == "t" && t[1] == "assignment") assignment = true;
      if (t[0] == "t" && t[1] == "unassignment") unassignment = true;
      if (t[0] == "p" && !t[1].empty()) keys.push_back(text::ascii_lower(t[1]));
    }
    if (!names_issue || assignment == unassignment) continue;
    const std::string signer = text::ascii_lower(ev->pubkey);
    const bool is_trusted = signer == author || signer == owner;
    const bool is_self = keys.size() == 1 && keys[0] == signer;
    if (!is_trusted && !is_self) continue;
    Operation op{text::ascii_lower(ev->id), std::move(keys), assignment, std::nullopt};
    if (is_trusted) {
      trusted.push_back(std::move(op));
    } else if (prior_tags == 0) {
      self_plain.push_back(std::move(op));
    } else if (prior_tags == 1 && prior_tag->size() >= 2 && hex::is_hex((*prior_tag)[1], 64)) {
      op.prior = text::ascii_lower((*prior_tag)[1]);
      self_prior.push_back(std::move(op));
    }
  }

  AssignmentState state;
  for (const auto& op : self_plain) apply(state, op);
  for (const auto& op : trusted) apply(state, op);
  for (const auto& op : self_prior) {
    const auto head = state.heads.find(op.assignees.front());
    if (head != state.heads.end() && head->second == *op.prior) apply(state, op);
  }
  return state;
}

CliResult<std::string> assignment_note_label(const std::vector<std::string>& assignees,
                                             const std::optional<std::string>& label) {
  if (label) {
    const std::string_view t = unicode::trim(*label);
    const std::size_t n = utf8::count_chars(t);
    if (n < 1 || n > kMaxLabelChars)
      return unexpected(CliError::usage("--label must be between 1 and 128 characters"));
    return std::string(t);
  }
  std::vector<std::string> shorts;
  for (const auto& a : assignees) shorts.push_back(std::string(a.substr(0, 8)) + "\u2026");
  for (std::size_t n = 0; n <= shorts.size(); ++n) {
    const std::size_t kept = shorts.size() - n;
    std::string text;
    for (std::size_t i = 0; i < kept; ++i) text += (i ? ", " : "") + shorts[i];
    if (n > 0) {
      const std::string suffix = std::to_string(n) + " other" + (n == 1 ? "" : "s");
      text = kept > 0 ? text + ", and " + suffix : suffix;
    }
    if (!text.empty() && utf8::count_chars(text) <= kMaxLabelChars) return text;
  }
  return unexpected(CliError::usage("Unable to generate an assignee label between 1 and 128 characters"));
}

std::string assignment_note_content(AssignmentOp op, std::string_view label) {
  return op == AssignmentOp::Assign ? "Assigned this issue to " + std::string(label)
                                    : "Unassigned " + std::string(label) + " from this issue";
}

std::uint64_t assignment_note_time(const std::vector<AssignmentEvent>& events, std::string_view own,
                                   std::uint64_t now) {
  std::uint64_t after = 1;
  for (const auto& ev : events) {
    if (ev.kind != 1 || text::ascii_lower(ev.pubkey) != own) continue;
    const std::uint64_t next =
        ev.created_at == std::numeric_limits<std::uint64_t>::max() ? ev.created_at : ev.created_at + 1;
    after = std::max(after, next);
  }
  return std::max(after, now);
}

CliResult<void> cmd_assign(const client::SornClient& client, const AssignmentArgs& a, AssignmentOp op) {
  const std::string issue = SORN_TRY(canonical_hex64(a.issue));
  const std::string owner = SORN_TRY(canonical_hex64(a.repo_owner));
  SORN_TRY(validate_repo_id(a.repo_id));
  // One key typed twice (in either case) is one assignee; the label shows the first spelling.
  std::vector<std::string> keys, typed;
  for (const auto& k : a.assignee) {
    auto key = SORN_TRY(canonical_hex64(k));
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    typed.push_back(k);
  }
  const std::string label = SORN_TRY(assignment_note_label(typed, a.label));
  // Counted as given, before the relay is read.
  if (a.assignee.empty() || a.assignee.size() > kMaxAssignees) {
    return unexpected(CliError::usage("between 1 and 50 assignees are required"));
  }
  const std::string content = assignment_note_content(op, label);
  const std::string& own = client.public_key_hex();
  const bool only_self = keys.size() == 1 && keys[0] == own;
  const bool self_op = only_self && owner != own;

  // One read: the issue root (it names the issue's author), the caller's newest note on the issue (for the
  // note's time) and, for a self operation, the newest page of the log. The log is not narrowed by "#p":
  // a relay matches tag values byte for byte, and an operation may name the caller in any letter case.
  std::vector<json::Value> filters = {
      json::Value::object()
          .set("ids", one_value(issue))
          .set("kinds", json::Value(json::Array{json::Value(kIssueKind)}))
          .set("limit", json::Value(1)),
      json::Value::object()
          .set("#e", one_value(issue))
          .set("authors", one_value(own))
          .set("kinds", json::Value(json::Array{json::Value(1)}))
          .set("limit", json::Value(1)),
  };
  if (self_op) filters.push_back(log_filter(issue));
  ContextPage context = SORN_TRY(read_context_page(SORN_TRY(client.query_raw(filters))));
  // Only events that answer the filters, whose ids are their own and whose signatures verify, are acted on:
  // the root names the issue's author, the log moves heads, the caller's newest note dates this one. Each
  // is checked only where it can change the outcome: a signature costs more than the rest of the reading.
  // The events are looked at where they stand in the reply, and only those acted on are copied out of it.
  const client::EventCheck check(filters, client::Signature::Verified);
  // A full page of the log may hide older operations (anyone can add to the log). The page is counted by
  // the relay's elements, whatever they read as, less the one root its filter asks for: counting the
  // caller's newest note as well can only lead to the full read, never skip it.
  bool has_root = false;
  std::string root_author;
  {  // The root is a view into the reply, used only here: the reply may be let go below.
    std::optional<ContextEvent> root;
    for (const json::View v : context.doc.root().elements()) {
      const auto ev = read_context_event(v);
      if (!ev || ev->kind != kIssueKind || ev->id != issue) continue;
      has_root = true;
      if (passes_check(*ev, check)) {
        root = ev;
        break;
      }
    }
    if (!root) return unexpected(CliError::other("issue root was not returned by the relay"));
    const std::string coordinate = "30617:" + owner + ":" + a.repo_id;
    bool same_repo = false;
    for (const json::View t : root->tags.elements()) {
      if (t.size() >= 2 && t.at(0).as_string() == "a" && t.at(1).as_string() == coordinate) same_repo = true;
    }
    if (!same_repo) return unexpected(CliError::other("issue root does not match the requested repository"));
    root_author = text::ascii_lower(root->pubkey);
  }
  const bool log_full = self_op && context.elements - (has_root ? 1 : 0) >= kLogLimit;
  // Every reader's replay would ignore this note: say so instead of writing it.
  if (!only_self && own != owner && own != root_author) {
    return unexpected(CliError::usage(
        "only the issue author or the repository owner may assign or unassign others; anyone else may "
        "name only themselves (sole --assignee = your own pubkey)"));
  }

  // The caller's newest genuine note on the issue, newest first until one passes (of equal times the first
  // in the reply).
  std::vector<std::pair<std::uint64_t, std::uint32_t>> mine;  // created_at, the element's place in the reply
  for (const json::View v : context.doc.root().elements()) {
    const auto ev = read_context_event(v);
    if (ev && ev->kind == 1 && text::ascii_lower(ev->pubkey) == own)
      mine.emplace_back(ev->created_at, v.index());
  }
  std::stable_sort(mine.begin(), mine.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<AssignmentEvent> newest_mine;
  for (const auto& [created_at, place] : mine) {
    // The element read as an event when it was listed; read again here, it is checked all the same.
    const auto ev = read_context_event(context.doc.view_at(place));
    if (!ev || !passes_check(*ev, check)) continue;
    newest_mine.push_back(to_record(*ev));
    break;
  }
  const std::uint64_t at = assignment_note_time(
      newest_mine, own, static_cast<std::uint64_t>(std::max<std::int64_t>(unix_now(), 0)));
  std::optional<std::string> prior;
  if (self_op) {
    // Only the notes of the issue's author, the owner and the caller that name the caller can move the
    // caller's head. After a full page, the log is read whole from those three keys, so that no number of
    // notes by others can push them out of the reading. The root's author is known only now: the page is
    // looked at again, wherever the root stood in it.
    const std::vector<std::string> counted = {root_author, owner, own};
    std::vector<AssignmentEvent> log;
    if (log_full) {
      // Nothing more is taken from the first reply: it is let go, so that only one reply is held at a time.
      context = ContextPage{};
      log = SORN_TRY(read_assignment_log(client, issue, counted, own));
    } else {
      for (const json::View v : context.doc.root().elements()) {
        const auto ev = read_context_event(v);
        if (ev && moves_head_of(*ev, own, counted) && passes_check(*ev, check)) log.push_back(to_record(*ev));
      }
    }
    const auto state = reduce_assignment_operations(issue, root_author, owner, log);
    if (auto h = state.heads.find(own); h != state.heads.end()) prior = h->second;
  }
  const sdk::GitRepoCoord repo{owner, a.repo_id};
  const auto kind = op == AssignmentOp::Assign ? sdk::GitAssigneeOperation::Assignment
                                               : sdk::GitAssigneeOperation::Unassignment;
  auto built = sdk::build_git_issue_assignee_operation(repo, issue, keys, content, kind, prior);
  if (!built) return unexpected(sdk_err(built.error()));
  const auto when =
      static_cast<std::int64_t>(std::min<std::uint64_t>(at, std::numeric_limits<std::int64_t>::max()));
  auto signed_ev = SORN_TRY(client.sign_event_at(*built, when));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  SORN_TRY(accepted_reply(reply));
  print_reply_as_received(reply);
  return {};
}

}  // namespace sorn::cli::commands::issues
