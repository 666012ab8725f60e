// The context reply of an assignment comes from the relay: whatever it holds, reading it, looking at its
// events where they stand, checking them and replaying them must end in a value or the one context error;
// a record copied out of the reply must hold what the view of it held, and every applied head must name an
// assignee of the state's keys in lower case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cli/commands/issues/internal.h"
#include "client/replies.h"

using namespace sorn::cli::commands::issues;
namespace json = sorn::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Replies reach the reader with their UTF-8 checked, as the client hands them over.
  const std::string text =
      sorn::client::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto page = read_context_page(text);
  if (!page) {
    if (page.error().message.rfind("parse issue assignment context: ", 0) != 0) std::abort();
    return 0;
  }
  const std::string issue(64, 'e'), author(64, 'a'), owner(64, 'b'), caller(64, 'c');
  const std::vector<json::Value> filters = {json::Value::object()
                                                .set("#e", json::Value(json::Array{json::Value(issue)}))
                                                .set("kinds", json::Value(json::Array{json::Value(1)}))};
  const sorn::client::EventCheck check(filters, sorn::client::Signature::Verified);
  const std::vector<std::string> counted = {author, owner, caller};
  std::vector<AssignmentEvent> events;
  for (const json::View v : page->doc.root().elements()) {
    const auto ev = read_context_event(v);
    if (!ev) continue;
    AssignmentEvent rec = to_record(*ev);
    if (rec.id != ev->id || rec.pubkey != ev->pubkey || rec.kind != ev->kind ||
        rec.created_at != ev->created_at || rec.tags.size() != ev->tags.size() ||
        rec.content != ev->content || rec.sig != ev->sig)
      std::abort();
    (void)moves_head_of(*ev, caller, counted);
    (void)passes_check(*ev, check);
    events.push_back(std::move(rec));
  }
  const auto parsed = parse_assignment_context(text);
  if (!parsed || parsed->size() != events.size()) std::abort();
  const auto state = reduce_assignment_operations(issue, author, owner, events);
  for (const auto& k : state.assigned) {
    if (!state.heads.count(k)) std::abort();
  }
  for (const auto& [k, id] : state.heads) {
    for (char c : k + id) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
  }
  (void)assignment_note_time(events, caller, 1000);
  return 0;
}
