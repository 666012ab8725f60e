// Relay replies and user documents the agents and workflows families read: a target's profile (auth tag
// extraction), trigger inputs, and definition and run events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/agents/internal.h"
#include "cli/commands/workflows/internal.h"
#include "client/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli::commands;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)workflows::trigger_content(text);
  auto parsed = sorn::json::parse(text);
  if (parsed) {
    (void)agents::extract_auth(*parsed, "target", std::string(64, 'a'));
    if (parsed->is_array()) {
      for (const auto& ev : parsed->as_array())
        (void)agents::extract_auth(ev, "target", std::string(64, 'a'));
    }
  }
  if (auto doc = sorn::json::Doc::parse(sorn::client::lossy_utf8(text), /*valid_utf8=*/true)) {
    std::string out;
    sorn::json::Out sink([&](std::string_view piece) { out.append(piece); });
    workflows::write_workflow_row(sink, doc->root());
    workflows::write_run_row(sink, doc->root());
    sink.flush();
  }
  return 0;
}
