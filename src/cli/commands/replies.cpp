/*
 * Turns relay replies into the values and compact JSON lines the commands print. Query replies are
 * handled in two ways: normalize_events rebuilds loose JSON values as six-key objects with
 * defaults, and parse_events reads typed events that sort_events_newest_first can order. The tag
 * helpers scan an event's "tags" array for the first matching tag or for every "p" tag. Write
 * replies go through object_text, which turns (key, JSON text) pairs into a key-sorted object.
 * write_members supplies the three members taken from the reading, and create_response_text adds
 * the relay's own members and the created key to them.
 */
#include "cli/commands/replies.h"

#include <algorithm>

#include "cli/commands/query_reply.h"
#include "cli/output.h"
#include "client/sorn_client.h"
#include "client/write_reply.h"
#include "util/json_doc.h"
#include "util/json_out.h"
#include "util/utf8.h"

namespace sorn::cli::commands {

namespace {

// Gives null when the event is not an object or its "tags" is missing or not an array; callers
// treat all of these as having no tags.
const json::Value* tags_of(const json::Value& event) {
  if (!event.is_object()) return nullptr;
  const json::Value* tags = event.find("tags");
  return (tags && tags->is_array()) ? tags : nullptr;
}

json::Value string_or_empty(const json::Value* v) {
  // Any value that is not a string, such as null, a number or false, becomes "", as with "id":1 in
  // the tests.
  return (v && v->is_string()) ? json::Value(v->as_string()) : json::Value("");
}

json::Value uint_or_zero(const json::Value* v) {
  // A value that integer_value does not turn into an integer gives 0, and so does any value of
  // zero or below. For example, created_at -1 becomes 0, and the tests also show kind 1.5 becoming
  // 0.
  const auto i = v ? json::integer_value(*v) : std::nullopt;
  return json::Value(static_cast<unsigned long long>(i && *i > 0 ? *i : 0));
}

}  // namespace

std::string normalize_events(const std::vector<json::Value>& events) {
  json::Array out;
  out.reserve(events.size());
  for (const auto& ev : events) {
    const bool obj = ev.is_object();
    // For an element that is not an object, every key looks absent, so an array element gets all
    // six defaults.
    auto field = [&](std::string_view k) { return obj ? ev.find(k) : nullptr; };
    json::Value o = json::Value::object();
    o.set("content", string_or_empty(field("content")));
    o.set("created_at", uint_or_zero(field("created_at")));
    o.set("id", string_or_empty(field("id")));
    o.set("kind", uint_or_zero(field("kind")));
    o.set("pubkey", string_or_empty(field("pubkey")));
    const json::Value* tags = field("tags");
    // A present "tags" is copied whatever its type (the tests keep "str"). Only an absent one
    // becomes [].
    o.set("tags", tags ? *tags : json::Value::array());
    out.push_back(std::move(o));
  }
  // An empty input gives "[]".
  return json::dump(json::Value(std::move(out)), json::KeyOrder::Sorted);
}

CliResult<std::vector<nostr::Event>> parse_events(std::string reply) {
  // Read once into a tape; each event is taken straight from it, without a json::Value tree between.
  const TypedEvents typed = SORN_TRY(typed_events(std::move(reply), kTypedReplyErrors));
  std::vector<nostr::Event> events;
  events.reserve(typed.events.size());
  // Each event is converted from its typed reference by index, in reply order.
  for (std::size_t i = 0; i < typed.events.size(); ++i) events.push_back(nostr::to_event(typed.ref(i)));
  return events;
}

void sort_events_newest_first(std::vector<nostr::Event>& events) {
  // stable_sort keeps events with equal created_at in their incoming order, which the ParseEvents
  // test depends on.
  std::stable_sort(events.begin(), events.end(),
                   [](const nostr::Event& a, const nostr::Event& b) { return a.created_at > b.created_at; });
}

// Gives "" both when no tag matches and when the first match has no string value, so callers
// cannot tell these cases apart.
std::string extract_tag_value(const json::Value& event, std::string_view name) {
  const json::Value* tags = tags_of(event);
  if (!tags) return {};
  for (const auto& t : tags->as_array()) {
    if (!t.is_array() || t.as_array().empty()) continue;
    const auto& first = t.as_array()[0];
    // The name must match exactly and is case-sensitive, so "D" never matches "d".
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
    // Each "p" tag gives one entry, even one with no pubkey element.
    if (!a[0].is_string() || a[0].as_string() != "p") continue;
    json::Value o = json::Value::object();
    o.set("pubkey", (a.size() > 1 && a[1].is_string()) ? a[1].as_string() : std::string());
    // The role is the fourth element (index 3), and index 2 is never read. A missing, non-string
    // or empty role becomes "member", so ["p","b","",""] gives member.
    const bool has_role = a.size() > 3 && a[3].is_string() && !a[3].as_string().empty();
    o.set("role", has_role ? a[3].as_string() : std::string("member"));
    out.push_back(std::move(o));
  }
  return out;
}

namespace {

// A compact object of (key, JSON text) members, keys in ascending order.
std::string object_text(std::vector<std::pair<std::string_view, std::string>> members) {
  // The stable sort keeps duplicate keys in their given order, and each duplicate is written.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // A size above 1 means a member already follows "{", so every member but the first is preceded
    // by a comma.
    if (out.size() > 1) out += ',';
    json::append_quoted(out, key);
    out += ':';
    // Each value is already JSON text and is appended verbatim.
    out += value;
  }
  out += '}';
  return out;
}

std::string quoted(std::string_view s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

// accepted is written as a bare true or false literal, while the other two members are written as
// quoted strings.
std::vector<std::pair<std::string_view, std::string>> write_members(const client::WriteReply& reply) {
  return {{"accepted", reply.accepted ? "true" : "false"},
          {"event_id", quoted(reply.event_id)},
          {"message", quoted(reply.message)}};
}

}  // namespace

std::string normalize_write_response(const client::WriteReply& reply) { return object_text(write_members(reply)); }

std::string create_response_text(const client::SubmitReply& reply, std::string_view key,
                                 std::string_view value) {
  const client::WriteReply& read = reply.read;
  auto members = write_members(read);
  // The relay's other members are part of what it answered; the reply's own keys come from its reading.
  std::optional<json::Doc> body;
  // The relay's body is merged only when the reading found no fault, the body was an object and
  // the reply is not our own duplicate. In every other case only the three read members, plus the
  // key if accepted, are printed.
  if (read.fault == client::WriteReply::Fault::None && read.object && !reply.is_own_duplicate()) {
    // A body that fails to parse leaves body empty, with the same result as a skipped body.
    if (auto parsed = json::Doc::parse(reply.body)) body = std::move(*parsed);
  }
  if (body) {
    for (const auto m : body->root().members()) {
      const std::string_view k = m.key.as_string();
      // The three read members are skipped because the reading supplies them. When the reply is
      // accepted, the key is skipped too because it is replaced below. A relay member named key
      // survives only on a rejected reply.
      if (k == "accepted" || k == "event_id" || k == "message" || (read.accepted && k == key)) continue;
      // to_text re-renders each value, and the tests show nested object keys coming out ascending.
      members.emplace_back(k, json::to_text(m.value));
    }
  }
  if (read.accepted) {
    // erase_if also removes a read member that shares the key's name. With key "message", for
    // example, the message member becomes the given value.
    std::erase_if(members, [&](const auto& m) { return m.first == key; });
    members.emplace_back(key, quoted(value));
  }
  return object_text(std::move(members));
}

void print_create_response(const client::SubmitReply& reply, std::string_view key, std::string_view value) {
  std::string line = create_response_text(reply, key, value);
  // The line feed is appended so the whole line goes out in one write.
  line += '\n';
  write_stdout(line);
}

void print_reply_as_received(const client::SubmitReply& reply) {
  // The body of our own duplicate may describe a rejection, so the reading is printed instead.
  if (reply.is_own_duplicate()) {
    write_stdout(normalize_write_response(reply.read) + "\n");
    return;
  }
  // Written as it is: the body can be large, and a copy with the line feed would double it.
  write_stdout(reply.body);
  write_stdout("\n");
}

std::optional<std::string> extract_relay_response_field(const client::WriteReply& reply, std::string_view field) {
  static constexpr std::string_view kPrefix = "response:";
  const std::string_view m = reply.message;
  // The message must begin with exactly "response:", so "response {" gives none.
  if (m.size() < kPrefix.size() || m.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  // Only the text after the prefix is searched. The tests show that a leading space is allowed,
  // while a non-string value, a duplicated member or text that is not JSON gives none.
  return client::json_string_member(m.substr(kPrefix.size()), field);
}

}  // namespace sorn::cli::commands
