// A feed reply is outside input: it is read, ordered and printed in both formats; the --types text
// is read by the same family. Neither may crash on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/feed/internal.h"
#include "cli/commands/query_reply.h"
#include "client/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn::cli;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)commands::feed::parse_feed_types(text);
  const auto events = commands::ReplyEvents::read(sorn::client::lossy_utf8(text));
  if (!events) return 0;
  std::string out;
  sorn::json::Out sink([&](std::string_view piece) { out.append(piece); });
  commands::write_event_list(sink, *events, commands::EventOrder::NewestFirst, OutputFormat::Json);
  commands::write_event_list(sink, *events, commands::EventOrder::NewestFirst, OutputFormat::Compact);
  sink.flush();
  return 0;
}
