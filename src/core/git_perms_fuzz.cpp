// Protection tags come from announcements on the relay: the pattern and rule parsers must take any
// input without crashing or reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/git_perms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)sorn::core::git_perms::RefPattern::parse(input);

  // Newline-separated values: the first is the pattern, the rest rule words.
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t nl = input.find('\n', start);
    if (nl == std::string_view::npos) nl = input.size();
    values.emplace_back(input.substr(start, nl - start));
    start = nl + 1;
  }
  auto one = sorn::core::git_perms::parse_protection_tag_with_warnings(values);
  if (!one) (void)one.error().message();

  sorn::nostr::Tags tags;
  std::vector<std::string> tag{"sorn-protect"};
  tag.insert(tag.end(), values.begin(), values.end());
  tags.push_back(tag);
  tags.push_back({"sorn-protect"});
  tags.push_back({});
  auto all = sorn::core::git_perms::parse_protection_tags(tags);
  if (!all) (void)all.error().message();
  return 0;
}
