// Mention scanning on arbitrary text: the first line of the input lists known names (split at '|'),
// the rest is the message. The known-name matching is also checked against a plain reading of the
// rule: names sorted longest first, each tried in turn.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/mentions.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace {

// ASCII white space without the vertical tab. It is the set accepted before an '@' and, through
// is_end, after a known name.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// Folds only 'A' to 'Z'; other bytes, including non-ASCII ones, stay as they are and compare
// exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool is_end(char c) { return is_ws(c) || std::string_view("!),.:;?]}").find(c) != std::string_view::npos; }
bool is_run(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Plain model of the known-name rule. For each '@' at the start or after white space, the trimmed
// non-empty names are tried longest first. Equal-length names that both match lower to the same
// mention, so their order cannot change the result.
std::vector<std::string> reference(std::string_view text, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  std::vector<std::string_view> names;
  for (const auto& n : known) {
    std::string_view t = sorn::unicode::trim(n);
    if (!t.empty()) names.push_back(t);
  }
  std::stable_sort(names.begin(), names.end(), [](auto a, auto b) { return a.size() > b.size(); });
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '@' || (at > 0 && !is_ws(text[at - 1]))) continue;
    std::string_view rest = text.substr(at + 1);
    if (rest.empty()) continue;
    std::string mention;
    for (std::string_view name : names) {
      // A name longer than the rest, or one that would end inside a multi-byte UTF-8 character of
      // the text, cannot match.
      if (name.size() > rest.size() || !sorn::utf8::is_char_boundary(rest, name.size())) continue;
      if (lowered(rest.substr(0, name.size())) != lowered(name)) continue;
      if (name.size() < rest.size() && !is_end(rest[name.size()])) continue;
      // The lowered name equals the lowered text prefix it matched.
      mention = lowered(name);
      break;
    }
    // No known name matched, so the mention falls back to the run of [A-Za-z0-9._-]; an empty run
    // gives no mention.
    if (mention.empty()) {
      std::size_t n = 0;
      while (n < rest.size() && is_run(rest[n])) ++n;
      if (n == 0) continue;
      mention = lowered(rest.substr(0, n));
    }
    // A linear search keeps first-appearance order, like the set and vector of the real function.
    if (std::find(out.begin(), out.end(), mention) == out.end()) out.push_back(mention);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Without a line feed the whole input is the message and no names are given; otherwise the line
  // feed belongs to neither part.
  const std::size_t nl = input.find('\n');
  std::string_view names_line = nl == std::string_view::npos ? std::string_view() : input.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? input : input.substr(nl + 1);

  std::vector<std::string> names;
  // Using <= pushes an empty piece after a trailing '|' and for an empty line. For example "a||b"
  // gives "a", "", "b", so empty and blank names reach the trimming.
  for (std::size_t start = 0; start <= names_line.size();) {
    std::size_t bar = names_line.find('|', start);
    if (bar == std::string_view::npos) bar = names_line.size();
    names.emplace_back(names_line.substr(start, bar - start));
    start = bar + 1;
  }

  const std::string stripped = sorn::sdk::strip_code_regions(text);
  if (stripped.size() > text.size()) __builtin_trap();  // a region never grows the text
  (void)sorn::sdk::extract_nostr_uris(stripped);
  (void)sorn::sdk::extract_nostr_uris(text);
  // Only the known-name matcher is compared with the model; the other calls only have to return.
  if (sorn::sdk::extract_at_mentions_with_known(text, names) != reference(text, names)) __builtin_trap();
  (void)sorn::sdk::extract_at_mentions_with_known(stripped, names);
  return 0;
}
