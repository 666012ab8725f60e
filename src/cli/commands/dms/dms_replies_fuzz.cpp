// Relay replies that the dms commands read (conversation lists and write replies) are outside input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/commands/dms/internal.h"
#include "client/replies.h"
#include "client/sorn_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)commands::dms::list_output(sorn::client::lossy_utf8(text));
  (void)commands::dms::open_output(sorn::client::SubmitReply::of(text, size % 2 == 0, "00"), "local");
  return 0;
}
