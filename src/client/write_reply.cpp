// The reading of named members: one RapidJSON SAX pass over the text as it is. The reader runs in its
// in-situ mode over a stream of our own whose "writes" of decoded string bytes go to a side buffer only
// while the string is one we read (a named member's key or value) and are otherwise just counted. So a
// reply of any size costs the named values and a few bytes of state, never a tree or a copy of the text.
#include "client/write_reply.h"

#include <rapidjson/reader.h>

#include <array>
#include <limits>
#include <vector>

#include "util/utf8.h"

namespace sorn::client {

namespace {

// The reader checks the grammar; the text's UTF-8 is checked before it runs, and nesting is bounded here.
constexpr unsigned kReadFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag;
constexpr std::size_t kMaxDepth = 512;
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// Where the decoded bytes of the string being read go.
struct Capture {
  bool keep = false;             // keep this string's bytes (up to limit)
  std::size_t limit = kUnbounded;
  bool in_string = false;        // between the opening quote and the handler's call
  std::string text;
  std::size_t count = 0;         // bytes decoded, the reader's closing NUL included
  unsigned char prev = 0;
  bool lone_surrogate = false;   // a \uDC00-\uDFFF escape without its pair decodes to ED B0..BF

  void begin() {
    in_string = true;
    text.clear();
    count = 0;
    prev = 0;
  }
  void put(char c) {
    ++count;
    const auto b = static_cast<unsigned char>(c);
    // The text itself is valid UTF-8, so ED followed by A0..BF can only come from such an escape.
    if (prev == 0xED && b >= 0xA0 && b <= 0xBF) lone_surrogate = true;
    prev = b;
    if (keep && text.size() < limit) text.push_back(c);
  }
};

// The text, read in place but never written: RapidJSON's in-situ "writes" go to the capture.
class TextStream {
 public:
  using Ch = char;
  TextStream(std::string_view text, Capture& capture) : text_(text), capture_(&capture) {}
  Ch Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  Ch Take() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }
  std::size_t Tell() const { return pos_; }
  Ch* PutBegin() {
    capture_->begin();
    return &scratch_;
  }
  void Put(Ch c) { capture_->put(c); }
  std::size_t PutEnd(Ch*) { return capture_->count; }
  void Flush() {}

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  Capture* capture_;
  Ch scratch_ = 0;
};

struct Found {
  enum class Kind { Absent, String, Bool, Other };
  Kind kind = Kind::Absent;
  std::string text;  // String
  bool flag = false;  // Bool
  bool cut = false;   // String: only what arrived before the text ended
};

// Follows the top-level members of an object and keeps the values of the named ones.
class Members {
 public:
  Members(const std::string_view* names, std::size_t count, Capture& capture)
      : names_(names), count_(count), found_(count), capture_(capture) {
    for (std::size_t i = 0; i < count; ++i) longest_ = std::max(longest_, names[i].size());
    aim();
  }

