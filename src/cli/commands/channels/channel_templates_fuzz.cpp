// The template file and the channel events of a relay reply are outside input: their readers must take
// any bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/channels/internal.h"
#include "cli/commands/channels/templates.h"
#include "cli/commands/query_reply.h"
#include "client/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli::commands;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)channel_templates::parse_templates(text);
  // Replies reach the readers with their UTF-8 checked, as the client hands them over.
  const auto events = ReplyEvents::read(sorn::client::lossy_utf8(text));
  if (!events) return 0;
  std::string out;
  sorn::json::Out sink([&](std::string_view piece) { out.append(piece); });
  for (const auto ev : *events) {
    channels::write_channel_metadata(sink, ev, channels::MetadataForm::WithPubkey);
    if (auto s = channels::ChannelSummary::from_event(ev)) {
      (void)channels::name_matches(s->name.as_string(), "dev", false);
      s->write(sink);
    }
  }
  sink.flush();
  return 0;
}
