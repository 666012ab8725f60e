// Stand-ins for the actions that are not built yet; each ends with the "other" error (exit 4).
#include <string>

#include "cli/commands/messages/internal.h"

namespace sorn::cli::commands::messages {

namespace {
// Builds the error returned by each action in this file. The message names the subcommand, so
// "edit" gives "messages edit: not available in this build yet".
CliResult<void> pending(const char* action) {
  return unexpected(CliError::other(std::string("messages ") + action + ": not available in this build yet"));
}
}  // namespace

// Each handler ignores its client and arguments, sends nothing, and returns that error under its
// own subcommand name.
CliResult<void> cmd_send_diff_message(const SornClient&, const SendDiffParams&) {
  return pending("send-diff");
}
CliResult<void> cmd_edit_message(const SornClient&, const EditArgs&) { return pending("edit"); }
CliResult<void> cmd_delete_message(const SornClient&, const DeleteArgs&) { return pending("delete"); }
CliResult<void> cmd_get_messages(const SornClient&, const GetArgs&, OutputFormat) { return pending("get"); }
CliResult<void> cmd_get_thread(const SornClient&, const ThreadArgs&, OutputFormat) {
  return pending("thread");
}
CliResult<void> cmd_search(const SornClient&, const SearchArgs&, OutputFormat) { return pending("search"); }
CliResult<void> cmd_vote_on_post(const SornClient&, const VoteArgs&) { return pending("vote"); }

}  // namespace sorn::cli::commands::messages
