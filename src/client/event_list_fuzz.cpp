// Query replies read as compact records, and the filter check on a reply's elements: any bytes, no crash.
// The records come from the one reading of a reply, so a reply is a list exactly when that reading finds
// an array, and each of its elements is a record or counted as skipped. A record written back as JSON
// reads again, and answers the filter as its own fields say it does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/event_list.h"
#include "util/json.h"
#include "util/json_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  const std::string text(reinterpret_cast<const char*>(data), size);
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(1), json::Value(40100)});
  filter.set("#h", json::Array{json::Value("c1")});
  const client::FilterCheck check({filter});

  auto doc = json::Doc::parse(text, /*valid_utf8=*/false, json::Reading::Reply);
  const bool array = doc && doc->root().is_array();
  if (array) {
    for (const json::View e : doc->root().elements()) (void)check.matches(e);
  }

  auto list = client::EventList::parse(text);
  if (list.has_value() != array) __builtin_trap();
  if (!list) return 0;
  if (list->size() + list->skipped() != doc->root().size()) __builtin_trap();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto e = (*list)[i];
    (void)e.tag_value("h");
    client::FilterCheck::Facts facts;
    facts.id = e.id;
    facts.pubkey = e.pubkey;
    facts.kind = e.kind;
    for (std::size_t t = 0; t < e.tag_count(); ++t) {
      const auto tag = e.tag(t);
      if (tag.size() >= 2) facts.tags.emplace_back(tag.name(), tag.value());
    }
    auto again = json::Doc::parse("[" + json::dump(e.to_json()) + "]", false, json::Reading::Reply);
    if (!again) __builtin_trap();
    if (check.matches(again->root().at(0)) != check.matches(facts)) __builtin_trap();
  }
  return 0;
}
