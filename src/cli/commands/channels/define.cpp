// The command line of `channels` and `canvas`: subcommands, options, help texts and examples, and the
// conversion of the parse result into ChannelsCmd and CanvasCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/channels/channels.h"

namespace sorn::cli::commands::channels {

const char* to_string(ChannelType t) { return t == ChannelType::Stream ? "stream" : "forum"; }
const char* to_string(ChannelVisibility v) { return v == ChannelVisibility::Open ? "open" : "private"; }

namespace {

using args::Arg;
using args::Command;

Arg type_arg() {
  return Arg::option("channel_type")
      .long_name("type")
      .value_name("CHANNEL_TYPE")
      .possible_values({{"stream", ""}, {"forum", ""}});
}
Arg visibility_arg() {
  return Arg::option("visibility").value_name("VISIBILITY").possible_values({{"open", ""}, {"private", ""}});
}
Arg channel_arg() { return Arg::option("channel").value_name("CHANNEL").help("Channel UUID").required(); }
Arg pubkey_arg() {
  return Arg::option("pubkey").value_name("PUBKEY").help("Member pubkey (64-char hex)").required();
}

Command only_channel(const char* name, const char* about) {
  return Command(name).about(about).arg(channel_arg());
}

std::string examples(std::initializer_list<const char*> lines) {
  std::string s = "Examples:";
  for (const char* l : lines) {
    s += "\n  ";
    s += l;
  }
  return s;
}

CliError missing(std::string_view field) {
  return CliError::usage("the following required argument was not provided: " + std::string(field));
}

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(missing(id));
}

// The parser records a flag only when it is given.
bool flag(const args::Matches& m, std::string_view id) { return m.flag(id); }

std::optional<ChannelVisibility> visibility_of(const args::Matches& m) {
  const auto* v = m.value("visibility");
  if (!v) return std::nullopt;
  return *v == "private" ? ChannelVisibility::Private : ChannelVisibility::Open;
}

std::optional<ChannelType> type_of(const args::Matches& m) {
  const auto* v = m.value("channel_type");
  if (!v) return std::nullopt;
  return *v == "forum" ? ChannelType::Forum : ChannelType::Stream;
}

CliError no_subcommand() { return CliError::usage("a subcommand is required but one was not provided"); }
CliError unknown_subcommand(const std::string& name) {
  return CliError::usage("the subcommand '" + name + "' wasn't recognized");
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("list")
          .about("List channels visible to the current identity")
          .arg(visibility_arg().help("Filter by visibility"))
          .arg(Arg::flag("member").help("Only show channels where the current identity is a member"))
          .arg(Arg::option("limit")
                   .value_name("LIMIT")
                   .type(args::ValueType::U32)
                   .help("Maximum number of channels to return [default: 500]"))
          .after_help(examples({"sorn channels list", "sorn channels list --visibility open"})));
  cmd.subcommand(only_channel("get", "Get details for a single channel"));
  cmd.subcommand(
      Command("search")
          .about("Search channels by human-readable name")
          .arg(Arg::option("query")
                   .value_name("QUERY")
                   .help("Search query (case-insensitive substring of channel name)")
                   .required())
          .arg(Arg::flag("exact").help("Require an exact case-insensitive match instead of substring"))
          .arg(Arg::flag("include_archived").help("Include archived channels in results"))
          .arg(Arg::option("limit")
                   .value_name("LIMIT")
                   .type(args::ValueType::U32)
                   .default_value("1000")
                   .help("Maximum number of channel-metadata events to fetch from the relay"))
          .after_help(examples({"sorn channels search --query composer",
                                "sorn channels search --query sorn-chat-composer --exact",
                                "sorn channels search --query design --include-archived"})));
  cmd.subcommand(
      Command("create")
          .about("Create a new channel")
          .arg(Arg::option("name").value_name("NAME").help("Channel name").required())
          .arg(type_arg()
                   .help("Channel type. Required unless --template supplies one")
                   .required_unless_present({"template"}))
          .arg(visibility_arg()
                   .help("Channel visibility. Required unless --template supplies one")
                   .required_unless_present({"template"}))
          .arg(Arg::option("description").value_name("DESCRIPTION").help("Channel description"))
          .arg(Arg::option("ttl")
                   .value_name("SECONDS")
                   .type(args::ValueType::I64)
                   .help("Make the channel temporary/ephemeral: idle lifetime in seconds. If omitted, the "
                         "channel is permanent. "
                         "The relay archives it once this many seconds pass without a new message"))
          .arg(
              Arg::option("template")
                  .value_name("TEMPLATE")
                  .help("Apply a desktop-local channel template by name (case-insensitive): supplies default "
                        "type/visibility/description/canvas, and resolves its agent roster against the relay "
                        "to add "
                        "as members"))
          .arg(Arg::option("templates_file")
                   .value_name("PATH")
                   .help("Override the channel-templates.json path (default: the desktop app's prod app-data "
                         "dir). "
                         "Mainly for the dev store or testing"))
          .after_help(examples({"sorn channels create --name general --type stream --visibility open",
                                "sorn channels create --name design --type forum --visibility open "
                                "--description \"Design discussions\"",
                                "sorn channels create --name standup --type stream --visibility open --ttl "
                                "3600  # ephemeral, archived "
                                "after 1h idle",
                                "sorn channels create --name project-x --template \"Sorn Team\"  # "
                                "type/visibility/canvas/roster from "
                                "the template; explicit flags override"})));
  cmd.subcommand(
      Command("update")
          .about("Update channel name, description, visibility, or ephemeral TTL")
          .arg(channel_arg())
          .arg(Arg::option("name").value_name("NAME").help("New channel name"))
          .arg(Arg::option("description").value_name("DESCRIPTION").help("New channel description"))
          .arg(visibility_arg().help("New channel visibility"))
          .arg(Arg::option("ttl")
                   .value_name("SECONDS")
                   .type(args::ValueType::I64)
                   .conflicts_with({"no_ttl"})
                   .help("Make the channel ephemeral (or change its lifetime): seconds until the relay "
                         "archives it after the last message. Conflicts with --no-ttl"))
          .arg(Arg::flag("no_ttl").help("Clear an existing TTL, making the channel permanent"))
          .after_help(examples({"sorn channels update --channel <uuid> --name general",
                                "sorn channels update --channel <uuid> --visibility open",
                                "sorn channels update --channel <uuid> --visibility private"})));
  cmd.subcommand(Command("topic")
                     .about("Set the channel topic")
                     .arg(channel_arg())
                     .arg(Arg::option("topic").value_name("TOPIC").help("New topic text").required()));
  cmd.subcommand(Command("purpose")
                     .about("Set the channel purpose")
                     .arg(channel_arg())
                     .arg(Arg::option("purpose").value_name("PURPOSE").help("New purpose text").required()));
  cmd.subcommand(only_channel("join", "Join a channel"));
  cmd.subcommand(only_channel("leave", "Leave a channel"));
  cmd.subcommand(only_channel("archive", "Archive a channel"));
  cmd.subcommand(only_channel("unarchive", "Unarchive a channel"));
  cmd.subcommand(only_channel("delete", "Delete a channel permanently"));
  cmd.subcommand(only_channel("members", "List members of a channel"));
  cmd.subcommand(Command("add-member")
                     .about("Add a member to a channel")
                     .arg(channel_arg())
                     .arg(pubkey_arg())
                     .arg(Arg::option("role").value_name("ROLE").help(
                         "Member role (owner, admin, member, guest, bot)")));
  cmd.subcommand(
      Command("remove-member").about("Remove a member from a channel").arg(channel_arg()).arg(pubkey_arg()));
  cmd.subcommand(Command("set-add-policy")
                     .about("Set your channel addition policy")
                     .arg(Arg::option("policy")
                              .value_name("POLICY")
                              .help("Policy: anyone | owner_only | nobody")
                              .required()));
}

