// The JSON documents social writes take from the command line: --contacts and --tags.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/social/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sorn::cli::commands::social::parse_contacts_json(text);
  if (auto tags = sorn::cli::commands::social::parse_tags_json(text)) {
    (void)sorn::cli::commands::social::has_d_tag(*tags);
  }
  return 0;
}
