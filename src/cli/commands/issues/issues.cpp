#include "cli/commands/issues/issues.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::issues {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<IssuesCmd> from_matches(const args::Matches&) { return IssuesCmd{}; }

CliResult<void> dispatch(const SornClient&, const IssuesCmd&) {
  return unexpected(not_built::error("issues"));
}

}  // namespace sorn::cli::commands::issues
