// The command line of `users`: subcommands, options, help texts and examples, and the conversion of the
// parse result into UsersCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/users/users.h"

namespace sorn::cli::commands::users {

const char* to_string(PresenceStatus s) {
  switch (s) {
    case PresenceStatus::Online:
      return "online";
    case PresenceStatus::Away:
      return "away";
    case PresenceStatus::Offline:
      return "offline";
  }
  return "online";
}

namespace {

using args::Arg;
using args::Command;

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

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("get")
          .about("Look up user profiles by pubkey or name")
          .arg(Arg::option("pubkey").value_name("PUBKEYS").repeatable().help(
              "User pubkey(s) to look up (64-char hex). Omit for your own profile"))
          .arg(Arg::option("name").value_name("NAME").help(
              "Search by display name (case-insensitive substring match)"))
          .arg(Arg::option("owner").value_name("OWNER").requires_args({"name"}).help(
              "Scope an exact-name agent lookup to its owner (`me`, hex, or npub)"))
          .after_help(examples({"sorn users get", "sorn users get --pubkey <hex> --pubkey <hex>",
                                "sorn users get --name alice", "sorn users get --name scout --owner me"})));
  cmd.subcommand(
      Command("set-profile")
          .about("Update the current identity's profile")
          .arg(Arg::option("name").value_name("NAME").help("Display name"))
          .arg(Arg::option("avatar").value_name("AVATAR").help("Avatar URL"))
          .arg(Arg::option("about").value_name("ABOUT").help("Bio / about text"))
          .arg(Arg::option("nip05").value_name("NIP05").help("NIP-05 identifier (e.g. alice@example.com)"))
          .after_help(examples({"sorn users set-profile --name Alice --about \"Builds things\""})));
  cmd.subcommand(Command("presence")
                     .about("Get presence status for users")
                     .arg(Arg::option("pubkeys").value_name("PUBKEYS").required().help(
                         "Comma-separated pubkeys (64-char hex)"))
                     .after_help(examples({"sorn users presence --pubkeys <hex>,<hex>"})));
  cmd.subcommand(Command("set-presence")
                     .about("Set your presence status (online/away/offline)")
                     .arg(Arg::option("status")
                              .value_name("STATUS")
                              .required()
                              .possible_values({{"online", ""}, {"away", ""}, {"offline", ""}})
                              .help("Presence status"))
                     .after_help(examples({"sorn users set-presence --status away"})));
  cmd.subcommand(
      Command("set-status")
          .about("Set your user status (NIP-38 kind:30315 — the \"status\" line on your profile)")
          .arg(Arg::option("text").value_name("TEXT").required_unless_present({"clear"}).help(
              "Status text (required unless --clear)"))
          .arg(Arg::option("emoji").value_name("EMOJI").help("Optional emoji shown before the status text"))
          .arg(Arg::flag("clear").help("Remove your status entirely"))
          .after_help(examples({"sorn users set-status --text \"In a meeting\" --emoji \":calendar:\"",
                                "sorn users set-status --clear"})));
}

CliResult<UsersCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "get") {
    GetArgs a;
    a.pubkeys = m.values("pubkey");
    a.name = m.get("name");
    a.owner = m.get("owner");
    return UsersCmd(std::move(a));
  }
  if (name == "set-profile") {
    SetProfileArgs a;
    a.name = m.get("name");
    a.avatar = m.get("avatar");
    a.about = m.get("about");
    a.nip05 = m.get("nip05");
    return UsersCmd(std::move(a));
  }
  if (name == "presence") {
    PresenceArgs a;
    const auto v = m.get("pubkeys");
    if (!v) return unexpected(missing("pubkeys"));
    a.pubkeys = *v;
    return UsersCmd(std::move(a));
  }
  if (name == "set-presence") {
    const auto v = m.get("status");
    if (!v) return unexpected(missing("status"));
    SetPresenceArgs a;
    a.status = *v == "away"      ? PresenceStatus::Away
               : *v == "offline" ? PresenceStatus::Offline
                                 : PresenceStatus::Online;
    return UsersCmd(a);
  }
  if (name == "set-status") {
    SetStatusArgs a;
    a.text = m.get("text");
    a.emoji = m.get("emoji");
    a.clear = m.flag("clear");
    return UsersCmd(std::move(a));
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::users
