// Relay replies that `users` reads (profiles, managed-agent records, presence) are outside input: every
// reader must take any bytes without crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/commands/users/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorn;
  using namespace sorn::cli::commands::users;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto events = event_array(text, "x: ");
  if (!events) return 0;
  for (auto& row : pubkey_rows(*events)) (void)compact_row(row);
  for (auto& row : name_search_profiles(*events, "a")) (void)compact_row(row);
  const std::string owner(64, 'a');
  for (const auto& ev : *events) {
    (void)presence_row(ev);
    (void)owner_verification(ev, owner);
    if (ev.is_array()) {
      for (const auto& t : ev.as_array()) (void)auth_conditions_apply(t, ev);
    }
  }
  const auto agents = owned_agent_keys_from_events(*events, owner, "a");
  for (auto& row : owner_scoped_profiles(*events, agents, owner, owner)) (void)compact_row(row);
  return 0;
}
