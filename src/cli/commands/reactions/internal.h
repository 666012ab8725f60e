// Pieces of the reactions family shared by its files, its tests, its fuzz target and its benchmark.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/query_reply.h"
#include "cli/commands/reactions/reactions.h"
#include "util/json.h"

namespace sorn::cli::commands::reactions {

// {"reactions":[{"count","emoji","pubkeys"}...]} of a query reply: events grouped by content (empty or
// missing content is "+"), pubkeys in the relay's order, groups in byte order of their emoji. A reply
// that is not JSON is "failed to parse reactions query: <reason>", one that is not an array "reactions
// query response is not an array", as for remove.
void write_groups(json::Out& out, const ReplyEvents& events);
CliResult<std::string> grouped_output(std::string reply);

// The id of the first of the user's own kind 7 reactions to the target (64 lower-case hex) in the reply
// whose content is byte-equal to emoji, among those whose id and signature verify; "" when none. An error
// when the reply is not JSON ("failed to parse reactions query: <reason>") or not an array.
CliResult<std::string> find_own_reaction(std::string reply, std::string_view target,
                                         std::string_view own_pubkey, std::string_view emoji);

CliResult<void> cmd_add_reaction(const client::SornClient& client, const AddArgs& a);
CliResult<void> cmd_remove_reaction(const client::SornClient& client, const RemoveArgs& a);
CliResult<void> cmd_get_reactions(const client::SornClient& client, const GetArgs& a);

}  // namespace sorn::cli::commands::reactions
