// Routing of the parsed `notes` subcommands to their handlers.
#include <variant>

#include "cli/commands/notes/internal.h"
#include "cli/overload.h"

namespace sorn::cli::commands::notes {

// Visits whichever NotesCmd alternative is active and calls the matching cmd_ handler with the
// same client, returning that handler's CliResult<void> unchanged.
CliResult<void> dispatch(const client::SornClient& client, const NotesCmd& cmd) {
  // Overload merges the four lambdas, and std::visit needs one for every alternative, so a new
  // NotesCmd alternative fails to compile until it gets a lambda here.
  return std::visit(Overload{
                        [&](const SetArgs& a) { return cmd_set(client, a); },
                        [&](const GetArgs& a) { return cmd_get(client, a); },
                        [&](const LsArgs& a) { return cmd_ls(client, a); },
                        [&](const RmArgs& a) { return cmd_rm(client, a); },
                    },
                    cmd);
}

}  // namespace sorn::cli::commands::notes
