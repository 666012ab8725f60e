// The command line of `huddle` and the conversion of the parse result into HuddleCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/huddle/huddle.h"

namespace sorn::cli::commands::huddle {

namespace {

using args::Arg;
using args::Command;

Arg channel_arg() {
  return Arg::option("channel").value_name("CHANNEL").help("Parent channel UUID").required();
}
Arg room_arg() { return Arg::option("room").value_name("ROOM").help("Active Huddle UUID").required(); }

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(Command("status")
                     .about("Read recent Huddle lifecycle events in a channel (not audio presence)")
                     .arg(channel_arg()));
  cmd.subcommand(Command("invite")
                     .about("Invite a capable agent using an owner-signed, expiring event")
                     .arg(channel_arg())
                     .arg(room_arg())
                     .arg(Arg::option("agent").value_name("AGENT").help("Agent public key").required()));
  cmd.subcommand(Command("leave")
                     .about("Ask your agent to leave the Huddle; accepted jobs continue")
                     .arg(channel_arg())
                     .arg(room_arg())
                     .arg(Arg::option("agent").value_name("AGENT").help(
                         "Agent public key (defaults to this CLI identity)")));
}

CliResult<HuddleCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "status") return HuddleCmd(StatusArgs{SORN_TRY(required(m, "channel"))});
  if (name == "invite") {
    InviteArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.room = SORN_TRY(required(m, "room"));
    a.agent = SORN_TRY(required(m, "agent"));
    return HuddleCmd(std::move(a));
  }
  if (name == "leave") {
    LeaveArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.room = SORN_TRY(required(m, "room"));
    a.agent = m.get("agent");
    return HuddleCmd(std::move(a));
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::huddle
