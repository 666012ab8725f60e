// Routing of the parsed `mem` subcommands to their handlers.
#include <variant>

#include "cli/commands/mem/internal.h"
#include "cli/overload.h"

namespace sorn::cli::commands::mem {

// Each alternative of the MemCmd variant goes to its own cmd_ handler with the same client, and
// that handler's CliResult is returned unchanged.
CliResult<void> dispatch(const client::SornClient& client, const MemCmd& cmd) {
  // Overload must cover every alternative of MemCmd or std::visit does not compile, so a new
  // subcommand needs both a variant member and a lambda here.
  return std::visit(Overload{
                        [&](const LsArgs& a) { return cmd_ls(client, a); },
                        [&](const GetArgs& a) { return cmd_get(client, a); },
                        [&](const HashArgs& a) { return cmd_hash(client, a); },
                        [&](const SetArgs& a) { return cmd_set(client, a); },
                        [&](const PatchArgs& a) { return cmd_patch(client, a); },
                        [&](const RmArgs& a) { return cmd_rm(client, a); },
                    },
                    cmd);
}

}  // namespace sorn::cli::commands::mem
