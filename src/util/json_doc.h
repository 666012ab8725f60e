// A JSON text read once into a flat tape, and views of the values in it.
//
// Relay replies can be tens of megabytes. json::Value makes a node of every string, array and object and
// takes several times the text's size; a Doc keeps the text it was given and one 8-byte word per value
// (two for a number), so a reply costs its own size and about a third more. Strings are decoded where they
// stand in the text; a string without escapes is left as it was, so the writer copies it as it stood.
//
// What Doc::parse accepts with Reading::Strict, and the values it reads, are exactly those of json::parse
// with the default options (strict JSON, depth at most 512, duplicate keys kept with the last one found by
// find(), no byte-order mark); on a refusal the error is json::parse's own, with its wording and position.
//
// Outside JSON (a relay's reply, JSON carried in an event's content or a record) is read as JSON.parse
// reads it, with one of the other readings. Three things that json::parse refuses are then taken:
//   - an escape of an unpaired UTF-16 surrogate ("\ud800"), which the JSON grammar allows: the string
//     holds the surrogate in its three-byte form and is written back as the escape;
//   - a number beyond a double's range ("1e400"), which JSON.parse reads as Infinity: a number that fits
//     no integer and no finite double, written back as it stood;
//   - a value nested past the depth bound, where the reading allows it: its grammar is checked, nothing of
//     it is kept, and a null stands in its place.
// Anything else that json::parse refuses is refused the same way, with json::parse's error for the fault
// that stopped the reading, where it stands (as if what the reading took before it were plain JSON, and with
// no depth bound where the reading has none). The error is found in the one pass, never by a second parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"
#include "util/json.h"

namespace sorn::json {

class Doc;
class View;

namespace detail {
struct DocData;
}  // namespace detail

enum class Reading {
  // json::parse's accept set and values.
  Strict,
  // A relay's query reply as the reads that print it take it: every element kept as sent, but for the
  // members of its events that no NIP-01 field names, which no reader prints or uses: they are checked and
  // left out whatever they hold. A value nested past the depth bound inside an element of the root array
  // is checked, not kept, and stands as null (View::holds_deep() tells the values that hold one, which no
  // output can carry).
  Reply,
  // A relay's query reply read for its events (picks, lookups, typed reads, records): of each element of
  // the root array only what a NIP-01 field can use is kept. A member no NIP-01 field names, an element
  // that is no object, and a container where an event has a string or a number, are checked and left out
  // (a null in the place of a value), whatever they hold and however deep they nest; the rest reads as in
  // Reply, so an event reads the same either way.
  Events,
  // JSON carried in outside data (an event's content, a decrypted record, a relay's document or message):
  // the text may hold the three-byte form of a surrogate (a string read from a reply that held an unpaired
  // surrogate escape), which is a character of the string that holds it, as in JSON.parse's UTF-16; a high
  // and a low one side by side are the one character they pair into. A value nested past the depth bound
  // anywhere is checked, not kept, and reads as null.
  Carried,
};

// One value inside a Doc; valid while the Doc lives (moving the Doc keeps it valid). A default View is
// absent: find() gives one for a missing member, and every is_*() is false on it.
class View {
 public:
  View() = default;

  bool exists() const { return doc_ != nullptr; }
  explicit operator bool() const { return exists(); }

  Type type() const;  // Null for an absent view
  bool is_null() const { return exists() && type() == Type::Null; }
  bool is_bool() const { return exists() && type() == Type::Bool; }
  // Int holds values that fit int64; UInt only those above INT64_MAX. Both are "integers".
  bool is_integer() const { return exists() && (type() == Type::Int || type() == Type::UInt); }
  bool is_number() const { return is_integer() || (exists() && type() == Type::Double); }
  bool is_string() const { return exists() && type() == Type::String; }
  bool is_array() const { return exists() && type() == Type::Array; }
  bool is_object() const { return exists() && type() == Type::Object; }

  // Accessors; calling one on the wrong type is a programming error (checked with assert).
  bool as_bool() const;
  std::int64_t as_int() const;    // Int only
  std::uint64_t as_uint() const;  // Int >= 0 or UInt
  double as_double() const;       // any number
  std::string_view as_string() const;
  bool fits_i64() const;
  bool fits_u64() const;

