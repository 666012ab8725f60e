// The reading of an assignment context reply: an array of events, each with the five members the log needs.
// The reply is read once as every query reply is (cli/commands/query_reply.h); an element that does not
// read as such an event counts as absent, as any event the replay cannot check does.
#include <string>
#include <vector>

#include "cli/commands/issues/internal.h"
#include "cli/commands/query_reply.h"
#include "client/replies.h"
#include "util/json_doc.h"

namespace sorn::cli::commands::issues {

namespace {

constexpr ReplyErrors kReplyErrors{"parse issue assignment context: ",
                                   "parse issue assignment context: expected an array of events"};

// The record of one element; none when it is not an event with the five members (of repeated members the
// last, as JSON.parse reads them).
std::optional<AssignmentEvent> read_event(json::View v) {
  if (!v.is_object()) return std::nullopt;
  const json::View id = v.find("id"), pubkey = v.find("pubkey"), kind = v.find("kind"),
                   created_at = v.find("created_at"), tags = v.find("tags");
  // Numbers by their value, as JSON.parse reads them: 1765001000.0 is the integer 1765001000.
  const auto kind_value = json::integer_value(kind), created_value = json::integer_value(created_at);
  if (!id.is_string() || !pubkey.is_string() || !kind_value || *kind_value < 0 || *kind_value > 0xFFFF ||
      !created_value || *created_value < 0 || !tags.is_array())
    return std::nullopt;
  AssignmentEvent ev;
  ev.id = id.as_string();
  ev.pubkey = pubkey.as_string();
  ev.kind = static_cast<std::uint16_t>(*kind_value);
  ev.created_at = static_cast<std::uint64_t>(*created_value);
  // Read for the check of the event, not required: an event without them fails the check.
  if (const json::View content = v.find("content"); content.is_string()) ev.content = content.as_string();
  if (const json::View sig = v.find("sig"); sig.is_string()) ev.sig = sig.as_string();
  ev.tags.reserve(tags.size());
  for (const json::View t : tags.elements()) {
    if (!t.is_array()) return std::nullopt;
    std::vector<std::string> tag;
    tag.reserve(t.size());
    for (const json::View e : t.elements()) {
      if (!e.is_string()) return std::nullopt;
      tag.emplace_back(e.as_string());
    }
    ev.tags.push_back(std::move(tag));
  }
  return ev;
}

}  // namespace

CliResult<ContextPage> read_context_page(std::string reply) {
  const json::Doc doc = SORN_TRY(read_events_array(std::move(reply), kReplyErrors));
  ContextPage page;
  page.elements = doc.root().size();
  page.events.reserve(page.elements);
  json::View last;
  for (const json::View v : doc.root().elements()) {
    if (auto ev = read_event(v)) page.events.push_back(std::move(*ev));
    last = v;
  }
  if (last) {
    if (auto cursor = client::query_page_cursor(last)) page.last = std::move(*cursor);
  }
  return page;
}

CliResult<std::vector<AssignmentEvent>> parse_assignment_context(std::string reply) {
  return std::move(SORN_TRY(read_context_page(std::move(reply))).events);
}

}  // namespace sorn::cli::commands::issues
