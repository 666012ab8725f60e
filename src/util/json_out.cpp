/*
 * Writes JSON text through a bounded buffer: Out gathers small pieces in buf_ and passes them to
 * the sink once the capacity would be passed, while large pieces skip the buffer. write walks a
 * View recursively and picks, for each type, a literal, a number form or string quoting. It sorts
 * object members by key before writing them. Buffered bytes reach the sink only through flush, so
 * callers such as to_text must call it last.
 */
#include "util/json_out.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <vector>

#include "util/utf8.h"

namespace sorn::json {

namespace {

// What a byte below 0x20 becomes inside a string literal; 0 for the bytes written as \u00xx.
char short_escape(unsigned char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

}  // namespace

Out::Out(Sink sink, std::size_t capacity)
    : cap_(std::max<std::size_t>(capacity, 64)), sink_(std::move(sink)) {}

void Out::flush() {
  if (buf_.empty()) return;
  sink_(buf_);
  buf_.clear();
}

void Out::raw(std::string_view bytes) {
  // Flushing before a direct sink call keeps the output in order. With cap_ 64 and 50 bytes
  // buffered, a 20-byte piece is flushed and then buffered, because 20 < 32. A 40-byte piece goes
  // straight to the sink.
  if (buf_.size() + bytes.size() > cap_) {
    flush();
    if (bytes.size() >= cap_ / 2) {
      sink_(bytes);
      return;
    }
  }
  buf_.append(bytes);
}

void Out::quoted_valid(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  put('"');
  // Bytes that need no escape are written as whole slices from run up to the next escaped byte.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes of 0x80 and above pass through unchanged, because the text is valid UTF-8.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    raw(s.substr(run, i - run));
    run = i + 1;
    char esc[6] = {'\\', 0, 0, 0, 0, 0};
    std::size_t n = 2;
    if (c == '"' || c == '\\') {
      esc[1] = static_cast<char>(c);
    } else if (const char e = short_escape(c)) {
      esc[1] = e;
    } else {
      esc[1] = 'u';
      esc[2] = '0';
      esc[3] = '0';
      esc[4] = kHex[c >> 4];
      esc[5] = kHex[c & 0x0F];
      n = 6;
    }
    raw(std::string_view(esc, n));
  }
  raw(s.substr(run));
  put('"');
}

void Out::quoted(std::string_view s) {
  if (utf8::is_valid(s)) {
    quoted_valid(s);
    return;
  }
  // Invalid UTF-8 is escaped whole into a temporary string by append_quoted.
  std::string text;
  append_quoted(text, s);
  raw(text);
}

void Out::number(std::int64_t v) {
  // Twenty digits plus a sign fit in 24 bytes.
  char b[24];
  const auto r = std::to_chars(b, b + sizeof b, v);
  raw(std::string_view(b, static_cast<std::size_t>(r.ptr - b)));
}

void Out::number(std::uint64_t v) {
  char b[24];
  const auto r = std::to_chars(b, b + sizeof b, v);
  raw(std::string_view(b, static_cast<std::size_t>(r.ptr - b)));
}

void Out::number(double d) {
  std::string text;
  append_double(text, d);
  raw(text);
}

void write_string(Out& out, View s) {
  if (s.is_plain_string()) {
    // The stored text is written unchanged, with no quoting pass.
    out.raw(s.quoted_text());
  } else if (s.has_lone_surrogate()) {
    out.quoted(s.as_string());  // not UTF-8: each surrogate is written as its escape
  } else {
    out.quoted_valid(s.as_string());
  }
}

void write(Out& out, View v) {
  switch (v.type()) {
    case Type::Null:
      out.raw("null");
      return;
    case Type::Bool:
      out.raw(v.as_bool() ? "true" : "false");
      return;
    case Type::Int:
      out.number(v.as_int());
      return;
    case Type::UInt:
      out.number(v.as_uint());
      return;
    case Type::Double:
      // A number beyond a double's range is written as it stood.
      if (const std::string_view text = v.out_of_range_text(); !text.empty()) {
        out.raw(text);
      } else {
        out.number(v.as_double());
      }
      return;
    case Type::String:
      write_string(out, v);
      return;
    case Type::Array: {
      out.put('[');
      bool first = true;
      for (const View e : v.elements()) {
        if (!first) out.put(',');
        first = false;
        write(out, e);
      }
      out.put(']');
      return;
    }
    case Type::Object: {
      // Members are copied so they can be sorted; stable_sort keeps duplicate keys in their input
      // order.
      std::vector<View::Member> members;
      members.reserve(v.size());
      for (const View::Member m : v.members()) members.push_back(m);
      // Unsigned byte order, as std::string's comparison (char_traits::compare is memcmp).
      std::stable_sort(members.begin(), members.end(), [](const View::Member& a, const View::Member& b) {
        return a.key.as_string() < b.key.as_string();
      });
      out.put('{');
      bool first = true;
      for (const View::Member& m : members) {
        if (!first) out.put(',');
        first = false;
        write_string(out, m.key);
        out.put(':');
        write(out, m.value);
      }
      out.put('}');
      return;
    }
  }
}

std::string to_text(View v) {
  std::string text;
  Out out([&](std::string_view piece) { text.append(piece); });
  write(out, v);
  // Required, because Out's destructor drops anything still buffered.
  out.flush();
  return text;
}

}  // namespace sorn::json
