// The pieces of channel creation from a template that tests reach directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "util/json.h"

namespace sorn::cli::commands::channels {

// One managed agent: the persona it runs and its public key (the record's "d" value).
struct AgentInstance {
  std::string persona_id;
  std::string pubkey;
};
struct SkippedSlug {
  std::string persona_id;
  std::string reason;  // "no live instances" or "all instances archived"
};
struct ArchivedExclusion {
  std::string persona_id;
  std::string pubkey;
};
struct RosterResolution {
  std::vector<AgentInstance> members;
  std::vector<SkippedSlug> skipped;
  std::vector<ArchivedExclusion> archived_excluded;
  std::optional<std::string> warning;
};
struct MemberFailure {
  AgentInstance member;
  std::string error;
};

// Picks one live instance per wanted persona. When the snapshot could not be had, the warning line
// {"warning": ...} goes to standard error at once and nothing is filtered.
CliResult<RosterResolution> finalize_roster_resolution(const std::vector<std::string>& wanted,
                                                       const std::vector<AgentInstance>& instances,
                                                       const CliResult<std::vector<std::string>>& snapshot);

json::Value build_template_report(std::string_view channel_id, std::string_view template_name,
                                  std::string_view status, bool canvas_applied,
                                  const std::vector<AgentInstance>& added,
                                  const std::vector<MemberFailure>& failed,
                                  const RosterResolution& resolution);

}  // namespace sorn::cli::commands::channels
