/*
 * Connects projects to the not_built helpers: parsing yields an empty command, and dispatch
 * returns the not-built error.
 */
#include "cli/commands/projects/projects.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::projects {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<ProjectsCmd> from_matches(const args::Matches&) { return ProjectsCmd{}; }

CliResult<void> dispatch(const SornClient&, const ProjectsCmd&) {
  return unexpected(not_built::error("projects"));
}

}  // namespace sorn::cli::commands::projects
