// Routing of the parsed `agents` subcommands to their handlers.
#include <variant>

#include "cli/commands/agents/internal.h"

namespace sorn::cli::commands::agents {

// std::visit calls the Visitor overload that matches the alternative held in cmd, and that
// overload forwards to its handler with the same client and returns its result. Every AgentsCmd
// alternative needs an overload here, or the visit does not compile.
CliResult<void> dispatch(const client::SornClient& client, const AgentsCmd& cmd) {
  struct Visitor {
    const client::SornClient& client;
    CliResult<void> operator()(const DraftCreateArgs& a) const { return cmd_draft_create(client, a); }
    CliResult<void> operator()(const DraftUpdateArgs& a) const { return cmd_draft_update(client, a); }
    CliResult<void> operator()(const ArchiveArgs& a) const { return cmd_archive(client, a); }
    CliResult<void> operator()(const UnarchiveArgs& a) const { return cmd_unarchive(client, a); }
    // archived takes no arguments, so only the client is passed on.
    CliResult<void> operator()(const ArchivedArgs&) const { return cmd_archived(client); }
  };
  return std::visit(Visitor{client}, cmd);
}

}  // namespace sorn::cli::commands::agents
