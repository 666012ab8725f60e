// The compact JSON writer. Its output is byte-for-byte what the tool prints and signs, so the string
// escaping and number forms are fixed here rather than left to a library's defaults.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "util/json.h"
#include "util/utf8.h"

namespace sorn::json {

// Shortest round-trip form, laid out as serde_json (ryu) does: plain decimals with ".0" for whole
// values up to 17 significant positions, "0.000ddd" down to 1e-5, exponent form ("1e16", "1.5e-7")
// outside that range. Non-finite values have no JSON form and are written as null.
void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // sci is "D[.DDD]e[+-]XX": collect the digits and the exponent of the last digit.
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::string_view e = sci.substr(epos + 1);
  if (!e.empty() && e.front() == '+') e.remove_prefix(1);
  std::from_chars(e.data(), e.data() + e.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // position of the decimal point
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

namespace {

template <class Int>
void append_int(std::string& out, Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write(std::string& out, const Value& v, KeyOrder order) {
  switch (v.type()) {
    case Type::Null:
      out += "null";
      return;
    case Type::Bool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Type::Int:
      append_int(out, v.as_int());
      return;
    case Type::UInt:
      append_int(out, v.as_uint());
      return;
    case Type::Double:
      append_double(out, v.as_double());
      return;
    case Type::String:
      append_quoted(out, v.as_string());
      return;
    case Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out += ',';
        first = false;
        write(out, e, order);
      }
      out += ']';
      return;
    }
    case Type::Object: {
      const Object& o = v.as_object();
      std::vector<const Member*> members;
      members.reserve(o.size());
      for (const Member& m : o) members.push_back(&m);
      if (order == KeyOrder::Sorted) {
        // std::string compares as unsigned bytes through char_traits<char>::compare (memcmp).
        std::stable_sort(members.begin(), members.end(),
                         [](const Member* a, const Member* b) { return a->first < b->first; });
      }
      out += '{';
      bool first = true;
      for (const Member* m : members) {
        if (!first) out += ',';
        first = false;
        append_quoted(out, m->first);
        out += ':';
        write(out, m->second, order);
      }
      out += '}';
      return;
    }
  }
}

// Nested arrays and objects one member or element per line, two spaces per level, ": " after keys; empty
// ones stay "[]" and "{}". Scalars as in the compact form.
void write_pretty(std::string& out, const Value& v, KeyOrder order, std::size_t depth) {
  const auto newline = [&](std::size_t d) {
    out += '\n';
    out.append(d * 2, ' ');
  };
  if (v.is_array()) {
    const Array& a = v.as_array();
    if (a.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i > 0) out += ',';
      newline(depth + 1);
      write_pretty(out, a[i], order, depth + 1);
    }
    newline(depth);
    out += ']';
    return;
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    if (o.empty()) {
      out += "{}";
      return;
    }
    std::vector<const Member*> members;
    members.reserve(o.size());
    for (const Member& m : o) members.push_back(&m);
    if (order == KeyOrder::Sorted) {
      std::stable_sort(members.begin(), members.end(),
                       [](const Member* a, const Member* b) { return a->first < b->first; });
    }
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      newline(depth + 1);
      append_quoted(out, members[i]->first);
      out += ": ";
      write_pretty(out, members[i]->second, order, depth + 1);
    }
    newline(depth);
    out += '}';
    return;
  }
  write(out, v, order);
}

}  // namespace

void append_unicode_escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // The three-byte form of a UTF-16 surrogate is what a string of a relay's reply holds for an unpaired
      // surrogate escape (json::Reading::Reply): it is written back as that escape, as JSON.stringify
      // writes it.
      if (const char32_t unit = utf8::surrogate_at(s, i)) {
        out.append(s.data() + run, i - run);
        append_unicode_escape(out, unit);
        i += 2;
        run = i + 1;
        continue;
      }
      // JSON text is UTF-8: a byte sequence that is not is written as U+FFFD rather than passed on.
      utf8::Decoded d = utf8::decode(s, i);
      if (d.valid) {
        i += d.len - 1;
        continue;
      }
      out.append(s.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      i += d.len - 1;
      run = i + 1;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        append_unicode_escape(out, c);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void dump_to(std::string& out, const Value& v, KeyOrder order) { write(out, v, order); }

std::string dump(const Value& v, KeyOrder order) {
  std::string out;
  write(out, v, order);
  return out;
}

std::string dump_pretty(const Value& v, KeyOrder order) { return dump_pretty(v, order, 0); }

std::string dump_pretty(const Value& v, KeyOrder order, std::size_t depth) {
  std::string out;
  write_pretty(out, v, order, depth);
  return out;
}

}  // namespace sorn::json
