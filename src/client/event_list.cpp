// The compact records of query replies, made from the one reading of a reply (json::Doc, Reading::Reply),
// and the filter check. Dropping the elements that do not answer the filters edits the text in one
// RapidJSON SAX pass, no document tree: the reader is strict (one JSON value, valid UTF-8, nothing after
// it) and iterative, and the handler bounds the nesting depth, so hostile replies cost neither stack nor
// more memory than their own size.
#include "client/event_list.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "util/utf8.h"

namespace sorn::client {

namespace {

// UTF-8 is checked before the reader runs (its own check reads past the end of a truncated sequence).
constexpr unsigned kReadFlags = rapidjson::kParseIterativeFlag;
constexpr std::size_t kMaxDepth = 512;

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

// A JSON number as the reader reports it.
struct Number {
  bool integer = false;
  bool negative = false;
  std::uint64_t magnitude = 0;  // integers only
};

std::optional<std::uint64_t> as_u64(const Number& n) {
  if (!n.integer || n.negative) return std::nullopt;
  return n.magnitude;
}

std::optional<std::int64_t> as_i64(const Number& n) {
  if (!n.integer) return std::nullopt;
  if (!n.negative) {
    if (n.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(n.magnitude);
  }
  if (n.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
    return std::nullopt;
  return static_cast<std::int64_t>(0 - n.magnitude);
}

// Walks a reply that should be an array of events and tells the sink about each event's parts. The sink
// gets: begin_event(), event_string(field, text), event_number(field, n), wrong_type(field), begin_tags(),
// begin_tag(), tag_value(text), tag_other() (a tag item that is no string), end_event(valid), not_event();
// strings are valid only during the call.
template <class Sink>
class Walker {
 public:
  enum class Ctx : std::uint8_t { Root, Event, Tags, Tag, Other };

  explicit Walker(Sink& sink) : sink_(sink) {}

  bool Null() { return scalar(); }
  bool Bool(bool) { return scalar(); }
  bool Int(int i) { return number({true, i < 0, magnitude(i)}); }
  bool Uint(unsigned u) { return number({true, false, u}); }
  bool Int64(std::int64_t i) { return number({true, i < 0, magnitude(i)}); }
  bool Uint64(std::uint64_t u) { return number({true, false, u}); }
  bool Double(double) { return number({false, false, 0}); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view text(s, n);
    // The reader lets a lone low surrogate escape (\udc00) through; the strict reader refuses it.
    if (!utf8::is_valid(text)) return bad_string();
    if (stack_.empty()) return root_not_array();
    switch (stack_.back()) {
      case Ctx::Root:
        sink_.not_event();
        return true;
      case Ctx::Event:
        if (field_ == Field::Id || field_ == Field::Pubkey || field_ == Field::Content ||
            field_ == Field::Sig) {
          sink_.event_string(field_, text);
        } else {
          wrong_type();
        }
        return true;
      case Ctx::Tags:
        valid_ = false;
        return true;
      case Ctx::Tag:
        sink_.tag_value(text);
        return true;
      case Ctx::Other:
        return true;
    }
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (!utf8::is_valid(std::string_view(s, n))) return bad_string();
    if (!stack_.empty() && stack_.back() == Ctx::Event) field_ = field_of(std::string_view(s, n));
    return true;
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool root_is_array() const { return root_array_; }

 private:
  template <class I>
  static std::uint64_t magnitude(I i) {
    return i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  }

  bool root_not_array() { return false; }
  bool bad_string() { return false; }

  // A known member with a value of the wrong type: the event is malformed, and as with duplicate keys the
  // last value counts, so what an earlier member said is forgotten.
  void wrong_type() {
    if (field_ == Field::Other || field_ == Field::None) return;
    valid_ = false;
    sink_.wrong_type(field_);
  }

  bool scalar() {
    if (stack_.empty()) return root_not_array();
    switch (stack_.back()) {
      case Ctx::Root:
        sink_.not_event();
        return true;
      case Ctx::Event:
        wrong_type();
        return true;
      case Ctx::Tags:
        valid_ = false;
        return true;
      case Ctx::Tag:
        valid_ = false;
        sink_.tag_other();
        return true;
      case Ctx::Other:
        return true;
    }
    return true;
  }

  bool number(Number n) {
    if (!stack_.empty() && stack_.back() == Ctx::Event &&
        (field_ == Field::CreatedAt || field_ == Field::Kind)) {
      if (!sink_.event_number(field_, n)) wrong_type();
      return true;
    }
    return scalar();
  }

  bool open(bool object) {
    if (stack_.size() >= kMaxDepth) return false;
    if (stack_.empty()) {
      if (object) return root_not_array();
      root_array_ = true;
      stack_.push_back(Ctx::Root);
      return true;
    }
    Ctx next = Ctx::Other;
    switch (stack_.back()) {
      case Ctx::Root:
        if (object) {
          next = Ctx::Event;
          valid_ = true;
          field_ = Field::None;
          sink_.begin_event();
        } else {
          sink_.not_event();
        }
        break;
      case Ctx::Event:
        if (field_ == Field::Tags && !object) {
          next = Ctx::Tags;
          seen_tags_ = true;
          sink_.begin_tags();
        } else {
          wrong_type();
        }
        break;
      case Ctx::Tags:
        if (object) {
          valid_ = false;
        } else {
          next = Ctx::Tag;
          sink_.begin_tag();
        }
        break;
      case Ctx::Tag:
        valid_ = false;
        sink_.tag_other();
        break;
      case Ctx::Other:
        break;
    }
    stack_.push_back(next);
    return true;
  }

  bool close() {
    const Ctx done = stack_.back();
    stack_.pop_back();
    if (done == Ctx::Event) {
      sink_.end_event(valid_ && seen_tags_);
      seen_tags_ = false;
    }
    return true;
  }

  Sink& sink_;
  std::vector<Ctx> stack_;
  Field field_ = Field::None;
  bool valid_ = true;
  bool seen_tags_ = false;
  bool root_array_ = false;
};

bool contains(const std::vector<std::string>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// ---- dropping events that do not match ----

class DropSink {
 public:
  DropSink(const FilterCheck& check, const rapidjson::StringStream& stream, std::string_view text)
      : check_(check), stream_(stream), text_(text) {}

  void begin_event() {
    start_ = brace_at(stream_.Tell(), '{');
    id_.reset();
    pubkey_.reset();
    kind_.reset();
    tag_count_ = 0;
  }
  void event_string(Field f, std::string_view s) {
    if (f == Field::Id) id_.emplace(s);
    if (f == Field::Pubkey) pubkey_.emplace(s);
  }
  bool event_number(Field f, const Number& n) {
    if (f == Field::Kind) {
      kind_ = as_u64(n);
      return kind_.has_value();
    }
    return as_i64(n).has_value();
  }
  void wrong_type(Field f) {
    if (f == Field::Id) id_.reset();
    if (f == Field::Pubkey) pubkey_.reset();
    if (f == Field::Kind) kind_.reset();
    if (f == Field::Tags) tag_count_ = 0;
  }
  void begin_tags() { tag_count_ = 0; }
  void begin_tag() {
    if (tag_count_ == tags_.size()) tags_.emplace_back();
    auto& t = tags_[tag_count_++];
    t.name.clear();
    t.value.clear();
    t.values = 0;
    t.usable = true;
  }
  void tag_value(std::string_view s) {
    auto& t = tags_[tag_count_ - 1];
    if (t.values == 0) t.name.assign(s);
    if (t.values == 1) t.value.assign(s);
    ++t.values;
  }
  // A name or first value that is no string leaves the tag out of the check.
  void tag_other() {
    auto& t = tags_[tag_count_ - 1];
    if (t.values < 2) t.usable = false;
    ++t.values;
  }
  void end_event(bool) {
    ++elements_;
    FilterCheck::Facts facts;
    if (id_) facts.id = *id_;
    if (pubkey_) facts.pubkey = *pubkey_;
    facts.kind = kind_;
    for (std::size_t i = 0; i < tag_count_; ++i) {
      if (tags_[i].usable && tags_[i].values >= 2) facts.tags.emplace_back(tags_[i].name, tags_[i].value);
    }
    if (check_.matches(facts)) {
      kept_.push_back({start_, brace_at(stream_.Tell(), '}') + 1});
    }
  }
  void not_event() { ++elements_; }

  std::size_t elements() const { return elements_; }
  const std::vector<std::pair<std::size_t, std::size_t>>& kept() const { return kept_; }

 private:
  struct TagText {
    std::string name, value;
    std::size_t values = 0;
    bool usable = true;
  };
  // Where the reader reports a brace depends on whether it has taken it yet: the brace at or just
  // before the stream's position.
  std::size_t brace_at(std::size_t pos, char brace) const {
    if (pos < text_.size() && text_[pos] == brace) return pos;
    return pos - 1;
  }

  const FilterCheck& check_;
  const rapidjson::StringStream& stream_;
  std::string_view text_;
  std::size_t start_ = 0;
  std::optional<std::string> id_, pubkey_;
  std::optional<std::uint64_t> kind_;
  std::vector<TagText> tags_;
  std::size_t tag_count_ = 0;
  std::size_t elements_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> kept_;
};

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
  if (const auto* k = event.find("kind"); k && k->is_integer() && k->fits_u64()) facts.kind = k->as_uint();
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
  if (const json::View k = event.find("kind"); k.is_integer() && k.fits_u64()) facts.kind = k.as_uint();
  for (const json::View t : event.find("tags").elements()) {
    if (!t.is_array() || t.size() < 2) continue;
    const json::View name = t.at(0), value = t.at(1);
    if (name.is_string() && value.is_string()) facts.tags.emplace_back(name.as_string(), value.as_string());
  }
  return matches(facts);
}

std::size_t drop_unmatched_events(std::string& reply, const FilterCheck& check) {
  if (!check.checks_anything() || !utf8::is_valid(reply)) return 0;
  rapidjson::StringStream stream(reply.c_str());
  DropSink sink(check, stream, reply);
  Walker<DropSink> walker(sink);
  rapidjson::Reader reader;
  const auto result = reader.Parse<kReadFlags>(stream, walker);
  // A reply with a NUL byte stops the reader early; such text is not a JSON array for us either.
  if (result.IsError() || !walker.root_is_array() || stream.Tell() != reply.size()) return 0;
  const auto& kept = sink.kept();
  if (kept.size() == sink.elements()) return 0;
  // Kept elements move towards the front; each lands at or before where it stood.
  std::size_t w = 1;
  reply[0] = '[';
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) reply[w++] = ',';
    const auto [from, to] = kept[i];
    std::memmove(reply.data() + w, reply.data() + from, to - from);
    w += to - from;
  }
  reply[w++] = ']';
  reply.resize(w);
  return sink.elements() - kept.size();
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

  bool read(json::View ev, EventList::Record& rec) {
    if (!ev.is_object()) return false;
    // The last member of each known key, by its Field.
    std::array<json::View, static_cast<std::size_t>(Field::Other) + 1> member;
    for (const json::View::Member m : ev.members())
      member[static_cast<std::size_t>(field_of(m.key.as_string()))] = m.value;
    const auto at = [&](Field f) { return member[static_cast<std::size_t>(f)]; };
    const json::View id = at(Field::Id), pubkey = at(Field::Pubkey), created_at = at(Field::CreatedAt),
                     kind = at(Field::Kind), tags = at(Field::Tags), content = at(Field::Content),
                     sig = at(Field::Sig);
    if (!id.is_string() || !pubkey.is_string() || !content.is_string() || !created_at.fits_i64() ||
        !kind.fits_u64() || !tags.is_array() || (sig && !sig.is_string()))
      return false;
    for (const json::View t : tags.elements()) {
      if (!t.is_array()) return false;
      for (const json::View v : t.elements()) {
        if (!v.is_string()) return false;
      }
    }
    rec.id = span(id);
    rec.pubkey = span(pubkey);
    rec.content = span(content);
    if (sig) rec.sig = span(sig);
    rec.created_at = created_at.as_int();
    rec.kind = kind.as_uint();
    rec.first_tag = static_cast<std::uint32_t>(tags_.size());
    rec.tag_count = static_cast<std::uint32_t>(tags.size());
    for (const json::View t : tags.elements()) {
      tags_.push_back({static_cast<std::uint32_t>(values_.size()), static_cast<std::uint32_t>(t.size())});
      for (const json::View v : t.elements()) values_.push_back(span(v));
    }
    return true;
  }

 private:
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
  list.records_.reserve(root.size());
  EventListReader reader(doc->text().data(), list.tags_, list.values_);
  for (const json::View ev : root.elements()) {
    Record rec;
    if (reader.read(ev, rec)) {
      list.records_.push_back(rec);
    } else {
      ++list.skipped_;
    }
  }
  list.records_.shrink_to_fit();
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
