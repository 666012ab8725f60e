// The compact records of query replies, made from the one reading of a reply (json::Doc, Reading::Reply),
// and the filter check.
#include "client/event_list.h"

#include <algorithm>
#include <array>
#include <optional>

namespace sorn::client {

namespace {

enum class Field { None, Id, Pubkey, CreatedAt, Kind, Tags, Content, Sig, Other };

Field field_of(std::string_view key) {
  if (key == "id") return Field::Id;
  if (key == "pubkey") return Field::Pubkey;
  if (key == "created_at") return Field::CreatedAt;
  if (key == "kind") return Field::Kind;
  if (key == "tags") return Field::Tags;
  if (key == "content") return Field::Content;
  if (key == "sig") return Field::Sig;
  return Field::Other;
}

bool contains(const std::vector<std::string>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// An event's kind as the filter check reads it: a non-negative integer by its value, else none.
std::optional<std::uint64_t> kind_fact(std::optional<std::int64_t> kind) {
  if (!kind || *kind < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*kind);
}

}  // namespace

// ---- FilterCheck ----

FilterCheck::FilterCheck(const std::vector<json::Value>& filters) {
  for (const auto& f : filters) {
    // A filter that is no object asks nothing of these fields either.
    FilterCondition c = filter_condition(f).value_or(FilterCondition{});
    // A filter that asks nothing of these fields lets every event through: nothing to check at all.
    if (!c.constrains()) {
      conditions_.clear();
      checks_ = false;
      return;
    }
    conditions_.push_back(std::move(c));
  }
  checks_ = !conditions_.empty();
}

// The relay's presence records (kind 40902) are signed with the relay's own key and name their subject
// in the first "p" tag: a presence query's "authors" asks for subjects.
constexpr std::uint64_t kRelayPresenceKind = 40902;

bool author_matches(const std::vector<std::string>& authors, const FilterCheck::Facts& ev) {
  if (ev.pubkey && contains(authors, *ev.pubkey)) return true;
  if (ev.kind != kRelayPresenceKind) return false;
  for (const auto& t : ev.tags) {
    if (t.first == "p") return contains(authors, t.second);
  }
  return false;
}

bool FilterCheck::matches(const Facts& ev) const {
  if (!checks_) return true;
  for (const auto& c : conditions_) {
    if (c.ids && (!ev.id || !contains(*c.ids, *ev.id))) continue;
    if (c.authors && !author_matches(*c.authors, ev)) continue;
    if (c.kinds && (!ev.kind || std::find(c.kinds->begin(), c.kinds->end(), *ev.kind) == c.kinds->end()))
      continue;
    const bool tags_ok = std::all_of(c.tags.begin(), c.tags.end(), [&](const auto& want) {
      return std::any_of(ev.tags.begin(), ev.tags.end(), [&](const auto& t) {
        return t.first == want.first && contains(want.second, t.second);
      });
    });
    if (tags_ok) return true;
  }
  return false;
}

bool FilterCheck::matches(const json::Value& event) const {
  if (!checks_) return true;
  if (!event.is_object()) return false;
  Facts facts;
  if (const auto* id = event.find("id"); id && id->is_string()) facts.id = id->as_string();
  if (const auto* pk = event.find("pubkey"); pk && pk->is_string()) facts.pubkey = pk->as_string();
  if (const auto* k = event.find("kind")) facts.kind = kind_fact(json::integer_value(*k));
  if (const auto* tags = event.find("tags"); tags && tags->is_array()) {
    for (const auto& t : tags->as_array()) {
      if (!t.is_array() || t.as_array().size() < 2) continue;
      const auto& a = t.as_array();
      if (a[0].is_string() && a[1].is_string()) facts.tags.emplace_back(a[0].as_string(), a[1].as_string());
    }
  }
  return matches(facts);
}

bool FilterCheck::matches(json::View event) const {
  if (!checks_) return true;
  if (!event.is_object()) return false;
  Facts facts;
  if (const json::View id = event.find("id"); id.is_string()) facts.id = id.as_string();
  if (const json::View pk = event.find("pubkey"); pk.is_string()) facts.pubkey = pk.as_string();
  facts.kind = kind_fact(json::integer_value(event.find("kind")));
  for (const json::View t : event.find("tags").elements()) {
    if (!t.is_array() || t.size() < 2) continue;
    const json::View name = t.at(0), value = t.at(1);
    if (name.is_string() && value.is_string()) facts.tags.emplace_back(name.as_string(), value.as_string());
  }
  return matches(facts);
}

// ---- EventList ----

// One element of the reply as a compact record, or false when it is not a NIP-01 shaped event. Members
// are read in one walk; of repeated keys the last counts, as JSON.parse has it, whatever the earlier ones
// held.
class EventListReader {
 public:
  EventListReader(const char* text, std::vector<EventList::TagRecord>& tags,
                  std::vector<EventList::Span>& values)
      : text_(text), tags_(tags), values_(values) {}

