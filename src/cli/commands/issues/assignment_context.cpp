// The reading of an assignment context reply: an array of events, each with the five members the log needs,
// no member given twice. A reply of a few hundred notes is read in one SAX pass straight into the records,
// without the tree that would cost an allocation per string and per node; only a reply that is not read
// cleanly that way goes through the strict tree reader, which words its error.
#include <rapidjson/reader.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "cli/commands/issues/internal.h"
#include "util/json.h"
#include "util/utf8.h"

namespace sorn::cli::commands::issues {

namespace {

constexpr std::size_t kMaxDepth = 512;

CliError context_error(const std::string& reason) {
  return CliError::other("parse issue assignment context: " + reason);
}

Expected<AssignmentEvent, std::string> read_event(const json::Value& v) {
  if (!v.is_object()) return unexpected(std::string("event is not an object"));
  AssignmentEvent ev;
  const json::Value* id = v.find("id");
  const json::Value* pubkey = v.find("pubkey");
  const json::Value* kind = v.find("kind");
  const json::Value* created_at = v.find("created_at");
  const json::Value* tags = v.find("tags");
  if (!id || !id->is_string()) return unexpected(std::string("missing or invalid `id`"));
  if (!pubkey || !pubkey->is_string()) return unexpected(std::string("missing or invalid `pubkey`"));
  if (!kind || !kind->is_integer() || !kind->fits_u64() || kind->as_uint() > 0xFFFF) {
    return unexpected(std::string("missing or invalid `kind`"));
  }
  if (!created_at || !created_at->is_integer() || !created_at->fits_u64()) {
    return unexpected(std::string("missing or invalid `created_at`"));
  }
  if (!tags || !tags->is_array()) return unexpected(std::string("missing or invalid `tags`"));
  ev.id = id->as_string();
  ev.pubkey = pubkey->as_string();
  ev.kind = static_cast<std::uint16_t>(kind->as_uint());
  ev.created_at = created_at->as_uint();
  // Read for the check of the event, not required: an event without them fails the check.
  if (const json::Value* content = v.find("content"); content && content->is_string())
    ev.content = content->as_string();
  if (const json::Value* sig = v.find("sig"); sig && sig->is_string()) ev.sig = sig->as_string();
  for (const auto& t : tags->as_array()) {
    if (!t.is_array()) return unexpected(std::string("a tag is not a list"));
    std::vector<std::string> tag;
    for (const auto& e : t.as_array()) {
      if (!e.is_string()) return unexpected(std::string("a tag element is not a text"));
      tag.push_back(e.as_string());
    }
    ev.tags.push_back(std::move(tag));
  }
  return ev;
}

// The text as a RapidJSON input stream that ends where the text does (a NUL inside it is a byte like
// any other to the stream; the reader takes it for the end, which the caller checks).
class TextStream {
 public:
  using Ch = char;
  explicit TextStream(std::string_view text) : text_(text) {}
  Ch Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  Ch Take() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }
  std::size_t Tell() const { return pos_; }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Builds the records as the reader goes. Returns false (stopping the reader) at the first thing the tree
// reader would refuse or read_event would not take: the caller then asks the tree reader for its words.
class Builder {
 public:
  bool Null() { return scalar(); }
  bool Bool(bool) { return scalar(); }
  bool Int(int i) { return i < 0 ? scalar() : number(static_cast<std::uint64_t>(i)); }
  bool Uint(unsigned u) { return number(u); }
  bool Int64(std::int64_t i) { return i < 0 ? scalar() : number(static_cast<std::uint64_t>(i)); }
  bool Uint64(std::uint64_t u) { return number(u); }
  bool Double(double) { return scalar(); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view text(s, n);
    // The reader lets a lone low surrogate escape through; the tree reader refuses it.
    if (!utf8::is_valid(text) || stack_.empty()) return false;
    switch (stack_.back()) {
      case Ctx::Event:
        if (field_ == Field::Id) return set(kId, ev_.id, text);
        if (field_ == Field::Pubkey) return set(kPubkey, ev_.pubkey, text);
        if (field_ == Field::Content) return set(0, ev_.content, text);
        if (field_ == Field::Sig) return set(0, ev_.sig, text);
        return field_ == Field::Other;
      case Ctx::Tag:
        ev_.tags.back().emplace_back(text);
        return true;
      case Ctx::Skip:
        return true;
      default:
        return false;
    }
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    const std::string_view key(s, n);
    if (!utf8::is_valid(key)) return false;
    auto& seen = keys_.back();
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
    seen.emplace_back(key);
    if (stack_.back() == Ctx::Event) {
      field_ = key == "id"           ? Field::Id
               : key == "pubkey"     ? Field::Pubkey
               : key == "kind"       ? Field::Kind
               : key == "created_at" ? Field::CreatedAt
               : key == "tags"       ? Field::Tags
               : key == "content"    ? Field::Content
               : key == "sig"        ? Field::Sig
                                     : Field::Other;
    }
    return true;
  }
  bool StartObject() {
    if (stack_.empty() || stack_.size() >= kMaxDepth) return false;
    Ctx next = Ctx::Skip;
    switch (stack_.back()) {
      case Ctx::Root:
        next = Ctx::Event;
        ev_ = AssignmentEvent{};
        have_ = 0;
        break;
      case Ctx::Event:
        if (!free_field()) return false;
        break;
      case Ctx::Skip:
        break;
      default:
        return false;
    }
    stack_.push_back(next);
    keys_.emplace_back();
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    keys_.pop_back();
    const Ctx done = stack_.back();
    stack_.pop_back();
    if (done == Ctx::Event) {
      if (have_ != kAll) return false;
      events_.push_back(std::move(ev_));
    }
    return true;
  }
  bool StartArray() {
    if (stack_.size() >= kMaxDepth) return false;
    Ctx next = Ctx::Skip;
    if (stack_.empty()) {
      next = Ctx::Root;
    } else {
      switch (stack_.back()) {
        case Ctx::Event:
          if (field_ == Field::Tags) {
            next = Ctx::Tags;
            have_ |= kTags;
          } else if (!free_field()) {
            return false;
          }
          break;
        case Ctx::Tags:
          next = Ctx::Tag;
          ev_.tags.emplace_back();
          break;
        case Ctx::Skip:
          break;
        default:
          return false;
      }
    }
    stack_.push_back(next);
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    stack_.pop_back();
    return true;
  }

