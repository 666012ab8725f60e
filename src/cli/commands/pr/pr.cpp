#include "cli/commands/pr/pr.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::pr {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<PrCmd> from_matches(const args::Matches&) { return PrCmd{}; }

CliResult<void> dispatch(const SornClient&, const PrCmd&) { return unexpected(not_built::error("pr")); }

}  // namespace sorn::cli::commands::pr
