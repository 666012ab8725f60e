// Outside input of the message reads: relay replies (events and profiles for the author lookup) and
// the --kinds text. None may crash on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/messages/reads.h"
#include "cli/commands/query_reply.h"
#include "client/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)commands::messages::parse_kinds(text);
  if (text != "-") (void)commands::messages::read_diff(text);  // "-" would read standard input
  if (auto profiles = sorn::json::parse(text); profiles && profiles->is_array())
    (void)commands::messages::match_profiles_by_name(profiles->as_array(), "sam");
  const auto events = commands::ReplyEvents::read(sorn::client::lossy_utf8(text));
  if (!events) return 0;
  std::string out;
  sorn::json::Out sink([&](std::string_view piece) { out.append(piece); });
  commands::write_event_list(sink, *events, commands::EventOrder::OldestFirst, OutputFormat::Compact);
  sink.flush();
  return 0;
}
