// The template file and the channel events of a relay reply are outside input: their readers must take
// any bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/channels/internal.h"
#include "cli/commands/channels/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli::commands;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)channel_templates::parse_templates(text);
  for (const auto& ev : channels::events_or_empty(text)) {
    (void)channels::extract_channel_metadata(ev);
    if (auto s = channels::ChannelSummary::from_event(ev))
      (void)channels::name_matches(s->name, "dev", false);
  }
  return 0;
}
