// Relay replies are outside input: every reader the commands print them with must take any bytes without
// crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/replies.h"
#include "client/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)cli::commands::normalize_write_response(text);
  (void)cli::commands::own_duplicate_as_accepted(text, "00");
  (void)cli::commands::create_response_text(text, "link", "sorn://x");
  (void)cli::commands::extract_relay_response_field(text, "workflow_id");
  (void)cli::commands::parse_events(sorn::client::lossy_utf8(text));
  if (auto v = json::parse(text); v && v->is_array()) {
    const auto& events = v->as_array();
    (void)cli::commands::normalize_events(events);
    for (const auto& e : events) {
      (void)cli::commands::extract_d_tag(e);
      (void)cli::commands::extract_p_tags(e);
    }
  }
  return 0;
}
