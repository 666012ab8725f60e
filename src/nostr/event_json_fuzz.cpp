// Reading events from arbitrary JSON text: the strict reader, then event_from_json. An event that
// reads must write back to JSON that reads to the same event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nostr/event.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = sorn::json::parse(text);
  if (!value) return 0;
  auto ev = sorn::nostr::event_from_json(*value);
  if (!ev) return 0;
  (void)sorn::nostr::verify_event(*ev);
  const std::string again = sorn::json::dump(sorn::nostr::to_json(*ev), sorn::json::KeyOrder::Insertion);
  auto reparsed = sorn::json::parse(again);
  if (!reparsed) std::abort();
  auto ev2 = sorn::nostr::event_from_json(*reparsed);
  if (!ev2 || ev2->id != ev->id || ev2->pubkey != ev->pubkey || ev2->created_at != ev->created_at ||
      ev2->kind != ev->kind || ev2->tags != ev->tags || ev2->content != ev->content || ev2->sig != ev->sig) {
    std::abort();
  }
  return 0;
}
