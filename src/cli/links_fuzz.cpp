// Message links come from the user (and from other people's messages pasted in): any input must end in
// a value or a usage error, and a parsed link must be canonical.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/links.h"
#include "util/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = sorn::cli::parse_message_link(text);
  if (r) {
    if (r->channel.size() != 36 || !sorn::hex::is_lower_hex(r->id, 64)) std::abort();
    if (r->thread && !sorn::hex::is_lower_hex(*r->thread, 64)) std::abort();
  } else if (r.error().kind != sorn::cli::CliError::Kind::Usage) {
    std::abort();
  }
  return 0;
}
