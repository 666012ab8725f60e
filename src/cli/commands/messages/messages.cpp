/*
 * Stubs the messages family: it defines a placeholder command, parsing yields an empty
 * MessagesCmd, and dispatch always returns the "messages" not-built error.
 */
#include "cli/commands/messages/messages.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::messages {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<MessagesCmd> from_matches(const args::Matches&) { return MessagesCmd{}; }

CliResult<void> dispatch(const SornClient&, const MessagesCmd&, OutputFormat) {
  return unexpected(not_built::error("messages"));
}

}  // namespace sorn::cli::commands::messages
