/*
 * Connects the feed family to not_built: define hands the command line to it, parsing yields an
 * empty FeedCmd, and dispatch returns not_built's error for "feed" on every call.
 */
#include "cli/commands/feed/feed.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::feed {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<FeedCmd> from_matches(const args::Matches&) { return FeedCmd{}; }

CliResult<void> dispatch(const SornClient&, const FeedCmd&, OutputFormat) {
  return unexpected(not_built::error("feed"));
}

}  // namespace sorn::cli::commands::feed
