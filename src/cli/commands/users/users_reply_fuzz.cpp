// Relay replies that `users` reads (profiles, managed-agent records, presence) are outside input: every
// reader must take any bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/users/internal.h"
#include "client/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  using namespace sorn::cli::commands::users;
  // Replies reach the readers with their UTF-8 checked, as the client hands them over.
  const std::string text = client::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto read = sorn::cli::commands::ReplyEvents::read(text);
  if (!read) return 0;
  const sorn::cli::commands::ReplyEvents& reply = *read;
  std::string printed;
  json::Out out([&](std::string_view piece) { printed.append(piece); });
  for (const auto format : {cli::OutputFormat::Json, cli::OutputFormat::Compact}) {
    write_pubkey_rows(out, reply, format);
    write_name_search_rows(out, reply, "a", format);
  }
  for (const auto ev : reply) write_presence_row(out, ev);
  out.flush();
  auto events = event_array(text);
  if (!events) return 0;
  const std::string owner(64, 'a');
  for (const auto& ev : *events) {
    (void)owner_verification(ev, owner);
    if (ev.is_array()) {
      for (const auto& t : ev.as_array()) (void)auth_conditions_apply(t, ev);
    }
  }
  std::vector<json::View> records;
  for (const json::View ev : reply) records.push_back(ev);
  const auto agents = owned_agent_keys_from_events(records, owner, "a");
  for (const auto format : {cli::OutputFormat::Json, cli::OutputFormat::Compact}) {
    std::size_t left_out = 0;
    for (auto& row : owner_scoped_profiles(*events, agents, owner, owner, format, &left_out))
      (void)compact_row(row);
  }
  return 0;
}
