// A query reply for the caller's announcement comes from the relay: whatever it holds, picking the current
// revision, reporting its rules and rebuilding it with each kind of change must end in a value or an error,
// and a rebuilt revision must be dated after the stored one with exactly one d tag, in front.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/commands/replies.h"
#include "cli/commands/repos/internal.h"

using namespace sorn::cli::commands::repos;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto events = sorn::cli::commands::parse_events(text);
  if (!events) return 0;
  for (const auto& ev : *events) {
    const auto* cur = pick_current(*events, ev.pubkey, repo_d(ev.tags).value_or(""));
    if (!cur) continue;
    (void)protection_rules_json(*cur);
    const RepoUpdate updates[] = {
        BindChannel{"0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b"},
        SetRule{{"sorn-protect", "refs/heads/main", "no-delete"}},
        RemoveRule{"refs/heads/main"},
    };
    for (const auto& u : updates) {
      auto rev = build_updated_repo_announcement(*cur, u);
      if (!rev) continue;
      if (!rev->created_at || *rev->created_at <= cur->created_at) std::abort();
      std::size_t d = 0;
      for (const auto& t : rev->event.tags) d += (!t.empty() && t[0] == "d") ? 1 : 0;
      if (d != 1 || rev->event.tags.front().at(0) != "d") std::abort();
    }
    CreateArgs a;
    a.id = "r";
    (void)build_create_announcement(a, cur);
  }
  return 0;
}