  // The size of what read() would add for the element: none when it is no event, else its tags and their
  // values. The list is counted first and then filled, each vector reserved once at its size: grown a push
  // at a time, a vector of many tags would hold its old and new room at once.
  struct Count {
    std::size_t tags = 0, values = 0;
  };
  std::optional<Count> count(json::View ev) const {
    const auto f = fields(ev);
    if (!f) return std::nullopt;
    Count c{f->tags.size(), 0};
    for (const json::View t : f->tags.elements()) c.values += t.size();
    return c;
  }

  bool read(json::View ev, EventList::Record& rec) {
    const auto f = fields(ev);
    if (!f) return false;
    rec.id = span(f->id);
    rec.pubkey = span(f->pubkey);
    rec.content = span(f->content);
    if (f->sig) rec.sig = span(f->sig);
    rec.created_at = f->created_at;
    rec.kind = f->kind;
    rec.first_tag = static_cast<std::uint32_t>(tags_.size());
    rec.tag_count = static_cast<std::uint32_t>(f->tags.size());
    for (const json::View t : f->tags.elements()) {
      tags_.push_back({static_cast<std::uint32_t>(values_.size()), static_cast<std::uint32_t>(t.size())});
      for (const json::View v : t.elements()) values_.push_back(span(v));
    }
    return true;
  }

 private:
  struct Fields {
    json::View id, pubkey, content, sig, tags;
    std::int64_t created_at = 0;
    std::uint64_t kind = 0;
  };

  // The members of an element that is a NIP-01 shaped event, or none.
  static std::optional<Fields> fields(json::View ev) {
    if (!ev.is_object()) return std::nullopt;
    // The last member of each known key, by its Field.
    std::array<json::View, static_cast<std::size_t>(Field::Other) + 1> member;
    for (const json::View::Member m : ev.members())
      member[static_cast<std::size_t>(field_of(m.key.as_string()))] = m.value;
    const auto at = [&](Field f) { return member[static_cast<std::size_t>(f)]; };
    const json::View id = at(Field::Id), pubkey = at(Field::Pubkey), created_at = at(Field::CreatedAt),
                     kind = at(Field::Kind), tags = at(Field::Tags), content = at(Field::Content),
                     sig = at(Field::Sig);
    // Numbers by their value, as JSON.parse reads them: 1765001000.0 is the integer 1765001000.
    const auto created_at_value = json::integer_value(created_at);
    const auto kind_value = json::integer_value(kind);
    if (!id.is_string() || !pubkey.is_string() || !content.is_string() || !created_at_value || !kind_value ||
        *kind_value < 0 || !tags.is_array() || (sig && !sig.is_string()))
      return std::nullopt;
    for (const json::View t : tags.elements()) {
      if (!t.is_array()) return std::nullopt;
      for (const json::View v : t.elements()) {
        if (!v.is_string()) return std::nullopt;
      }
    }
    return Fields{id, pubkey, content, sig, tags, *created_at_value, static_cast<std::uint64_t>(*kind_value)};
  }

  // Strings are decoded where they stand in the Doc's text, which the list keeps.
  EventList::Span span(json::View s) const {
    const std::string_view v = s.as_string();
    return {static_cast<std::uint32_t>(v.data() - text_), static_cast<std::uint32_t>(v.size())};
  }

