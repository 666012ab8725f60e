// The reactions on a message come from the relay: the grouping and the search for one's own reaction
// must take any reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/reactions/internal.h"
#include "client/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli::commands::reactions;
  const std::string text =
      sorn::client::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)grouped_output(text);
  (void)find_own_reaction(text, std::string(64, 'a'), std::string(64, 'b'), "+");
  return 0;
}
