// The event-list printer of the read commands against the reading it replaced (json::parse into a
// json::Value tree, a stable sort, normalize_events or the compact objects, json::dump), on any bytes as
// the client hands them over: the same text for every order and both formats. JSON of another kind than
// an array is refused; what only a reply's reading takes (an unpaired surrogate escape, an element nested
// too deep) is printed without a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/query_reply.h"
#include "client/replies.h"
#include "util/json.h"

namespace {

using sorn::json::Value;

// ---- the reference: the tree-based reading, kept here as the oracle ----

std::vector<Value> events_or_empty(std::string_view reply) {
  auto parsed = sorn::json::parse(reply);
  if (!parsed || !parsed->is_array()) return {};
  return std::move(parsed->as_array());
}

const Value* field(const Value& ev, std::string_view k) { return ev.is_object() ? ev.find(k) : nullptr; }

Value string_or_empty(const Value* v) { return v && v->is_string() ? Value(v->as_string()) : Value(""); }

// A number by its value, as JSON.parse reads it; 0 for anything else and below 1.
std::uint64_t whole_or_zero(const Value* v) {
  const auto i = v ? sorn::json::integer_value(*v) : std::nullopt;
  return i && *i > 0 ? static_cast<std::uint64_t>(*i) : 0;
}

Value uint_or_zero(const Value* v) { return Value(static_cast<unsigned long long>(whole_or_zero(v))); }

std::uint64_t created_at(const Value& ev) { return whole_or_zero(field(ev, "created_at")); }

std::string reference(std::string_view reply, sorn::cli::commands::EventOrder order,
                      sorn::cli::OutputFormat format) {
  using sorn::cli::commands::EventOrder;
  auto events = events_or_empty(reply);
  if (order != EventOrder::AsReceived) {
    const bool newest_first = order == EventOrder::NewestFirst;
    std::stable_sort(events.begin(), events.end(), [newest_first](const Value& a, const Value& b) {
      return newest_first ? created_at(a) > created_at(b) : created_at(a) < created_at(b);
    });
  }
  sorn::json::Array out;
  for (const auto& ev : events) {
    Value o = Value::object();
    o.set("content", string_or_empty(field(ev, "content")));
    o.set("created_at", uint_or_zero(field(ev, "created_at")));
    o.set("id", string_or_empty(field(ev, "id")));
    if (format == sorn::cli::OutputFormat::Json) {
      o.set("kind", uint_or_zero(field(ev, "kind")));
      o.set("pubkey", string_or_empty(field(ev, "pubkey")));
      const Value* tags = field(ev, "tags");
      o.set("tags", tags ? *tags : Value::array());
    }
    out.push_back(std::move(o));
  }
  return sorn::json::dump(Value(std::move(out)), sorn::json::KeyOrder::Sorted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli;
  using commands::EventOrder;
  // The client hands replies over with invalid UTF-8 replaced.
  const std::string reply =
      sorn::client::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto value = sorn::json::parse(reply);
  const auto events = commands::ReplyEvents::read(reply);
  if (value && !value->is_array()) {
    if (events) std::abort();
    return 0;
  }
  if (value && !events) std::abort();
  if (!events) return 0;
  for (const auto order : {EventOrder::AsReceived, EventOrder::OldestFirst, EventOrder::NewestFirst}) {
    for (const auto format : {OutputFormat::Json, OutputFormat::Compact}) {
      std::string text;
      sorn::json::Out out([&](std::string_view piece) { text.append(piece); }, 64);
      commands::write_event_list(out, *events, order, format);
      out.flush();
      if (value && text != reference(reply, order, format)) std::abort();
    }
  }
  return 0;
}
