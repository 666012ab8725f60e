// The command line of `channels` and `canvas`: each action declared once, with its help, its options
// bound to its record and its handler.
#include <string>

#include "cli/actions.h"
#include "cli/commands/channels/internal.h"
#include "sdk/builders/channel.h"

namespace sorn::cli::commands::channels {

namespace {

using args::Arg;

// Each word here is both the value accepted for `--type` (passed as the third argument of `.opt`)
// and what `to_string` returns. `cmd_create_channel_from_template` compares `to_string`'s result
// against the literals "stream" and "forum", so renaming a word here makes that check reject an
// explicitly given type.
constexpr Word<ChannelType> kTypes[] = {{"stream", ChannelType::Stream}, {"forum", ChannelType::Forum}};
// Same pairing for `--visibility` in list, create and update. Template creation compares
// `to_string`'s result with "open" and "private" and maps "open" to
// `sdk::ChannelVisibility::Open`, so these words must stay equal to those literals.
constexpr Word<ChannelVisibility> kVisibilities[] = {{"open", ChannelVisibility::Open},
                                                     {"private", ChannelVisibility::Private}};

// Builds a fresh, required `--channel` argument on each call, so every action that names a channel
// shares one help text and one required rule. Changing it here changes get, update, topic,
// purpose, members, add-member, remove-member, canvas get/set and every `channel_event` action at
// once.
Arg channel_arg() { return Arg::option("channel").help("Channel UUID").required(); }
// Shared by add-member and remove-member so both demand `--pubkey` with the same help. The text
// states a format, but nothing in this code checks the value.
Arg pubkey_arg() { return Arg::option("pubkey").help("Member pubkey (64-char hex)").required(); }

// join, leave, archive, unarchive and delete: one event that names the channel.
template <class R>
Action<R> channel_event(const char* name, const char* about,
                        sdk::SdkResult<sdk::UnsignedEvent> (*build)(const Uuid&), const char* builder) {
  // The lambda copies the builder function pointer and its name string literal, both of which
  // outlive the static family, so the handler stays valid for the program's life. `dispatch` in
  // dispatch.cpp makes the same `cmd_channel_simple` call for these five actions, so a changed
  // builder or name must be changed in both places.
  return action<R>(name,
                   [build, builder](const client::SornClient& client, const R& a) {
                     // Only `a.channel` is read, so each `R` used with this template must have a
                     // `channel` member, the same one bound by `.opt(&R::channel, ...)` below.
                     return cmd_channel_simple(client, a.channel, build, builder);
                   })
      .about(about)
      .opt(&R::channel, channel_arg());
}

}  // namespace

// Looks the enum value up in `kTypes`, so parsing and printing share one table.
const char* to_string(ChannelType t) { return word_of(kTypes, t); }
// Counterpart of `to_string(ChannelType)` over `kVisibilities`.
const char* to_string(ChannelVisibility v) { return word_of(kVisibilities, v); }

// The `channels` command: its actions in one table, each tying a record type to its handler, help
// and options.
const Family<ChannelsCmd>& family() {
  // A function-local static is built once, on the first call, with thread-safe initialization.
  // Later calls return the same object, so the reference handed out never dangles.
  static const Family<ChannelsCmd> f{
      action<ListArgs>("list", cmd_list_channels)
          .about("List channels visible to the current identity")
          .opt(&ListArgs::visibility, Arg::option("visibility").help("Filter by visibility"), kVisibilities)
          .opt(&ListArgs::member,
               Arg::flag("member").help("Only show channels where the current identity is a member"))
          .opt(&ListArgs::limit, Arg::option("limit").help("Maximum number of channels to return"),
               with_default)
          .after_help(examples({"sorn channels list", "sorn channels list --visibility open"})),
      action<GetArgs>("get", cmd_get_channel)
          .about("Get details for a single channel")
          .opt(&GetArgs::channel, channel_arg()),
      action<SearchArgs>("search", cmd_search_channels)
          .about("Search channels by human-readable name")
          .opt(&SearchArgs::query, Arg::option("query")
                                       .help("Search query (case-insensitive substring of channel name)")
                                       .required())
          .opt(&SearchArgs::exact,
               Arg::flag("exact").help("Require an exact case-insensitive match instead of substring"))
          .opt(&SearchArgs::include_archived,
               Arg::flag("include_archived").help("Include archived channels in results"))
          .opt(&SearchArgs::limit,
               Arg::option("limit").help("Maximum number of channel-metadata events to fetch from the relay"),
               with_default)
          .after_help(examples({"sorn channels search --query composer",
                                "sorn channels search --query sorn-chat-composer --exact",
                                "sorn channels search --query design --include-archived"})),
      action<CreateArgs>("create",
                         [](const client::SornClient& client, const CreateArgs& a) {
                           // Whether the optional `template_name` has a value picks the path, not
                           // its content. `--template ""` still goes to the template path, which
                           // then looks up the empty name. `dispatch` repeats this choice for
                           // `CreateArgs`.
                           return a.template_name ? cmd_create_channel_from_template(client, a)
                                                  : cmd_create_channel(client, a);
                         })
          .about("Create a new channel")
          .opt(&CreateArgs::name, Arg::option("name").help("Channel name").required())
          .opt(&CreateArgs::channel_type,
               Arg::option("channel_type")
                   .long_name("type")
                   .help("Channel type. Required unless --template supplies one")
                   .required_unless_present({"template"}),
               kTypes)
          .opt(&CreateArgs::visibility,
               Arg::option("visibility")
                   .help("Channel visibility. Required unless --template supplies one")
                   .required_unless_present({"template"}),
               kVisibilities)
          .opt(&CreateArgs::description, Arg::option("description").help("Channel description"))
          .opt(&CreateArgs::ttl,
               Arg::option("ttl").value_name("SECONDS").help(
                   "Make the channel temporary/ephemeral: idle lifetime in seconds. If omitted, the channel "
                   "is "
                   "permanent. The relay archives it once this many seconds pass without a new message"))
          .opt(
              &CreateArgs::template_name,
              Arg::option("template")
                  .help("Apply a desktop-local channel template by name (case-insensitive): supplies default "
                        "type/visibility/description/canvas, and resolves its agent roster against the relay "
                        "to add "
                        "as members"))
          .opt(&CreateArgs::templates_file,
               Arg::option("templates_file")
                   .value_name("PATH")
                   .help("Override the channel-templates.json path (default: the desktop app's prod app-data "
                         "dir). Mainly for the dev store or testing"))
          .after_help(examples(
              {"sorn channels create --name general --type stream --visibility open",
               "sorn channels create --name design --type forum --visibility open --description \"Design "
               "discussions\"",
               "sorn channels create --name standup --type stream --visibility open --ttl 3600  # ephemeral, "
               "archived after 1h idle",
               "sorn channels create --name project-x --template \"Sorn Team\"  # "
               "type/visibility/canvas/roster "
               "from the template; explicit flags override"})),
      action<UpdateArgs>("update", cmd_update_channel)
          .about("Update channel name, description, visibility, or ephemeral TTL")
          .opt(&UpdateArgs::channel, channel_arg())
          .opt(&UpdateArgs::name, Arg::option("name").help("New channel name"))
          .opt(&UpdateArgs::description, Arg::option("description").help("New channel description"))
          .opt(&UpdateArgs::visibility, Arg::option("visibility").help("New channel visibility"),
               kVisibilities)
          .opt(&UpdateArgs::ttl,
               Arg::option("ttl")
                   .value_name("SECONDS")
                   .conflicts_with({"no_ttl"})
                   .help("Make the channel ephemeral (or change its lifetime): seconds until "
                         "the relay archives it after the last message. Conflicts with "
                         "--no-ttl"))
          .opt(&UpdateArgs::no_ttl,
               Arg::flag("no_ttl").help("Clear an existing TTL, making the channel permanent"))
          .after_help(examples({"sorn channels update --channel <uuid> --name general",
                                "sorn channels update --channel <uuid> --visibility open",
                                "sorn channels update --channel <uuid> --visibility private"})),
      action<TopicArgs>("topic", cmd_set_channel_topic)
          .about("Set the channel topic")
          .opt(&TopicArgs::channel, channel_arg())
          .opt(&TopicArgs::topic, Arg::option("topic").help("New topic text").required()),
      action<PurposeArgs>("purpose", cmd_set_channel_purpose)
          .about("Set the channel purpose")
          .opt(&PurposeArgs::channel, channel_arg())
          .opt(&PurposeArgs::purpose, Arg::option("purpose").help("New purpose text").required()),
      channel_event<JoinArgs>("join", "Join a channel", sdk::build_join, "build_join"),
      channel_event<LeaveArgs>("leave", "Leave a channel", sdk::build_leave, "build_leave"),
      channel_event<ArchiveArgs>("archive", "Archive a channel", sdk::build_archive, "build_archive"),
      channel_event<UnarchiveArgs>("unarchive", "Unarchive a channel", sdk::build_unarchive,
                                   "build_unarchive"),
      channel_event<DeleteArgs>("delete", "Delete a channel permanently", sdk::build_delete_channel,
                                "build_delete_channel"),
      action<MembersArgs>("members", cmd_list_channel_members)
          .about("List members of a channel")
          .opt(&MembersArgs::channel, channel_arg()),
      action<AddMemberArgs>("add-member", cmd_add_channel_member)
          .about("Add a member to a channel")
          .opt(&AddMemberArgs::channel, channel_arg())
          .opt(&AddMemberArgs::pubkey, pubkey_arg())
          .opt(&AddMemberArgs::role,
               Arg::option("role").help("Member role (owner, admin, member, guest, bot)")),
      action<RemoveMemberArgs>("remove-member", cmd_remove_channel_member)
          .about("Remove a member from a channel")
          .opt(&RemoveMemberArgs::channel, channel_arg())
          .opt(&RemoveMemberArgs::pubkey, pubkey_arg()),
      action<SetAddPolicyArgs>("set-add-policy",
                               [](const client::SornClient& client, const SetAddPolicyArgs& a) {
                                 // `cmd_set_add_policy` has a third parameter, `getenv_fn`,
                                 // defaulted to `nullptr`. A function pointer cannot carry a
                                 // default argument, so this lambda makes the call with two
                                 // arguments, and the default applies.
                                 return cmd_set_add_policy(client, a);
                               })
          .about("Set your channel addition policy")
          .opt(&SetAddPolicyArgs::policy,
               Arg::option("policy").help("Policy: anyone | owner_only | nobody").required()),
  };
  // The caller gets a reference to the static, valid until program exit.
  return f;
}

// The `canvas` command, declared like `family()` but over `CanvasCmd`, with its own static table.
const Family<CanvasCmd>& canvas_family() {
  // Built once on first call, like the channels family. Both actions require `--channel` through
  // the shared `channel_arg()`.
  static const Family<CanvasCmd> f{
      action<CanvasGetArgs>("get", cmd_get_canvas)
          .about("Get the canvas document for a channel")
          .opt(&CanvasGetArgs::channel, channel_arg()),
      action<CanvasSetArgs>("set", cmd_set_canvas)
          .about("Set (replace) the canvas document for a channel")
          .opt(&CanvasSetArgs::channel, channel_arg())
          .opt(&CanvasSetArgs::content, Arg::option("content")
                                            .help("Canvas content (markdown; use '-' to read from stdin)")
                                            .required()),
  };
  // Returns a reference to the static, so repeated calls see one object.
  return f;
}

}  // namespace sorn::cli::commands::channels
