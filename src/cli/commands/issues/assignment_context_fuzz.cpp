// The context reply of an assignment comes from the relay: whatever it holds, reading it strictly and
// replaying it must end in a value or the one context error, the one-pass reading must agree with the
// strict tree reader, and every applied head must name an assignee of the state's keys in lower case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/commands/issues/internal.h"

using namespace sorn::cli::commands::issues;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto events = parse_assignment_context(text);
  const auto tree = parse_assignment_context_tree(text);
  if (events.has_value() != tree.has_value()) std::abort();
  if (events) {
    if (events->size() != tree->size()) std::abort();
    for (std::size_t i = 0; i < events->size(); ++i) {
      const auto &a = (*events)[i], &b = (*tree)[i];
      if (a.id != b.id || a.pubkey != b.pubkey || a.kind != b.kind || a.created_at != b.created_at ||
          a.tags != b.tags || a.content != b.content || a.sig != b.sig)
        std::abort();
    }
  }
  if (!events) {
    if (events.error().message.rfind("parse issue assignment context: ", 0) != 0) std::abort();
    return 0;
  }
  const std::string issue(64, 'e');
  const auto state = reduce_assignment_operations(issue, std::string(64, 'a'), std::string(64, 'b'), *events);
  for (const auto& k : state.assigned) {
    if (!state.heads.count(k)) std::abort();
  }
  for (const auto& [k, id] : state.heads) {
    for (char c : k + id) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
  }
  (void)assignment_note_time(*events, std::string(64, 'c'), 1000);
  return 0;
}
