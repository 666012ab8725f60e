// The reading of an assignment context reply: an array of events, each with the five members the log needs.
// The reply is read once as every query reply is (cli/commands/query_reply.h) and its elements are looked at
// where they stand; an element that does not read as such an event counts as absent, as any event the
// replay cannot check does.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/issues/internal.h"
#include "cli/commands/query_reply.h"
#include "client/replies.h"
#include "nostr/event.h"
#include "util/text.h"

namespace sorn::cli::commands::issues {

namespace {

constexpr ReplyErrors kReplyErrors{"parse issue assignment context: ",
                                   "parse issue assignment context: expected an array of events"};

}  // namespace

std::optional<ContextEvent> read_context_event(json::View v) {
  if (!v.is_object()) return std::nullopt;
  const json::View id = v.find("id"), pubkey = v.find("pubkey"), kind = v.find("kind"),
                   created_at = v.find("created_at"), tags = v.find("tags");
  // Numbers by their value, as JSON.parse reads them: 1765001000.0 is the integer 1765001000.
  const auto kind_value = json::integer_value(kind), created_value = json::integer_value(created_at);
  if (!id.is_string() || !pubkey.is_string() || !kind_value || *kind_value < 0 || *kind_value > 0xFFFF ||
      !created_value || *created_value < 0 || !tags.is_array())
    return std::nullopt;
  for (const json::View t : tags.elements()) {
    if (!t.is_array()) return std::nullopt;
    for (const json::View e : t.elements()) {
      if (!e.is_string()) return std::nullopt;
    }
  }
  ContextEvent ev;
  ev.id = id.as_string();
  ev.pubkey = pubkey.as_string();
  ev.kind = static_cast<std::uint16_t>(*kind_value);
  ev.created_at = static_cast<std::uint64_t>(*created_value);
  ev.tags = tags;
  if (const json::View content = v.find("content"); content.is_string()) ev.content = content.as_string();
  if (const json::View sig = v.find("sig"); sig.is_string()) ev.sig = sig.as_string();
  return ev;
}

AssignmentEvent to_record(const ContextEvent& ev) {
  AssignmentEvent rec;
  rec.id = ev.id;
  rec.pubkey = ev.pubkey;
  rec.kind = ev.kind;
  rec.created_at = ev.created_at;
  rec.tags = nostr::copy_tags(ev.tags);
  rec.content = ev.content;
  rec.sig = ev.sig;
  return rec;
}

CliResult<ContextPage> read_context_page(std::string reply) {
  ContextPage page{SORN_TRY(read_events_array(std::move(reply), kReplyErrors)), 0, std::nullopt};
  const json::View root = page.doc.root();
  page.elements = root.size();
  json::View last;
  for (const json::View v : root.elements()) last = v;
  if (last) page.last = client::query_page_cursor(last);
  return page;
}

CliResult<std::vector<AssignmentEvent>> parse_assignment_context(std::string reply) {
  const ContextPage page = SORN_TRY(read_context_page(std::move(reply)));
  std::vector<AssignmentEvent> events;
  for (const json::View v : page.doc.root().elements()) {
    if (const auto ev = read_context_event(v)) events.push_back(to_record(*ev));
  }
  return events;
}

bool passes_check(const ContextEvent& ev, const client::EventCheck& check) {
  // A time past the signed range is no NIP-01 event.
  if (ev.created_at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  nostr::EventRef ref;
  ref.id = ev.id;
  ref.pubkey = ev.pubkey;
  ref.created_at = static_cast<std::int64_t>(ev.created_at);
  ref.kind = ev.kind;
  ref.tags = ev.tags;
  ref.content = ev.content;
  ref.sig = ev.sig;
  return check.passes(ref);
}

bool moves_head_of(const ContextEvent& ev, std::string_view caller, const std::vector<std::string>& counted) {
  if (ev.kind != 1 ||
      std::find(counted.begin(), counted.end(), text::ascii_lower(ev.pubkey)) == counted.end())
    return false;
  for (const json::View t : ev.tags.elements()) {
    if (t.size() >= 2 && t.at(0).as_string() == "p" && text::ascii_lower(t.at(1).as_string()) == caller)
      return true;
  }
  return false;
}

}  // namespace sorn::cli::commands::issues
