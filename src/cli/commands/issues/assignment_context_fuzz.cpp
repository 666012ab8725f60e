// The context reply of an assignment comes from the relay: whatever it holds, reading it and replaying it
// must end in a value or the one context error, and every applied head must name an assignee of the
// state's keys in lower case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/commands/issues/internal.h"
#include "client/replies.h"

using namespace sorn::cli::commands::issues;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Replies reach the reader with their UTF-8 checked, as the client hands them over.
  const std::string text =
      sorn::client::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto events = parse_assignment_context(text);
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
