// The `channels` and `canvas` command families: channels, their metadata and membership, and each
// channel's canvas document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::channels {

enum class ChannelType { Stream, Forum };
enum class ChannelVisibility { Open, Private };

// "stream"/"forum" and "open"/"private".
const char* to_string(ChannelType t);
const char* to_string(ChannelVisibility v);

// A limit of 500 is the default here, while search defaults to 1000.
struct ListArgs {
  std::optional<ChannelVisibility> visibility;
  bool member = false;
  std::uint32_t limit = 500;
};
struct GetArgs {
  std::string channel;
};
struct SearchArgs {
  std::string query;
  // With exact, the whole name is compared, ignoring ASCII case only. Otherwise the lowered query
  // need only appear somewhere in the name.
  bool exact = false;
  bool include_archived = false;
  // This is stored as given, but the search sends min(limit, 500) to the relay in each query.
  std::uint32_t limit = 1000;
};
struct CreateArgs {
  std::string name;
  std::optional<ChannelType> channel_type;
  std::optional<ChannelVisibility> visibility;
  std::optional<std::string> description;
  // This is 64-bit, while validate_ttl_seconds accepts only 1 through 2147483647 and returns it
  // narrowed to 32 bits.
  std::optional<std::int64_t> ttl;
  // Template names are found ignoring ASCII case only, with no trimming, and the first match in
  // file order wins.
  std::optional<std::string> template_name;  // --template
  // The path is used as written: resolve_templates_path leaves a leading ~ unexpanded.
  std::optional<std::string> templates_file;
};
struct UpdateArgs {
  std::string channel;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<ChannelVisibility> visibility;
  std::optional<std::int64_t> ttl;
  bool no_ttl = false;
};
struct TopicArgs {
  std::string channel;
  std::string topic;
};
struct PurposeArgs {
  std::string channel;
  std::string purpose;
};
// join, leave, archive, unarchive, delete and members name only their channel.
struct JoinArgs {
  std::string channel;
};
struct LeaveArgs {
  std::string channel;
};
struct ArchiveArgs {
  std::string channel;
};
struct UnarchiveArgs {
  std::string channel;
};
struct DeleteArgs {
  std::string channel;
};
struct MembersArgs {
  std::string channel;
};
struct AddMemberArgs {
  std::string channel;
  std::string pubkey;
  std::optional<std::string> role;
};
struct RemoveMemberArgs {
  std::string channel;
  std::string pubkey;
};
struct SetAddPolicyArgs {
  // This must be spelled anyone, owner_only or nobody in lower case.
  // SORN_ACP_ALLOWED_CHANNEL_ADD_POLICIES can refuse it further.
  std::string policy;
};

using ChannelsCmd = std::variant<ListArgs, GetArgs, SearchArgs, CreateArgs, UpdateArgs, TopicArgs,
                                 PurposeArgs, JoinArgs, LeaveArgs, ArchiveArgs, UnarchiveArgs, DeleteArgs,
                                 MembersArgs, AddMemberArgs, RemoveMemberArgs, SetAddPolicyArgs>;

struct CanvasGetArgs {
  std::string channel;
};
struct CanvasSetArgs {
  std::string channel;
  std::string content;
};

using CanvasCmd = std::variant<CanvasGetArgs, CanvasSetArgs>;

const Family<ChannelsCmd>& family();
const Family<CanvasCmd>& canvas_family();

}  // namespace sorn::cli::commands::channels
