#include "cli/commands/patches/patches.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::patches {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<PatchesCmd> from_matches(const args::Matches&) { return PatchesCmd{}; }

CliResult<void> dispatch(const SornClient&, const PatchesCmd&) {
  return unexpected(not_built::error("patches"));
}

}  // namespace sorn::cli::commands::patches
