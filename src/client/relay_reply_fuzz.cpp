// Relay replies are outside input: every reader of them must take any bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/blob.h"
#include "client/replies.h"
#include "client/retry.h"
#include "client/write_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  // Bytes as they arrive, not necessarily UTF-8.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)client::lossy_utf8(text);
  (void)client::bounded_relay_text(text);
  (void)client::parse_retry_hint_text(text);
  (void)client::relay_error_message(text);
  (void)client::relay_error_message(client::whole_chars(text), true);
  (void)client::parse_blob_descriptor(text);
  // lossy_utf8 runs first, so the text parsed with valid_utf8 true is valid.
  if (auto page = json::Doc::parse(client::lossy_utf8(text), /*valid_utf8=*/true)) {
    json::View last;
    // The last element, as paging takes it; an empty array leaves a default View.
    for (const json::View e : page->root().elements()) last = e;
    json::Value filter = json::Value::object();
    // Both paging steps run: take a cursor, then set it into a fresh filter.
    if (auto cursor = client::query_page_cursor(last)) client::set_page_cursor(filter, *cursor);
  }
  return 0;
}
