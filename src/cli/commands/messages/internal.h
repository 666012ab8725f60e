// Pieces of the messages family shared by its files and its tests: the handlers of the eight actions.
// The event lookup and thread references are in lookup.h, mention resolution in mentions.h.
#pragma once

#include "cli/commands/common.h"
#include "cli/commands/messages/messages.h"
#include "cli/error.h"
#include "cli/output_format.h"

namespace sorn::cli::commands::messages {

using commands::print_line;
using commands::sign_and_submit;

CliResult<void> cmd_send_message(const client::SornClient& client, const SendMessageParams& p);
CliResult<void> cmd_send_diff_message(const client::SornClient& client, const SendDiffParams& p);
CliResult<void> cmd_edit_message(const client::SornClient& client, const EditArgs& a);
CliResult<void> cmd_delete_message(const client::SornClient& client, const DeleteArgs& a);
CliResult<void> cmd_get_messages(const client::SornClient& client, const GetArgs& a, OutputFormat format);
CliResult<void> cmd_get_thread(const client::SornClient& client, const ThreadArgs& a, OutputFormat format);
CliResult<void> cmd_search(const client::SornClient& client, const SearchArgs& a, OutputFormat format);
CliResult<void> cmd_vote_on_post(const client::SornClient& client, const VoteArgs& a);

}  // namespace sorn::cli::commands::messages
