/*
 * Connects the social command to the not_built helpers: its definition, parsing into a default
 * SocialCmd, and a dispatch that always fails.
 */
#include "cli/commands/social/social.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::social {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<SocialCmd> from_matches(const args::Matches&) { return SocialCmd{}; }

CliResult<void> dispatch(const SornClient&, const SocialCmd&) {
  return unexpected(not_built::error("social"));
}

}  // namespace sorn::cli::commands::social
