// Replies held to the pick-and-act check: any bytes, no crash, and every event that passes answers the
// filter and carries the id of its own fields; a verified one reads back through the tree reader; the
// newest picked where the events stand is the newest of the copied ones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/event_check.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  const std::string text(reinterpret_cast<const char*>(data), size);
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(1), json::Value(40100)});
  filter.set("#h", json::Array{json::Value("c1")});
  for (const auto signature : {client::Signature::Unchecked, client::Signature::Verified}) {
    const client::EventCheck check({filter}, signature);
    auto events = client::passing_events(text, check);
    if (!events) continue;
    // The pick made in place is the pick made over the copied events.
    auto list = client::EventList::parse(text);
    if (!list) __builtin_trap();
    const auto in_place = client::newest_passing(*list, check);
    const auto copied = client::newest_event(*events);
    if (in_place.has_value() != copied.has_value() || (in_place && in_place->id != copied->id))
      __builtin_trap();
    for (const auto& ev : *events) {
      if (ev.kind != 1 && ev.kind != 40100) __builtin_trap();
      if (!nostr::has_valid_id(ev)) __builtin_trap();
      if (!check.passes(ev)) __builtin_trap();
      if (signature == client::Signature::Unchecked) continue;
      // A verified event is a complete NIP-01 event: its JSON form reads back as the same event.
      if (!nostr::verify_event(ev)) __builtin_trap();
      auto back = nostr::event_from_json(nostr::to_json(ev));
      if (!back || back->id != ev.id || !check.passes(*back)) __builtin_trap();
    }
  }
  return 0;
}
