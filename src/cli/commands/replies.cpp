#include "cli/commands/replies.h"

#include <algorithm>

#include "cli/output.h"
#include "util/utf8.h"

namespace sorn::cli::commands {

namespace {

const json::Value* tags_of(const json::Value& event) {
  if (!event.is_object()) return nullptr;
  const json::Value* tags = event.find("tags");
  return (tags && tags->is_array()) ? tags : nullptr;
}

json::Value string_or_empty(const json::Value* v) {
  return (v && v->is_string()) ? json::Value(v->as_string()) : json::Value("");
}

json::Value uint_or_zero(const json::Value* v) {
  if (v && v->is_integer() && v->fits_u64())
    return json::Value(static_cast<unsigned long long>(v->as_uint()));
  return json::Value(0);
}

}  // namespace

std::string normalize_events(const std::vector<json::Value>& events) {
  json::Array out;
  out.reserve(events.size());
  for (const auto& ev : events) {
    const bool obj = ev.is_object();
    auto field = [&](std::string_view k) { return obj ? ev.find(k) : nullptr; };
    json::Value o = json::Value::object();
    o.set("content", string_or_empty(field("content")));
    o.set("created_at", uint_or_zero(field("created_at")));
    o.set("id", string_or_empty(field("id")));
    o.set("kind", uint_or_zero(field("kind")));
    o.set("pubkey", string_or_empty(field("pubkey")));
    const json::Value* tags = field("tags");
    o.set("tags", tags ? *tags : json::Value::array());
    out.push_back(std::move(o));
  }
  return json::dump(json::Value(std::move(out)), json::KeyOrder::Sorted);
}

CliResult<std::vector<nostr::Event>> parse_events(std::string reply) {
  // Read once into a tape; each event is taken straight from it, without a json::Value tree between.
  auto parsed = json::Doc::parse(std::move(reply), /*valid_utf8=*/true);
  if (!parsed)
    return unexpected(CliError::other("failed to parse relay response: " + parsed.error().message));
  const json::View root = parsed->root();
  if (!root.is_array())
    return unexpected(CliError::other("failed to parse relay response: expected an array"));
  std::vector<nostr::Event> events;
  events.reserve(root.size());
  for (const json::View v : root.elements()) {
    auto ev = nostr::event_from_json(v);
    if (!ev) return unexpected(CliError::other("failed to parse relay response: " + ev.error()));
    events.push_back(std::move(*ev));
  }
  return events;
}

void sort_events_newest_first(std::vector<nostr::Event>& events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const nostr::Event& a, const nostr::Event& b) { return a.created_at > b.created_at; });
}

std::string extract_tag_value(const json::Value& event, std::string_view name) {
  const json::Value* tags = tags_of(event);
  if (!tags) return {};
  for (const auto& t : tags->as_array()) {
    if (!t.is_array() || t.as_array().empty()) continue;
    const auto& first = t.as_array()[0];
    if (!first.is_string() || first.as_string() != name) continue;
    // The first tag of that name decides, even without a usable value.
    if (t.as_array().size() > 1 && t.as_array()[1].is_string()) return t.as_array()[1].as_string();
    return {};
  }
  return {};
}

std::string extract_d_tag(const json::Value& event) { return extract_tag_value(event, "d"); }

std::vector<json::Value> extract_p_tags(const json::Value& event) {
  std::vector<json::Value> out;
  const json::Value* tags = tags_of(event);
  if (!tags) return out;
  for (const auto& t : tags->as_array()) {
    if (!t.is_array() || t.as_array().empty()) continue;
    const auto& a = t.as_array();
    if (!a[0].is_string() || a[0].as_string() != "p") continue;
    json::Value o = json::Value::object();
    o.set("pubkey", (a.size() > 1 && a[1].is_string()) ? a[1].as_string() : std::string());
    const bool has_role = a.size() > 3 && a[3].is_string() && !a[3].as_string().empty();
    o.set("role", has_role ? a[3].as_string() : std::string("member"));
    out.push_back(std::move(o));
  }
  return out;
}

std::string normalize_write_response(std::string_view reply) {
  auto parsed = json::parse(reply);
  if (!parsed || !parsed->is_object()) return std::string(reply);
  const json::Value* event_id = parsed->find("event_id");
  const json::Value* accepted = parsed->find("accepted");
  if (!event_id && !accepted) return std::string(reply);
  const json::Value* message = parsed->find("message");
  json::Value o = json::Value::object();
  o.set("accepted", (accepted && accepted->is_bool()) ? accepted->as_bool() : false);
  o.set("event_id", string_or_empty(event_id));
  o.set("message", string_or_empty(message));
  return json::dump(o, json::KeyOrder::Sorted);
}

std::string own_duplicate_as_accepted(std::string_view reply, std::string_view event_id) {
  auto parsed = json::parse(reply);
  if (!parsed || !parsed->is_object()) return std::string(reply);
  auto& obj = parsed->as_object();
  std::erase_if(obj, [](const json::Member& m) { return m.first == "accepted"; });
  parsed->set("accepted", true);
  const json::Value* id = parsed->find("event_id");
  if ((!id || !id->is_string() || id->as_string().empty()) && !event_id.empty()) {
    std::erase_if(obj, [](const json::Member& m) { return m.first == "event_id"; });
    parsed->set("event_id", std::string(event_id));
  }
  return json::dump(*parsed, json::KeyOrder::Insertion);
}

std::string create_response_text(std::string_view reply, std::string_view key, std::string_view value) {
  auto parsed = json::parse(reply);
  json::Value v = parsed ? std::move(*parsed) : json::Value::object();
  if (v.is_object()) {
    const json::Value* accepted = v.find("accepted");
    if (accepted && accepted->is_bool() && accepted->as_bool()) {
      auto& obj = v.as_object();
      std::erase_if(obj, [&](const json::Member& m) { return m.first == key; });
      v.set(std::string(key), json::Value(value));
    }
  }
  return json::dump(v, json::KeyOrder::Sorted);
}

void print_create_response(std::string_view reply, std::string_view key, std::string_view value) {
  std::string line = create_response_text(reply, key, value);
  line += '\n';
  write_stdout(line);
}

std::optional<std::string> extract_relay_response_field(std::string_view reply, std::string_view field) {
  auto parsed = json::parse(reply);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* msg = parsed->find("message");
  if (!msg || !msg->is_string()) return std::nullopt;
  std::string_view m = msg->as_string();
  static constexpr std::string_view kPrefix = "response:";
  if (m.size() < kPrefix.size() || m.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto inner = json::parse(m.substr(kPrefix.size()));
  if (!inner || !inner->is_object()) return std::nullopt;
  const json::Value* v = inner->find(field);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace sorn::cli::commands
