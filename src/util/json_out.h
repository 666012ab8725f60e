// A buffered writer of JSON text, and the compact form of a Doc's values through it.
//
// The writer holds one buffer of a fixed size and hands it to its sink whenever it fills; a piece larger
// than half the buffer goes to the sink directly, so a long string is never copied whole. Everything it
// writes follows json::dump: the same string escaping, number forms and key order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/json_doc.h"

namespace sorn::json {

class Out {
 public:
  using Sink = std::function<void(std::string_view)>;
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

  explicit Out(Sink sink, std::size_t capacity = kDefaultCapacity);
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  // Does not flush: what was not flushed is dropped (a command that fails writes nothing more).
  ~Out() = default;

  void raw(std::string_view bytes);
  void put(char c) {
    if (buf_.size() >= cap_) flush();
    buf_ += c;
  }
  // s as a JSON string literal, escaped as json::append_quoted does (invalid UTF-8 as U+FFFD).
  void quoted(std::string_view s);
  // The same for text known to be valid UTF-8 (the strings of a Doc).
  void quoted_valid(std::string_view s);
  void number(std::int64_t v);
  void number(std::uint64_t v);
  void number(double d);
  // Hands what is buffered to the sink.
  void flush();

 private:
  std::string buf_;
  std::size_t cap_;
  Sink sink_;
};

// The compact form of v as json::dump(v.to_value(), KeyOrder::Sorted) writes it: object keys in ascending
// byte order at every level (members of equal keys keep their order).
void write(Out& out, View v);
// A string value: its text as it stood when it had no escape, else quoted (an unpaired surrogate as its
// escape).
void write_string(Out& out, View s);

// The compact form of v as a string (small values, tests).
std::string to_text(View v);

}  // namespace sorn::json
