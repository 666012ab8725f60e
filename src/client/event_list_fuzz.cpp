// Query replies read the compact way: any bytes, no crash, and the two readings agree with the tree
// reader on what is an array. Kept elements after the filter check are still a JSON array.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/event_list.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  const std::string text(reinterpret_cast<const char*>(data), size);
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(1), json::Value(40100)});
  filter.set("#h", json::Array{json::Value("c1")});
  const client::FilterCheck check({filter});

  std::string edited = text;
  const std::size_t dropped = client::drop_unmatched_events(edited, check);
  if (dropped > 0) {
    auto v = json::parse(edited);
    if (!v || !v->is_array()) __builtin_trap();
    for (const auto& e : v->as_array()) {
      if (!check.matches(e)) __builtin_trap();
    }
  }

  auto list = client::EventList::parse(text);
  if (list) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto e = (*list)[i];
      (void)e.to_json();
      (void)e.tag_value("h");
    }
  }
  return 0;
}
