// Routing of the parsed `users` subcommands to their handlers.
#include <variant>

#include "cli/commands/users/internal.h"
#include "cli/overload.h"

namespace sorn::cli::commands::users {

// Sends each parsed users subcommand to its handler. Only users get receives the output format;
// the other handlers do not take it.
CliResult<void> dispatch(const client::SornClient& client, const UsersCmd& cmd, OutputFormat format) {
  // std::visit needs a lambda for every UsersCmd alternative, so adding an action means adding a
  // case here or the build fails.
  return std::visit(Overload{
                        [&](const GetArgs& a) { return cmd_get_users(client, a, format); },
                        [&](const SetProfileArgs& a) { return cmd_set_profile(client, a); },
                        [&](const PresenceArgs& a) { return cmd_get_presence(client, a); },
                        [&](const SetPresenceArgs& a) { return cmd_set_presence(client, a); },
                        [&](const SetStatusArgs& a) { return cmd_set_status(client, a); },
                    },
                    cmd);
}

}  // namespace sorn::cli::commands::users
