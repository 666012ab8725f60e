// Routing of the parsed `repos` subcommands to their handlers.
#include <variant>

#include "cli/commands/repos/internal.h"
#include "cli/overload.h"

namespace sorn::cli::commands::repos {

CliResult<void> dispatch(const client::SornClient& client, const ReposCmd& cmd) {
  // std::visit calls the lambda matching the alternative that cmd holds and passes the client on
  // to its handler. A new alternative in ReposCmd needs its own lambda here, or the call does not
  // compile.
  return std::visit(Overload{
                        [&](const CreateArgs& a) { return cmd_create_repo(client, a); },
                        [&](const GetArgs& a) { return cmd_get_repo(client, a); },
                        [&](const ListArgs& a) { return cmd_list_repos(client, a); },
                        [&](const BindArgs& a) { return cmd_bind_repo(client, a); },
                        [&](const ProtectListArgs& a) { return cmd_protect_list(client, a); },
                        [&](const ProtectSetArgs& a) { return cmd_protect_set(client, a); },
                        [&](const ProtectRemoveArgs& a) { return cmd_protect_remove(client, a); },
                    },
                    cmd);
}

}  // namespace sorn::cli::commands::repos