  const char* text_;
  std::vector<EventList::TagRecord>& tags_;
  std::vector<EventList::Span>& values_;
};

Expected<EventList, EventParseError> EventList::parse(std::string reply) {
  // The client has checked the reply's UTF-8 (invalid sequences replaced); other text is checked here.
  auto doc = json::Doc::parse(std::move(reply), /*valid_utf8=*/false, json::Reading::Events);
  if (!doc) return unexpected(EventParseError{std::move(doc.error().message), 0});
  const json::View root = doc->root();
  if (!root.is_array()) return unexpected(EventParseError{"expected a JSON array", 0});
  EventList list;
  EventListReader reader(doc->text().data(), list.tags_, list.values_);
  std::size_t events = 0, tags = 0, values = 0;
  for (const json::View ev : root.elements()) {
    if (const auto c = reader.count(ev)) {
      ++events;
      tags += c->tags;
      values += c->values;
    }
  }
  list.records_.reserve(events);
  list.tags_.reserve(tags);
  list.values_.reserve(values);
  for (const json::View ev : root.elements()) {
    Record rec;
    if (reader.read(ev, rec)) list.records_.push_back(rec);
  }
  list.skipped_ = root.size() - events;
  // The records hold offsets into the text; the tape goes.
  list.text_ = std::move(*doc).take_text();
  return list;
}

std::string_view EventList::Tag::operator[](std::size_t i) const {
  return list_->view(list_->values_[first_ + i]);
}

EventList::Event EventList::operator[](std::size_t i) const {
  const Record& r = records_[i];
  Event e;
  e.id = view(r.id);
  e.pubkey = view(r.pubkey);
  e.content = view(r.content);
  e.sig = view(r.sig);
  e.created_at = r.created_at;
  e.kind = r.kind;
  e.list_ = this;
  e.first_tag_ = r.first_tag;
  e.tag_count_ = r.tag_count;
  return e;
}

EventList::Tag EventList::Event::tag(std::size_t i) const {
  const TagRecord& t = list_->tags_[first_tag_ + i];
  Tag out;
  out.list_ = list_;
  out.first_ = t.first_value;
  out.count_ = t.count;
  return out;
}

std::optional<std::string_view> EventList::Event::tag_value(std::string_view name) const {
  for (std::size_t i = 0; i < tag_count_; ++i) {
    const Tag t = tag(i);
    if (t.size() >= 2 && t.name() == name) return t.value();
  }
  return std::nullopt;
}

json::Value EventList::Event::to_json() const {
  json::Array tags;
  tags.reserve(tag_count_);
  for (std::size_t i = 0; i < tag_count_; ++i) {
    const Tag t = tag(i);
    json::Array values;
    values.reserve(t.size());
    for (std::size_t j = 0; j < t.size(); ++j) values.emplace_back(t[j]);
    tags.emplace_back(std::move(values));
  }
  json::Value v = json::Value::object();
  v.set("id", id).set("pubkey", pubkey).set("created_at", created_at);
  v.set("kind", static_cast<unsigned long long>(kind)).set("tags", std::move(tags)).set("content", content);
  v.set("sig", sig);
  return v;
}

nostr::Event EventList::Event::to_event() const {
  nostr::Event e;
  e.id = id;
  e.pubkey = pubkey;
  e.created_at = created_at;
  e.kind = static_cast<std::uint16_t>(kind);
  e.tags.reserve(tag_count_);
  for (std::size_t i = 0; i < tag_count_; ++i) {
    const Tag t = tag(i);
    nostr::Tag values;
    for (std::size_t j = 0; j < t.size(); ++j) values.emplace_back(t[j]);
    e.tags.push_back(std::move(values));
  }
  e.content = content;
  e.sig = sig;
  return e;
}

std::size_t EventList::bytes_held() const {
  return text_.capacity() + records_.capacity() * sizeof(Record) + tags_.capacity() * sizeof(TagRecord) +
         values_.capacity() * sizeof(Span);
}

}  // namespace sorn::client