CliResult<ChannelsCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand()) return unexpected(no_subcommand());
  const args::Matches& m = *root.subcommand();

  auto channel_only = [&]<class T>(std::in_place_type_t<T>) -> CliResult<ChannelsCmd> {
    T t;
    t.channel = SORN_TRY(required(m, "channel"));
    return ChannelsCmd(std::move(t));
  };

  if (name == "list") {
    ListArgs a;
    a.visibility = visibility_of(m);
    a.member = (flag(m, "member"));
    a.limit = m.get_u32("limit");
    return ChannelsCmd(a);
  }
  if (name == "get") return channel_only(std::in_place_type<GetArgs>);
  if (name == "search") {
    SearchArgs a;
    a.query = SORN_TRY(required(m, "query"));
    a.exact = (flag(m, "exact"));
    a.include_archived = (flag(m, "include_archived"));
    const auto limit = m.get_u32("limit");
    if (!limit) return unexpected(missing("limit"));
    a.limit = *limit;
    return ChannelsCmd(std::move(a));
  }
  if (name == "create") {
    CreateArgs a;
    a.name = SORN_TRY(required(m, "name"));
    a.channel_type = type_of(m);
    a.visibility = visibility_of(m);
    a.description = m.get("description");
    a.ttl = m.get_i64("ttl");
    a.template_name = m.get("template");
    a.templates_file = m.get("templates_file");
    return ChannelsCmd(std::move(a));
  }
  if (name == "update") {
    UpdateArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.name = m.get("name");
    a.description = m.get("description");
    a.visibility = visibility_of(m);
    a.ttl = m.get_i64("ttl");
    a.no_ttl = (flag(m, "no_ttl"));
    return ChannelsCmd(std::move(a));
  }
  if (name == "topic") {
    TopicArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.topic = SORN_TRY(required(m, "topic"));
    return ChannelsCmd(std::move(a));
  }
  if (name == "purpose") {
    PurposeArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.purpose = SORN_TRY(required(m, "purpose"));
    return ChannelsCmd(std::move(a));
  }
  if (name == "join") return channel_only(std::in_place_type<JoinArgs>);
  if (name == "leave") return channel_only(std::in_place_type<LeaveArgs>);
  if (name == "archive") return channel_only(std::in_place_type<ArchiveArgs>);
  if (name == "unarchive") return channel_only(std::in_place_type<UnarchiveArgs>);
  if (name == "delete") return channel_only(std::in_place_type<DeleteArgs>);
  if (name == "members") return channel_only(std::in_place_type<MembersArgs>);
  if (name == "add-member") {
    AddMemberArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.pubkey = SORN_TRY(required(m, "pubkey"));
    a.role = m.get("role");
    return ChannelsCmd(std::move(a));
  }
  if (name == "remove-member") {
    RemoveMemberArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.pubkey = SORN_TRY(required(m, "pubkey"));
    return ChannelsCmd(std::move(a));
  }
  if (name == "set-add-policy") {
    SetAddPolicyArgs a;
    a.policy = SORN_TRY(required(m, "policy"));
    return ChannelsCmd(std::move(a));
  }
  return unexpected(unknown_subcommand(name));
}

void define_canvas(args::Command& cmd) {
  cmd.subcommand(only_channel("get", "Get the canvas document for a channel"));
  cmd.subcommand(Command("set")
                     .about("Set (replace) the canvas document for a channel")
                     .arg(channel_arg())
                     .arg(Arg::option("content")
                              .value_name("CONTENT")
                              .help("Canvas content (markdown; use '-' to read from stdin)")
                              .required()));
}

CliResult<CanvasCmd> canvas_from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand()) return unexpected(no_subcommand());
  const args::Matches& m = *root.subcommand();
  if (name == "get") {
    CanvasGetArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    return CanvasCmd(std::move(a));
  }
  if (name == "set") {
    CanvasSetArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.content = SORN_TRY(required(m, "content"));
    return CanvasCmd(std::move(a));
  }
  return unexpected(unknown_subcommand(name));
}

}  // namespace sorn::cli::commands::channels
