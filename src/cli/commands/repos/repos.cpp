#include "cli/commands/repos/repos.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::repos {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<ReposCmd> from_matches(const args::Matches&) { return ReposCmd{}; }

CliResult<void> dispatch(const SornClient&, const ReposCmd&) { return unexpected(not_built::error("repos")); }

}  // namespace sorn::cli::commands::repos
