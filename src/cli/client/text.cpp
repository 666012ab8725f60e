/*
 * Decodes UTF-8 and trims Unicode white space from both ends of a string_view without copying.
 * decode_utf8_at is the shared primitive: trimming walks forwards from the start and backwards
 * from the end, and stops at the first character that is not white space or does not decode.
 */
#include "cli/client/text.h"

namespace sorn::cli {

bool is_unicode_space(char32_t c) {
  // 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& cp) {
  if (i >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // min is the smallest code point each length may carry; for example, C0 80 decodes to 0, which
  // is below 0x80, so that overlong form returns 0.
  std::size_t len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the view returns 0 instead of reading past it.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string_view trim_unicode_space(std::string_view s) {
  // Leading: decode forwards.
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8_at(s, start, cp);
    // A byte that does not decode ends the leading trim, so it and everything after it are kept.
    if (len == 0 || !is_unicode_space(cp)) break;
    start += len;
  }
  s.remove_prefix(start);
  // Trailing: find the start of the last character (at most 4 bytes back) and test it.
  while (!s.empty()) {
    std::size_t back = 1;
    while (back < 4 && back < s.size() && (static_cast<unsigned char>(s[s.size() - back]) & 0xC0) == 0x80) ++back;
    char32_t cp = 0;
    const std::size_t at = s.size() - back;
    // Stray continuation bytes decode to a different length than back (or to none), which stops
    // the trailing trim.
    if (decode_utf8_at(s, at, cp) != back || !is_unicode_space(cp)) break;
    s.remove_suffix(back);
  }
  return s;
}

}  // namespace sorn::cli