  // A string that had no escape in the text: its bytes, with the quotes around them, are what the writer
  // would write for it (the text is valid UTF-8 and JSON allows no control character in a string).
  bool is_plain_string() const;
  // A string holding an unpaired surrogate (any reading but Strict): as_string() gives the surrogate as its
  // three bytes (ED A0..BF xx), which are not UTF-8; json::write_string writes it back as the escape.
  bool has_lone_surrogate() const;
  // A number beyond a double's range (any reading but Strict): its text as it stood, else empty. Such a
  // number is a Double whose as_double() is an infinity; it fits no integer.
  std::string_view out_of_range_text() const;
  // Whether the value is, or holds, a value nested past the depth bound that the reading left out (a null
  // in its place): what no output can carry. Of repeated members every copy counts, as the writer writes
  // each (a reader that takes the last copy of a member asks that copy).
  bool holds_deep() const;
  // The quoted form of a plain string as it stands in the text.
  std::string_view quoted_text() const;

  // Elements of an array or members of an object; 0 for anything else.
  std::size_t size() const;
  // The last member with that key (as json::Value::find does), or an absent view.
  View find(std::string_view key) const;
  // Element i of an array (i < size()), walking from the first.
  View at(std::size_t i) const;

  // Children in order: the elements of an array. For an object, members() gives (key, value) pairs.
  class Iter {
   public:
    View operator*() const { return View(doc_, at_); }
    Iter& operator++();
    bool operator==(const Iter& o) const { return at_ == o.at_; }
    bool operator!=(const Iter& o) const { return at_ != o.at_; }

   private:
    friend class View;
    Iter(const detail::DocData* d, std::uint32_t at) : doc_(d), at_(at) {}
    const detail::DocData* doc_;
    std::uint32_t at_;
  };
  struct Range {
    Iter b, e;
    Iter begin() const { return b; }
    Iter end() const { return e; }
  };
  struct Member;
  class MemberIter {
   public:
    Member operator*() const;
    MemberIter& operator++();
    bool operator!=(const MemberIter& o) const { return at_ != o.at_; }

   private:
    friend class View;
    MemberIter(const detail::DocData* d, std::uint32_t at) : doc_(d), at_(at) {}
    const detail::DocData* doc_;
    std::uint32_t at_;
  };
  struct MemberRange {
    MemberIter b, e;
    MemberIter begin() const { return b; }
    MemberIter end() const { return e; }
  };
  Range elements() const;       // empty unless an array
  MemberRange members() const;  // empty unless an object

  // A copy as json::Value (for the small pieces that code built on Value keeps: one tag, one content).
  Value to_value() const;

  // Where the value sits in its Doc: two views of one Doc are the same value when their indexes agree.
  std::uint32_t index() const { return at_; }

 private:
  friend class Doc;
  friend class Iter;
  friend class MemberIter;
  View(const detail::DocData* d, std::uint32_t at) : doc_(d), at_(at) {}
  std::uint64_t word() const;

  const detail::DocData* doc_ = nullptr;
  std::uint32_t at_ = 0;
};

struct View::Member {
  View key, value;
};

// json::integer_value for a value of a Doc: the integer a number stands for as JSON.parse reads it.
std::optional<std::int64_t> integer_value(View v);

class Doc {
 public:
  Doc();
  Doc(Doc&&) noexcept;
  Doc& operator=(Doc&&) noexcept;
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  ~Doc();

  // Takes the text over. `valid_utf8`: the caller has checked the whole text (a relay reply is checked
  // once, when it arrives); otherwise it is checked here. Text of 1 GiB or more is refused.
  static Expected<Doc, ParseError> parse(std::string text, bool valid_utf8 = false,
                                         Reading reading = Reading::Strict);
  // Whether parse would accept the text, and the type of its root value, without keeping anything: for a
  // reply that is printed as it was sent.
  static Expected<Type, ParseError> check(const std::string& text, bool valid_utf8,
                                          Reading reading = Reading::Strict);

  View root() const;
  // The value whose first word is at `index` (View::index() of a view of this Doc).
  View view_at(std::uint32_t index) const;
  // Some value nested past the depth bound was left out (null in its place): what no output can carry.
  bool left_out_deep() const;
  // The text as read: each string view points into it, its escapes decoded in place.
  std::string_view text() const;
  // The text, its escaped strings decoded where they stand (each view's string is at the same offset in
  // it), for a reader that keeps its own records of offsets. The Doc and its views are gone after this.
  std::string take_text() &&;
  // Memory held (text, tape), for benchmarks.
  std::size_t bytes_held() const;

 private:
  std::unique_ptr<detail::DocData> d_;
};

}  // namespace sorn::json
