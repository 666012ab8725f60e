// A plain JSON value, a strict reader and a compact writer.
//
// The reader sits on nlohmann-json's SAX interface in one translation unit, so the heavy header stays
// out of the rest of the code. Objects keep their members in document order (duplicates are kept too,
// unless the reader is told to refuse them); the writer puts the keys of generic objects in ascending
// byte order and those of typed records in the order they were added.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/expected.h"

namespace sorn::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

enum class Type { Null, Bool, Int, UInt, Double, String, Array, Object };

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned u) : v_(static_cast<std::uint64_t>(u)) {}
  Value(unsigned long u) : v_(static_cast<std::uint64_t>(u)) {}
  Value(unsigned long long u) : v_(static_cast<std::uint64_t>(u)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  // Copies build the new alternative in place. std::variant's own copy constructor (libstdc++ 12) would,
  // when a string or vector copy throws (out of memory), destroy its half-made storage by visiting an
  // index that was never set, and the unwinding would jump through garbage instead of reaching the
  // handler that reports "out of memory".
  Value(const Value& o) : v_(copy_of(o.v_)) {}
  Value& operator=(const Value& o) {
    if (this != &o) v_ = copy_of(o.v_);
    return *this;
  }
  Value(Value&&) noexcept = default;
  Value& operator=(Value&&) noexcept = default;
  ~Value() = default;

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Type type() const;
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  // Int holds values that fit int64; UInt only those above INT64_MAX. Both are "integers".
  bool is_integer() const { return type() == Type::Int || type() == Type::UInt; }
  bool is_number() const { return is_integer() || type() == Type::Double; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Accessors; calling one on the wrong type is a programming error (checked with assert).
  bool as_bool() const;
  std::int64_t as_int() const;    // Int only
  std::uint64_t as_uint() const;  // Int >= 0 or UInt
  double as_double() const;       // any number
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Integer in range helpers: nullptr-safe ways to read a number that must be a whole value.
  bool fits_i64() const;
  bool fits_u64() const;

  // Object members. find() returns the last member with that key (as most JSON readers do), or null.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Typed-record building: appends a member (keeps insertion order). Returns *this for chaining.
  Value& set(std::string key, Value v);
  // Array building.
  Value& push(Value v);

  bool operator==(const Value& o) const;

 private:
  using Variant =
      std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;
  static Variant copy_of(const Variant& v);
  Variant v_ = nullptr;
};

// The integer a number stands for as JSON.parse reads it: a number whose value is whole and at most 2^53 in
// magnitude, however it is spelled (1765001000, 1765001000.0, 1765001000e0, 1.765001e9 and 17650010000e-1
// are all 1765001000). None for a fraction, for a value beyond 2^53 (where JSON.parse holds no exact
// integer) or beyond a double's range, and for anything that is not a number. Every reader of an integer
// from outside data (an event's created_at or kind, a count in a relay's message, a number in carried
// JSON) reads it with this, so that a number is its value, never its spelling.
std::optional<std::int64_t> integer_value(double d);
std::optional<std::int64_t> integer_value(const Value& v);

struct ParseError {
  std::string message;  // e.g. "expected value at line 1 column 1"
  std::size_t line = 0;
  std::size_t column = 0;
};

struct ParseOptions {
  bool reject_duplicate_keys = false;  // "duplicate key \"x\" at line L column C"
  bool allow_bom = false;              // a leading U+FEFF is otherwise an error
  std::size_t max_depth = 512;
};

// Strict: one value, whitespace around it, nothing after it. Numbers: integers that fit int64 are Int,
// larger non-negative ones that fit uint64 are UInt, everything else is Double.
Expected<Value, ParseError> parse(std::string_view text, const ParseOptions& opts = {});

// JSON carried in outside data (an event's content, a decrypted record, a relay's document or message),
// read as JSON.parse reads it (json_doc.h, json::Reading::Carried): an unpaired surrogate, escaped or in its
// three-byte form, is a character of its string (written back as its escape); a number beyond a double's
// range is an infinite Double (written as null, as JSON.stringify writes it); a value nested past the
// depth bound is read and stands as null; of a repeated key the last is the one find() gives. Text that
// JSON.parse refuses is refused, in json::parse's words.
Expected<Value, ParseError> parse_carried(std::string_view text);

enum class KeyOrder {
  Sorted,     // generic objects: keys in ascending byte order at every level
  Insertion,  // typed records: members in the order they were set
};

// Compact form, no spaces. Strings: ", \\ and the control characters below U+0020 escaped (\b \f \n \r \t,
// the others as \u00xx with lower-case hex); everything else, U+007F and U+2028 included, written raw.
// Bytes that are not valid UTF-8 are written as U+FFFD (one per maximal invalid subpart), so the output
// is always valid JSON text; but the three-byte form of a UTF-16 surrogate (ED A0..BF xx), which a string
// read from a relay's reply holds for an unpaired surrogate escape, is written as that escape (\udxxx).
std::string dump(const Value& v, KeyOrder order = KeyOrder::Sorted);
void dump_to(std::string& out, const Value& v, KeyOrder order = KeyOrder::Sorted);
// The same values laid out for people: one member or element per line, two spaces of indentation per
// level, ": " after each key, "[]" and "{}" for empty ones; no line feed at the end.
std::string dump_pretty(const Value& v, KeyOrder order = KeyOrder::Sorted);
// The same for a value nested `depth` levels deep (its inner lines indented accordingly).
std::string dump_pretty(const Value& v, KeyOrder order, std::size_t depth);
// Appends s as a JSON string literal with the escaping above.
void append_quoted(std::string& out, std::string_view s);
// Appends the escape of one UTF-16 code unit: \u and four lower-case hex digits.
void append_unicode_escape(std::string& out, char32_t unit);
// Appends a double in the writer's number form (non-finite values as null).
void append_double(std::string& out, double d);

}  // namespace sorn::json
