// For the tests and the fuzz target of json::Doc only: the error a reading must give, found the slow way.
//
// Strict reads exactly as json::parse, so its error is json::parse's. Outside JSON is read as JSON.parse
// reads it; a refusal is worded as json::parse words the fault that stopped the reading, where it stands.
// Here that is json::parse's own error on a copy of the text in which what the reading takes and json::parse
// refuses is made plain, in place and at the same length (line feeds stay where they are):
//   - in a string, the escape of an unpaired surrogate becomes an escaped NUL ("\u0000"); in carried JSON,
//     a surrogate's three-byte form becomes three blanks (one after a backslash too, which stays refused);
//   - outside strings, a number beyond a double's range where a value can stand becomes a 0 and blanks;
// and with no depth bound where the reading has none (carried JSON anywhere, a reply inside its root array).
// No other value is made plain: a value a reading leaves out unread is still JSON, and its faults count.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "util/expected.h"
#include "util/json.h"
#include "util/json_doc.h"
#include "util/utf8.h"

namespace sorn::json::oracle {

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of the "\uXXXX" escape at i, or -1 when there is none.
inline int escape_at(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int cp = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int v = hex_digit(s[i + k]);
    if (v < 0) return -1;
    cp = cp << 4 | v;
  }
  return cp;
}

// Length of the number json::parse's lexer reads at i, 0 when it reads none there.
inline std::size_t number_at(std::string_view s, std::size_t i) {
  const std::size_t from = i;
  const auto digit = [&] { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digit()) return 0;
  if (s[i++] != '0') {
    while (digit()) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digit()) return 0;
    while (digit()) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit()) return 0;
    while (digit()) ++i;
  }
  return i - from;
}

inline std::string made_plain(std::string_view original, Reading reading) {
  std::string text(original);
  const bool carried = reading == Reading::Carried;
  const auto blank_surrogate = [&](std::size_t i) {
    if (!carried || utf8::surrogate_at(text, i) == 0) return false;
    text.replace(i, 3, "   ");
    return true;
  };
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        const std::size_t len = number_at(text, i);
        if (len == 0) continue;
        // A value a reading took stands at the start, or after whitespace, '[', ',' or ':'; a number right
        // after another token is where the reading stopped, and stays as it is (made plain, it could be
        // read with what comes before it as another token).
        const bool value =
            i == 0 || std::string_view(" \t\r\n[,:").find(original[i - 1]) != std::string_view::npos;
        const std::string digits = text.substr(i, len);
        if (value && !std::isfinite(std::strtod(digits.c_str(), nullptr))) {
          text.replace(i, len, "0" + std::string(len - 1, ' '));
        }
        i += len - 1;
      }
      continue;
    }
    if (blank_surrogate(i)) {
      i += 2;
    } else if (c == '"') {
      in_string = false;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (blank_surrogate(i + 1)) {
        i += 3;
        continue;
      }
      const int cp = escape_at(text, i);
      if (cp < 0) {
        ++i;  // the escaped byte; a bad \u escape is json::parse's to refuse
        continue;
      }
      const int low = cp >= 0xD800 && cp <= 0xDBFF ? escape_at(text, i + 6) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;
        continue;
      }
      if (cp >= 0xD800 && cp <= 0xDFFF) text.replace(i + 2, 4, "0000");
      i += 5;
    }
  }
  return text;
}

// What `reading` must give for the text: its value when json::parse reads the made-plain text, else that
// error.
inline Expected<Value, ParseError> reference(std::string_view text, Reading reading) {
  if (reading == Reading::Strict) return parse(text);
  ParseOptions options;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (reading == Reading::Carried || (first != std::string_view::npos && text[first] == '[')) {
    options.max_depth = std::numeric_limits<std::size_t>::max();
  }
  return parse(made_plain(text, reading), options);
}

}  // namespace sorn::json::oracle
