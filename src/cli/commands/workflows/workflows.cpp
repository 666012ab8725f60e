/*
 * Wires the workflows family through not_built: parsing yields a default WorkflowsCmd (an empty
 * ListArgs) and every dispatch fails with not_built's workflows error.
 */
#include "cli/commands/workflows/workflows.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::workflows {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<WorkflowsCmd> from_matches(const args::Matches&) { return WorkflowsCmd{}; }

CliResult<void> dispatch(const SornClient&, const WorkflowsCmd&) {
  return unexpected(not_built::error("workflows"));
}

}  // namespace sorn::cli::commands::workflows
