/*
 * A stub of the agents command in this build: it defines no real options, parses any matches into
 * an empty record, and every dispatch fails with the not-built error for "agents".
 */
#include "cli/commands/agents/agents.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::agents {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<AgentsCmd> from_matches(const args::Matches&) { return AgentsCmd{}; }

CliResult<void> dispatch(const SornClient&, const AgentsCmd&) {
  return unexpected(not_built::error("agents"));
}

}  // namespace sorn::cli::commands::agents