  bool Null() { return scalar(Found::Kind::Other, false); }
  bool Bool(bool b) { return scalar(Found::Kind::Bool, b); }
  bool Int(int) { return scalar(Found::Kind::Other, false); }
  bool Uint(unsigned) { return scalar(Found::Kind::Other, false); }
  bool Int64(std::int64_t) { return scalar(Found::Kind::Other, false); }
  bool Uint64(std::uint64_t) { return scalar(Found::Kind::Other, false); }
  bool Double(double) { return scalar(Found::Kind::Other, false); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(Found::Kind::Other, false); }
  bool String(const char*, rapidjson::SizeType n, bool) {
    capture_.in_string = false;
    if (capture_.lone_surrogate) return fail(false, "lone surrogate in hex escape");
    if (depth_ == 1 && current_ >= 0) {
      Found& f = found_[static_cast<std::size_t>(current_)];
      f.kind = Found::Kind::String;
      f.text = std::move(capture_.text);
      f.text.resize(std::min<std::size_t>(f.text.size(), n));
    }
    return value_done();
  }
  bool Key(const char*, rapidjson::SizeType n, bool) {
    capture_.in_string = false;
    if (capture_.lone_surrogate) return fail(false, "lone surrogate in hex escape");
    current_ = -1;
    if (depth_ == 1 && n <= longest_) {
      const std::string_view key(capture_.text.data(), n);
      for (std::size_t i = 0; i < count_; ++i) {
        if (key != names_[i]) continue;
        if (seen(i)) return fail(true, "duplicate key \"" + std::string(key) + "\"");
        current_ = static_cast<int>(i);
        keys_seen_ |= 1u << i;
      }
    }
    expect_key_ = false;
    aim();
    return true;
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool object() const { return object_; }
  const std::vector<Found>& found() const { return found_; }
  std::vector<Found>& found() { return found_; }
  // Set when the handler stopped the reading: why, and whether the text was JSON all the same.
  const std::string& fault() const { return fault_; }
  bool fault_is_repeat() const { return repeat_; }
  // The reading stopped inside the value of the named member current() (a string being read).
  bool in_named_string() const { return capture_.in_string && depth_ == 1 && current_ >= 0 && !expect_key_; }
  int current() const { return current_; }
  std::string partial() { return std::move(capture_.text); }

 private:
  bool seen(std::size_t i) const { return (keys_seen_ >> i) & 1u; }

  // Decides whether the next string's bytes are kept: keys of the top-level object (as far as the
  // longest name needs, to tell them apart), and the values of the named members.
  void aim() {
    capture_.keep = false;
    if (depth_ != 1) return;
    if (expect_key_) {
      capture_.keep = true;
      capture_.limit = longest_ + 1;
    } else if (current_ >= 0) {
      capture_.keep = true;
      capture_.limit = kUnbounded;
    }
  }

  bool fail(bool repeat, std::string why) {
    repeat_ = repeat;
    fault_ = std::move(why);
    return false;
  }

  bool scalar(Found::Kind kind, bool b) {
    if (depth_ == 1 && current_ >= 0) {
      Found& f = found_[static_cast<std::size_t>(current_)];
      f.kind = kind;
      f.flag = b;
    }
    return value_done();
  }

  bool value_done() {
    if (depth_ == 1) {
      expect_key_ = true;
      current_ = -1;
    }
    aim();
    return true;
  }

  bool open(bool is_object) {
    if (depth_ >= kMaxDepth) return fail(false, "recursion limit exceeded");
    if (depth_ == 0) {
      object_ = is_object;
    } else if (depth_ == 1 && current_ >= 0) {
      found_[static_cast<std::size_t>(current_)].kind = Found::Kind::Other;
    }
    ++depth_;
    // Only the root object's own members are followed.
    if (depth_ == 1) {
      expect_key_ = object_;
      if (!object_) current_ = -1;
    }
    aim();
    return true;
  }

  bool close() {
    --depth_;
    return value_done();
  }

  const std::string_view* names_;
  std::size_t count_;
  std::vector<Found> found_;
  Capture& capture_;
  std::size_t longest_ = 0;
  std::size_t depth_ = 0;
  bool object_ = false;
  bool expect_key_ = false;
  int current_ = -1;
  unsigned keys_seen_ = 0;
  std::string fault_;
  bool repeat_ = false;
};

struct Read {
  enum class Outcome { Ok, NotJson, Repeat } outcome = Outcome::Ok;
  std::string problem;
  bool object = false;
  bool ended_early = false;  // the text ran out before the value was whole
  std::vector<Found> found;
};

// "<what> at line L column C", placed as the strict tree reader places its errors: after `consumed` bytes,
// lines counted from 1, the column the number of bytes read on the line.
std::string at_place(std::string_view text, std::size_t consumed, std::string what) {
  consumed = std::min(consumed, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return what + " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

std::string describe(rapidjson::ParseErrorCode code, bool at_end) {
  using rapidjson::ParseErrorCode;
  switch (code) {
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return "trailing characters";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringEscapeInvalid:
      return at_end ? "EOF while parsing a string" : "invalid escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      return "lone surrogate in hex escape";
    case rapidjson::kParseErrorStringMissQuotationMark:
    case rapidjson::kParseErrorStringInvalidEncoding:
      return at_end ? "EOF while parsing a string" : "control character (\\u0000-\\u001F) found while parsing a string";
    case rapidjson::kParseErrorNumberTooBig:
      return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
      return "invalid number";
    default:
      break;
  }
  if (at_end) return "EOF while parsing a value";
  switch (code) {
    case rapidjson::kParseErrorObjectMissName:
      return "key must be a string";
    case rapidjson::kParseErrorObjectMissColon:
      return "expected `:`";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return "expected `,` or `}`";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return "expected `,` or `]`";
    default:
      return "expected value";
  }
}

template <std::size_t N>
Read read_members(std::string_view text, const std::array<std::string_view, N>& names) {
  static_assert(N <= 8);
  Read out;
  if (!utf8::is_valid(text)) {
    out.outcome = Read::Outcome::NotJson;
    out.problem = "invalid UTF-8";
    out.found.resize(N);
    return out;
  }
  Capture capture;
  TextStream stream(text, capture);
  Members members(names.data(), N, capture);
  rapidjson::Reader reader;
  const rapidjson::ParseResult r = reader.Parse<kReadFlags>(stream, members);
  out.object = members.object();
  if (!r) {
    const std::size_t offset = r.Offset();
    if (r.Code() == rapidjson::kParseErrorTermination && !members.fault().empty()) {
      out.outcome = members.fault_is_repeat() ? Read::Outcome::Repeat : Read::Outcome::NotJson;
      // A key has been read whole when the handler sees it; a bracket not yet.
      out.problem = at_place(text, members.fault_is_repeat() ? offset : offset + 1, members.fault());
    } else {
      const bool at_end = offset >= text.size();
      out.outcome = Read::Outcome::NotJson;
      out.ended_early = at_end;
      out.problem = at_place(text, offset + 1, describe(r.Code(), at_end));
      if (at_end && members.in_named_string()) {
        Found& f = members.found()[static_cast<std::size_t>(members.current())];
        f.kind = Found::Kind::String;
        f.text = members.partial();
        f.cut = true;
      }
    }
  } else if (stream.Tell() < text.size()) {
    // The reader takes a NUL byte for the end of the text.
    out.outcome = Read::Outcome::NotJson;
    out.problem = at_place(text, stream.Tell() + 1, "trailing characters");
  }
  out.found = std::move(members.found());
  return out;
}

bool same_id(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

WriteReply WriteReply::from_ok(std::string event_id, bool accepted, std::string message) {
  WriteReply w;
  w.object = true;
  w.names_write = true;
  w.accepted = accepted;
  w.event_id = std::move(event_id);
  w.message = std::move(message);
  return w;
}

WriteReply read_write_reply(std::string_view body, std::string_view own_event_id) {
  static constexpr std::array<std::string_view, 3> kNames = {"accepted", "event_id", "message"};
  Read r = read_members(body, kNames);
  WriteReply w;
  if (r.outcome != Read::Outcome::Ok) {
    w.fault = r.outcome == Read::Outcome::Repeat ? WriteReply::Fault::Unreadable : WriteReply::Fault::NotJson;
    w.problem = std::move(r.problem);
    return w;
  }
  w.object = r.object;
  if (!w.object) return w;
  const Found& accepted = r.found[0];
  Found& event_id = r.found[1];
  Found& message = r.found[2];
  w.names_write = accepted.kind != Found::Kind::Absent || event_id.kind != Found::Kind::Absent;
  w.accepted = accepted.kind == Found::Kind::Bool && accepted.flag;
  if (event_id.kind == Found::Kind::String) w.event_id = std::move(event_id.text);
  if (message.kind == Found::Kind::String) w.message = std::move(message.text);
  if (!w.event_id.empty() && !same_id(w.event_id, own_event_id)) {
    w.fault = WriteReply::Fault::OtherEvent;
    w.problem = "event_id names another event than the one sent";
  }
  return w;
}

std::optional<RelayErrorMessage> relay_error_message(std::string_view body, bool body_cut) {
  static constexpr std::array<std::string_view, 2> kNames = {"error", "message"};
  Read r = read_members(body, kNames);
  const bool usable = r.outcome == Read::Outcome::Ok || (body_cut && r.ended_early);
  if (!usable || !r.object) return std::nullopt;
  Found& error = r.found[0];
  Found& message = r.found[1];
  if (error.kind != Found::Kind::Absent) {
    if (error.kind != Found::Kind::String) return std::nullopt;
    return RelayErrorMessage{std::move(error.text), error.cut};
  }
  if (message.kind == Found::Kind::String) return RelayErrorMessage{std::move(message.text), message.cut};
  return std::nullopt;
}

std::optional<std::string> json_string_member(std::string_view text, std::string_view name) {
  const std::array<std::string_view, 1> names = {name};
  Read r = read_members(text, names);
  if (r.outcome != Read::Outcome::Ok || !r.object || r.found[0].kind != Found::Kind::String)
    return std::nullopt;
  return std::move(r.found[0].text);
}

}  // namespace sorn::client
