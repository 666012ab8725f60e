#include "util/quote.h"

#include "util/unicode.h"
#include "util/utf8.h"

namespace sorn {

namespace {

void append_hex_escape(std::string& out, const char* prefix, unsigned long v) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  // The do loop writes at least one digit, so zero prints as 0. The digits are collected low first
  // and then written out in reverse.
  do {
    buf[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  out += prefix;
  while (n > 0) out += buf[--n];
  out += '}';
}

}  // namespace

std::string debug_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  utf8::for_each(s, [&](const utf8::Decoded& d, std::size_t at) {
    if (!d.valid) {
      for (std::size_t k = 0; k < d.len; ++k) append_hex_escape(out, "\\x{", static_cast<unsigned char>(s[at + k]));
      return;
    }
    switch (d.cp) {
      case U'"':
        out += "\\\"";
        return;
      case U'\\':
        out += "\\\\";
        return;
      case U'\t':
        out += "\\t";
        return;
      case U'\r':
        out += "\\r";
        return;
      case U'\n':
        out += "\\n";
        return;
      case 0:
        out += "\\0";
        return;
      default:
        break;
    }
    if (unicode::is_grapheme_extend(d.cp) || !unicode::is_printable(d.cp)) {
      append_hex_escape(out, "\\u{", d.cp);
    } else {
      out.append(s.substr(at, d.len));
    }
  });
  out += '"';
  return out;
}

}  // namespace sorn
