// The contacts and tags documents of `social` come from the user's command line and often from other
// programs: their readers must take any bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/social/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli::commands::social;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto contacts = parse_contacts_json(text)) (void)sorn::sdk::build_contact_list(*contacts);
  if (auto tags = parse_tags_json(text)) (void)has_d_tag(*tags);
  return 0;
}
