// Relay replies are outside input: every reader the commands print them with must take any bytes without
// crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/common.h"
#include "cli/commands/replies.h"
#include "client/replies.h"
#include "client/sorn_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // An even input length sets the earlier-attempt flag and an odd one clears it, so both duplicate
  // paths of accepted_reply are reached.
  auto reply = client::SubmitReply::of(std::string(text), size % 2 == 0, "00");
  (void)cli::commands::normalize_write_response(reply.read);
  (void)cli::commands::create_response_text(reply, "link", "sorn://x");
  (void)cli::commands::extract_relay_response_field(reply.read, "workflow_id");
  // accepted_reply can rewrite the reading (accepted, id), so the rewritten state is printed
  // again.
  if (cli::commands::accepted_reply(reply)) (void)cli::commands::normalize_write_response(reply.read);
  (void)cli::commands::parse_events(sorn::client::lossy_utf8(text));
  // The per-event readers see only the elements of an input that parses as a JSON array.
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
