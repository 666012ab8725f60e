#include "cli/commands/huddle/huddle.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::huddle {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<HuddleCmd> from_matches(const args::Matches&) { return HuddleCmd{}; }

CliResult<void> dispatch(const SornClient&, const HuddleCmd&) {
  return unexpected(not_built::error("huddle"));
}

}  // namespace sorn::cli::commands::huddle
