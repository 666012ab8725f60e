// A feed reply is outside input: it is read, ordered and printed in both formats; the --types text
// is read by the same family. Neither may crash on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/common.h"
#include "cli/commands/feed/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto events = commands::events_or_empty(text);
  commands::sort_events_by_time(events, true);
  (void)commands::event_list_text(events, OutputFormat::Json);
  (void)commands::event_list_text(events, OutputFormat::Compact);
  (void)commands::feed::parse_feed_types(text);
  return 0;
}
