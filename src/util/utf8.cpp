#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace sorn::utf8 {

Decoded decode(std::string_view s, std::size_t pos) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = b(pos);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;        // continuation bytes
  unsigned char lo = 0x80; // allowed range of the second byte (excludes overlongs and surrogates)
  unsigned char hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    if (i >= s.size()) return {kReplacement, i - pos, false};
    const unsigned char c = b(i);
    const unsigned char min = k == 0 ? lo : 0x80;
    const unsigned char max = k == 0 ? hi : 0xBF;
    if (c < min || c > max) return {kReplacement, i - pos, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, need + 1, true};
}

std::size_t first_invalid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Relay replies are mostly ASCII: eight bytes at a time while no byte has its high bit set.
    while (s.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, sizeof w);
      if ((w & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Decoded d = decode(s, i);
    if (!d.valid) return i;
    i += d.len;
  }
  return std::string_view::npos;
}

bool is_valid(std::string_view s) { return first_invalid(s) == std::string_view::npos; }

void append(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Valid runs are copied whole; each maximal invalid subpart becomes one U+FFFD.
  while (!s.empty()) {
    const std::size_t bad = first_invalid(s);
    if (bad == std::string_view::npos) {
      out.append(s);
      break;
    }
    out.append(s.substr(0, bad));
    append(out, kReplacement);
    s.remove_prefix(bad + decode(s, bad).len);
  }
  return out;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for_each(s, [&](const Decoded&, std::size_t) { ++n; });
  return n;
}

bool is_char_boundary(std::string_view s, std::size_t i) {
  if (i == 0 || i >= s.size()) return i <= s.size();
  // Walk back over at most three continuation bytes to the lead, and see whether the character
  // that starts there is valid and covers i.
  std::size_t start = i;
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++k) --start;
  if (start == i) return true;
  Decoded d = decode(s, start);
  return !(d.valid && start + d.len > i);
}

std::string_view truncate_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += decode(s, i).len;
  return s.substr(0, i);
}

std::string_view truncate_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t end = max_bytes;
  while (end > 0 && !is_char_boundary(s, end)) --end;
  return s.substr(0, end);
}

std::string text_of(std::string_view s) {
  std::string out;
  std::size_t run = 0;
  for (std::size_t i = s.find('\xED'); i != std::string_view::npos; i = s.find('\xED', i + 1)) {
    if (surrogate_at(s, i) == 0) continue;
    if (out.empty()) out.reserve(s.size());
    out.append(s.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    i += 2;
    run = i + 1;
  }
  if (run == 0) return std::string(s);
  out.append(s.data() + run, s.size() - run);
  return out;
}

char32_t surrogate_at(std::string_view s, std::size_t i) {
  if (s.size() - i < 3 || static_cast<unsigned char>(s[i]) != 0xED) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
  if ((b1 & 0xE0) != 0xA0 || (b2 & 0xC0) != 0x80) return 0;
  return 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

}  // namespace sorn::utf8
