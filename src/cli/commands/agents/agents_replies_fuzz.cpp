// Relay replies and user documents the agents and workflows families read: a target's profile (auth tag
// extraction), trigger inputs, and definition and run events.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/agents/internal.h"
#include "cli/commands/workflows/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli::commands;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)workflows::trigger_content(text);
  auto parsed = sorn::json::parse(text);
  if (parsed) {
    (void)agents::extract_auth(*parsed, "target", std::string(64, 'a'));
    (void)sorn::json::dump(workflows::workflow_row(*parsed));
    (void)sorn::json::dump(workflows::run_row(*parsed));
    if (parsed->is_array()) {
      for (const auto& ev : parsed->as_array())
        (void)agents::extract_auth(ev, "target", std::string(64, 'a'));
    }
  }
  return 0;
}
