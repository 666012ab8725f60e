#include "cli/commands/dms/dms.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::dms {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<DmsCmd> from_matches(const args::Matches&) { return DmsCmd{}; }

CliResult<void> dispatch(const SornClient&, const DmsCmd&) { return unexpected(not_built::error("dms")); }

}  // namespace sorn::cli::commands::dms
