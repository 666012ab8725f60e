// Pieces of the channels family shared by its files and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/channels/channels.h"
#include "cli/commands/common.h"
#include "cli/error.h"
#include "nostr/event.h"
#include "nostr/uuid.h"
#include "sdk/sdk_error.h"
#include "sdk/unsigned_event.h"
#include "util/json.h"
#include "util/json_doc.h"
#include "util/json_out.h"

namespace sorn::client {
struct SubmitReply;
}  // namespace sorn::client

namespace sorn::cli::commands::channels {

using commands::accepted_reply;
using commands::is_refusal;
using commands::print_line;
using commands::sign_and_submit;

// The largest canvas `canvas set` sends: far beyond any document people write, and small enough that
// the canvas, escaped as JSON in the relay's reply, is still read back whole by `canvas get`.
inline constexpr std::size_t kMaxCanvasBytes = std::size_t{16} << 20;

// 1..2147483647, else "--ttl must be a positive number of seconds (got: N)" or "--ttl is too large (max N
// seconds)".
CliResult<std::int32_t> validate_ttl_seconds(std::int64_t seconds);

// Reads. A channel's metadata object: {"channel_id","created_at","description","name"} (Full), with
// "pubkey" after them (WithPubkey, `get`), or only {"channel_id","name"} (Compact).
enum class MetadataForm { Full, WithPubkey, Compact };
void write_channel_metadata(json::Out& out, json::View event, MetadataForm form);

// A channel record as search reads it, as views into the reply: strings are string views or absent (the
// last tag of each name decides).
struct ChannelSummary {
  json::View channel_id;
  json::View name;
  json::View channel_type;
  const char* visibility = nullptr;  // "public", "private" or none
  bool archived = false;
  json::View about;
  json::View topic;
  json::View purpose;
  std::optional<std::int64_t> ttl_seconds;

  static std::optional<ChannelSummary> from_event(json::View event);
  // {"channel_id","name","channel_type","visibility","archived","about","topic","purpose","ttl_seconds"}:
  // absent values are null.
  void write(json::Out& out) const;
};

bool name_matches(std::string_view name, std::string_view lowered_query, bool exact);

CliResult<void> cmd_list_channels(const client::SornClient& client, const ListArgs& a, OutputFormat format);
CliResult<void> cmd_get_channel(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_search_channels(const client::SornClient& client, const SearchArgs& a);
CliResult<void> cmd_list_channel_members(const client::SornClient& client, const MembersArgs& a);

// Writes.
CliResult<void> cmd_create_channel(const client::SornClient& client, const CreateArgs& a);
CliResult<void> cmd_update_channel(const client::SornClient& client, const UpdateArgs& a);
CliResult<void> cmd_set_channel_topic(const client::SornClient& client, const TopicArgs& a);
CliResult<void> cmd_set_channel_purpose(const client::SornClient& client, const PurposeArgs& a);
CliResult<void> cmd_add_channel_member(const client::SornClient& client, const AddMemberArgs& a);
CliResult<void> cmd_remove_channel_member(const client::SornClient& client, const RemoveMemberArgs& a);
CliResult<void> cmd_set_add_policy(const client::SornClient& client, const SetAddPolicyArgs& a,
                                   const char* (*getenv_fn)(const char*) = nullptr);
CliResult<void> cmd_channel_simple(const client::SornClient& client, std::string_view channel,
                                   sdk::SdkResult<sdk::UnsignedEvent> (*build)(const Uuid&),
                                   std::string_view builder);

// Creation from a template.
CliResult<void> cmd_create_channel_from_template(const client::SornClient& client, const CreateArgs& a);

// Canvas.
CliResult<void> cmd_get_canvas(const client::SornClient& client, const CanvasGetArgs& a);
CliResult<void> cmd_set_canvas(const client::SornClient& client, const CanvasSetArgs& a);

}  // namespace sorn::cli::commands::channels