  std::vector<AssignmentEvent> take() { return std::move(events_); }

 private:
  enum class Ctx : std::uint8_t { Root, Event, Tags, Tag, Skip };
  enum class Field : std::uint8_t { Other, Id, Pubkey, Kind, CreatedAt, Tags, Content, Sig };
  static constexpr unsigned kId = 1, kPubkey = 2, kKind = 4, kCreatedAt = 8, kTags = 16, kAll = 31;

  bool set(unsigned bit, std::string& out, std::string_view text) {
    have_ |= bit;
    out.assign(text);
    return true;
  }
  // A member whose value may be of any type: content and sig are kept only when they are strings.
  bool free_field() const {
    return field_ == Field::Other || field_ == Field::Content || field_ == Field::Sig;
  }
  // A value other than a string, a number that fits 64 bits unsigned, or a container.
  bool scalar() {
    if (stack_.empty()) return false;
    if (stack_.back() == Ctx::Event) return free_field();
    return stack_.back() == Ctx::Skip;
  }
  bool number(std::uint64_t u) {
    if (!stack_.empty() && stack_.back() == Ctx::Event) {
      if (field_ == Field::Kind) {
        if (u > 0xFFFF) return false;
        have_ |= kKind;
        ev_.kind = static_cast<std::uint16_t>(u);
        return true;
      }
      if (field_ == Field::CreatedAt) {
        have_ |= kCreatedAt;
        ev_.created_at = u;
        return true;
      }
    }
    return scalar();
  }

  std::vector<Ctx> stack_;
  Field field_ = Field::Other;
  unsigned have_ = 0;
  AssignmentEvent ev_;
  std::vector<AssignmentEvent> events_;
  std::vector<std::vector<std::string>> keys_;  // the keys of each open object
};

// The records when the reply reads cleanly in one pass; none when anything is amiss.
std::optional<std::vector<AssignmentEvent>> read_fast(std::string_view reply) {
  if (!utf8::is_valid(reply)) return std::nullopt;
  TextStream stream(reply);
  Builder builder;
  rapidjson::Reader reader;
  if (!reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder)) return std::nullopt;
  if (stream.Tell() != reply.size()) return std::nullopt;
  return builder.take();
}

}  // namespace

CliResult<std::vector<AssignmentEvent>> parse_assignment_context_tree(std::string_view reply) {
  json::ParseOptions opts;
  opts.reject_duplicate_keys = true;
  auto parsed = json::parse(reply, opts);
  if (!parsed) return unexpected(context_error(parsed.error().message));
  if (!parsed->is_array()) return unexpected(context_error("expected an array of events"));
  std::vector<AssignmentEvent> out;
  out.reserve(parsed->as_array().size());
  for (const auto& v : parsed->as_array()) {
    auto ev = read_event(v);
    if (!ev) return unexpected(context_error(ev.error()));
    out.push_back(std::move(*ev));
  }
  return out;
}

CliResult<std::vector<AssignmentEvent>> parse_assignment_context(std::string_view reply) {
  if (auto events = read_fast(reply)) return std::move(*events);
  return parse_assignment_context_tree(reply);
}

}  // namespace sorn::cli::commands::issues
