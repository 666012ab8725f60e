// Outside input of the message reads: relay replies (events and profiles for the author lookup) and
// the --kinds text. None may crash on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/common.h"
#include "cli/commands/messages/reads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)commands::messages::parse_kinds(text);
  if (text != "-") (void)commands::messages::read_diff(text);  // "-" would read standard input
  auto events = commands::events_or_empty(text);
  (void)commands::messages::match_profiles_by_name(events, "sam");
  commands::sort_events_by_time(events, false);
  (void)commands::event_list_text(events, OutputFormat::Compact);
  return 0;
}
