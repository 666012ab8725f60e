// Routing of the parsed `messages` subcommands to their handlers.
#include <variant>

#include "cli/commands/messages/internal.h"
#include "cli/overload.h"

namespace sorn::cli::commands::messages {

// Hands each parsed subcommand to its handler with the same client. Only get, thread and search
// receive the output format; the write commands take none.
CliResult<void> dispatch(const client::SornClient& client, const MessagesCmd& cmd, OutputFormat format) {
  // std::visit needs a callable for every alternative of cmd, so a subcommand added without a
  // lambda that accepts it fails to compile rather than being silently ignored.
  return std::visit(Overload{
                        [&](const SendMessageParams& p) { return cmd_send_message(client, p); },
                        [&](const SendDiffParams& p) { return cmd_send_diff_message(client, p); },
                        [&](const EditArgs& a) { return cmd_edit_message(client, a); },
                        [&](const DeleteArgs& a) { return cmd_delete_message(client, a); },
                        [&](const GetArgs& a) { return cmd_get_messages(client, a, format); },
                        [&](const ThreadArgs& a) { return cmd_get_thread(client, a, format); },
                        [&](const SearchArgs& a) { return cmd_search(client, a, format); },
                        [&](const VoteArgs& a) { return cmd_vote_on_post(client, a); },
                    },
                    cmd);
}

}  // namespace sorn::cli::commands::messages
