// Routing of the parsed `channels` and `canvas` subcommands to their handlers.
#include <variant>

#include "cli/commands/channels/internal.h"
#include "cli/overload.h"
#include "sdk/builders/channel.h"

namespace sorn::cli::commands::channels {

// Only `list` receives `format`. The other handlers are called with the client and their record
// alone.
CliResult<void> dispatch(const client::SornClient& client, const ChannelsCmd& cmd, OutputFormat format) {
  // `std::visit` needs a callable for every alternative of `ChannelsCmd`, all returning
  // `CliResult<void>`. A new subcommand record left out here fails to compile rather than being
  // silently ignored. The lambdas capture by reference and run before `dispatch` returns.
  return std::visit(
      Overload{
          [&](const ListArgs& a) { return cmd_list_channels(client, a, format); },
          [&](const GetArgs& a) { return cmd_get_channel(client, a); },
          [&](const SearchArgs& a) { return cmd_search_channels(client, a); },
          [&](const CreateArgs& a) {
            // Same choice as in `family()`: a present `template_name`, even an empty one, takes
            // the template path.
            return a.template_name ? cmd_create_channel_from_template(client, a)
                                   : cmd_create_channel(client, a);
          },
          [&](const UpdateArgs& a) { return cmd_update_channel(client, a); },
          [&](const TopicArgs& a) { return cmd_set_channel_topic(client, a); },
          [&](const PurposeArgs& a) { return cmd_set_channel_purpose(client, a); },
          [&](const JoinArgs& a) {
            // The builder name passed with `sdk::build_join` is the same literal `family()` uses
            // for `join`.
            return cmd_channel_simple(client, a.channel, sdk::build_join, "build_join");
          },
          [&](const LeaveArgs& a) {
            // Pairs `sdk::build_leave` with its own name, as in `family()`.
            return cmd_channel_simple(client, a.channel, sdk::build_leave, "build_leave");
          },
          [&](const ArchiveArgs& a) {
            // Pairs `sdk::build_archive` with its own name, as in `family()`.
            return cmd_channel_simple(client, a.channel, sdk::build_archive, "build_archive");
          },
          [&](const UnarchiveArgs& a) {
            // Pairs `sdk::build_unarchive` with its own name, as in `family()`.
            return cmd_channel_simple(client, a.channel, sdk::build_unarchive, "build_unarchive");
          },
          [&](const DeleteArgs& a) {
            // Pairs `sdk::build_delete_channel` with its own name, as in `family()`.
            return cmd_channel_simple(client, a.channel, sdk::build_delete_channel, "build_delete_channel");
          },
          [&](const MembersArgs& a) { return cmd_list_channel_members(client, a); },
          [&](const AddMemberArgs& a) { return cmd_add_channel_member(client, a); },
          [&](const RemoveMemberArgs& a) { return cmd_remove_channel_member(client, a); },
          [&](const SetAddPolicyArgs& a) { return cmd_set_add_policy(client, a); },
      },
      cmd);
}

// Canvas handlers take no output format, so none is passed in.
CliResult<void> dispatch_canvas(const client::SornClient& client, const CanvasCmd& cmd) {
  // Needs one lambda per `CanvasCmd` alternative, both returning `CliResult<void>`.
  return std::visit(Overload{
                        [&](const CanvasGetArgs& a) { return cmd_get_canvas(client, a); },
                        [&](const CanvasSetArgs& a) { return cmd_set_canvas(client, a); },
                    },
                    cmd);
}

}  // namespace sorn::cli::commands::channels
