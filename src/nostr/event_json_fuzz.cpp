// Reading events from arbitrary JSON text: the strict reader, then event_from_json. An event that
// reads must write back to JSON that reads to the same event. Read where it stands in a json::Doc, the
// same text gives the same event or the same error, and its id is hashed to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nostr/crypto.h"
#include "nostr/event.h"
#include "util/json.h"
#include "util/json_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = sorn::json::parse(text);
  if (!value) return 0;
  auto ev = sorn::nostr::event_from_json(*value);
  auto doc = sorn::json::Doc::parse(std::string(text));
  if (!doc) std::abort();
  auto ref = sorn::nostr::event_ref_from_json(doc->root());
  if (ev.has_value() != ref.has_value()) std::abort();
  if (!ev) {
    if (ev.error() != ref.error()) std::abort();
    return 0;
  }
  if (sorn::nostr::to_event(*ref).tags != ev->tags ||
      sorn::nostr::id_hash(*ref) != sorn::crypto::sha256(sorn::nostr::serialize_for_id(
                                        ev->pubkey, ev->created_at, ev->kind, ev->tags, ev->content)) ||
      sorn::nostr::verify_event(*ref) != sorn::nostr::verify_event(*ev)) {
    std::abort();
  }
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
