// Mention scanning on arbitrary text: the first line of the input lists known names (split at '|'),
// the rest is the message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/mentions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  std::string_view names_line = nl == std::string_view::npos ? std::string_view() : input.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? input : input.substr(nl + 1);

  std::vector<std::string> names;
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
  for (const std::string& m : sorn::sdk::extract_at_mentions_with_known(text, names)) {
    if (m.empty()) __builtin_trap();
  }
  (void)sorn::sdk::extract_at_mentions_with_known(stripped, names);
  return 0;
}
