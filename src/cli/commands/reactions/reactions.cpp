#include "cli/commands/reactions/reactions.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::reactions {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<ReactionsCmd> from_matches(const args::Matches&) { return ReactionsCmd{}; }

CliResult<void> dispatch(const SornClient&, const ReactionsCmd&) {
  return unexpected(not_built::error("reactions"));
}

}  // namespace sorn::cli::commands::reactions
