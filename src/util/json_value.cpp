/*
 * Accessors on Value read the variant v_. Its alternative index is cast straight to Type, so the
 * variant's alternatives must stay in the same order as the Type enumerators. The typed getters
 * assert their precondition and then call std::get, which throws on a mismatch when asserts are
 * compiled out. Objects are sequences of key/value members in insertion order, and lookup,
 * equality and the builders all work on that sequence.
 */
#include <cassert>
#include <cmath>
#include <limits>

#include "util/json.h"

namespace sorn::json {

Type Value::type() const { return static_cast<Type>(v_.index()); }

bool Value::as_bool() const {
  assert(is_bool());
  return std::get<bool>(v_);
}

std::int64_t Value::as_int() const {
  assert(type() == Type::Int);
  return std::get<std::int64_t>(v_);
}

std::uint64_t Value::as_uint() const {
  assert(fits_u64());
  // A negative Int fails the assertion above, so an Int that reaches this cast keeps its value.
  if (type() == Type::Int) return static_cast<std::uint64_t>(std::get<std::int64_t>(v_));
  return std::get<std::uint64_t>(v_);
}

double Value::as_double() const {
  assert(is_number());
  switch (type()) {
    case Type::Int:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::UInt:
      return static_cast<double>(std::get<std::uint64_t>(v_));
    default:
      return std::get<double>(v_);
  }
}

const std::string& Value::as_string() const {
  assert(is_string());
  return std::get<std::string>(v_);
}

const Array& Value::as_array() const {
  assert(is_array());
  return std::get<Array>(v_);
}

Array& Value::as_array() {
  assert(is_array());
  return std::get<Array>(v_);
}

const Object& Value::as_object() const {
  assert(is_object());
  return std::get<Object>(v_);
}

Object& Value::as_object() {
  assert(is_object());
  return std::get<Object>(v_);
}

bool Value::fits_i64() const { return type() == Type::Int; }

bool Value::fits_u64() const {
  if (type() == Type::UInt) return true;
  return type() == Type::Int && std::get<std::int64_t>(v_) >= 0;
}

std::optional<std::int64_t> integer_value(double d) {
  constexpr double kMaxExact = 9007199254740992.0;  // 2^53
  // NaN fails both comparisons.
  if (!(d >= -kMaxExact && d <= kMaxExact) || std::trunc(d) != d) return std::nullopt;
  // Passing the range test puts the value well inside int64, so the cast is defined; for example,
  // 2^53 + 2 fails the range and 0.5 fails trunc.
  return static_cast<std::int64_t>(d);  // -0 is 0
}

std::optional<std::int64_t> integer_value(const Value& v) {
  // An integer is read as JSON.parse reads it too: through the double it rounds to.
  if (!v.is_number()) return std::nullopt;
  return integer_value(v.as_double());
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = std::get<Object>(v_);
  // Scanning from the end makes the last of several duplicate keys win.
  for (auto it = o.rbegin(); it != o.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) {
  // This reuses the const search; the returned pointer refers into this non-const object.
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

Value::Variant Value::copy_of(const Variant& v) {
  // A prvalue made by the in-place constructor: a throwing copy leaves no variant behind to destroy.
  return std::visit([](const auto& x) { return Variant(std::in_place_type<std::decay_t<decltype(x)>>, x); },
                    v);
}

Value& Value::set(std::string key, Value v) {
  // A value that is not an object is replaced by an empty one first, which discards what it held;
  // push does the same for arrays.
  if (!is_object()) v_ = Object{};
  std::get<Object>(v_).emplace_back(std::move(key), std::move(v));
  return *this;
}

Value& Value::push(Value v) {
  if (!is_array()) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(v));
  return *this;
}

// Comparing the variants makes the type and the member order both count.
bool Value::operator==(const Value& o) const { return v_ == o.v_; }

}  // namespace sorn::json
