// Relay replies are outside input: every reader of them must take any bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/client/replies.h"
#include "cli/client/sorn_client.h"

// Fuzzer entry point: the same bytes reach each reply reader and every result is discarded, so
// only a crash or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  // A view over the input without a copy; it may be empty or hold invalid UTF-8.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)cli::lossy_utf8(text);
  (void)cli::parse_retry_hint_text(text);
  (void)cli::normalize_write_response(text);
  (void)cli::create_response_text(text, "link", "sorn://x");
  (void)cli::extract_relay_message_field(text);
  (void)cli::extract_relay_response_field(text, "workflow_id");
  (void)cli::parse_events(text);
  (void)cli::parse_blob_descriptor(text);
  // The per-event readers take JSON values, so they run only when the bytes parse as an array.
  if (auto v = json::parse(text); v && v->is_array()) {
    const auto& events = v->as_array();
    (void)cli::normalize_events(events);
    for (const auto& e : events) {
      (void)cli::extract_d_tag(e);
      (void)cli::extract_p_tags(e);
    }
    // The cursor is read from the page's last event, hence the non-empty check.
    if (!events.empty()) {
      json::Value filter = json::Value::object();
      (void)cli::advance_query_cursor(filter, events);
    }
  }
  return 0;
}
