/*
 * Hooks the moderation family to the not_built helpers: its command takes any arguments, parsing
 * yields a default ModerationCmd, and dispatch always fails with the "moderation" error.
 */
#include "cli/commands/moderation/moderation.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::moderation {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<ModerationCmd> from_matches(const args::Matches&) { return ModerationCmd{}; }

CliResult<void> dispatch(const SornClient&, const ModerationCmd&, OutputFormat) {
  return unexpected(not_built::error("moderation"));
}

}  // namespace sorn::cli::commands::moderation
