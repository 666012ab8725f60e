// Pieces of the dms family shared by its files, its tests and its fuzz target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/dms/dms.h"
#include "cli/commands/query_reply.h"
#include "util/json.h"

namespace sorn::client {
struct SubmitReply;
}  // namespace sorn::client

namespace sorn::cli::commands::dms {

inline constexpr std::uint32_t kDefaultLimit = 50;
inline constexpr std::uint32_t kMaxLimit = 200;

std::uint32_t effective_limit(std::optional<std::uint32_t> limit);

// {"created_at","dm_id","participants"} of one conversation-list entry (any JSON value).
void write_conversation_row(json::Out& out, json::View event);
// The rows of a list reply, in the relay's order. list_output reads the reply first: one that is not a
// JSON array is the client library's error.
void write_conversation_rows(json::Out& out, const ReplyEvents& events);
CliResult<std::string> list_output(std::string reply);

// The line `open` prints for an accepted reply: the normalised reply with "dm_id" set to the relay's
// "response:" channel id, else local_id.
std::string open_output(const client::SubmitReply& reply, std::string_view local_id);

CliResult<void> cmd_list_dms(const client::SornClient& client, const ListArgs& a);
CliResult<void> cmd_open_dm(const client::SornClient& client, const OpenArgs& a);
CliResult<void> cmd_add_member(const client::SornClient& client, const AddMemberArgs& a);
CliResult<void> cmd_hide(const client::SornClient& client, const HideArgs& a);

}  // namespace sorn::cli::commands::dms
