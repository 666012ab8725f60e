/*
 * Registers `mem` as not built: defining delegates to not_built, parsing yields a default MemCmd,
 * and dispatching returns the not-built error.
 */
#include "cli/commands/mem/mem.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::mem {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<MemCmd> from_matches(const args::Matches&) { return MemCmd{}; }

CliResult<void> dispatch(const SornClient&, const MemCmd&) { return unexpected(not_built::error("mem")); }

}  // namespace sorn::cli::commands::mem
