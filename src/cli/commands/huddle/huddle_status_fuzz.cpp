// Huddle lifecycle events come from the relay: the status reader must take any reply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/huddle/internal.h"
#include "client/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sorn::cli::commands::huddle::status_output(sorn::client::lossy_utf8(text));
  return 0;
}
