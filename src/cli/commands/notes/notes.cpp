/*
 * Connects the notes family to not_built: define passes setup on, from_matches yields a default
 * NotesCmd, and dispatch always fails.
 */
#include "cli/commands/notes/notes.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::notes {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<NotesCmd> from_matches(const args::Matches&) { return NotesCmd{}; }

CliResult<void> dispatch(const SornClient&, const NotesCmd&) { return unexpected(not_built::error("notes")); }

}  // namespace sorn::cli::commands::notes
