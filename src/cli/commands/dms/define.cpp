// The command line of `dms` and the conversion of the parse result into DmsCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/dms/dms.h"

namespace sorn::cli::commands::dms {

namespace {

using args::Arg;
using args::Command;

Arg channel_arg() {
  return Arg::option("channel").value_name("CHANNEL").help("DM conversation UUID").required();
}

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(Command("list")
                     .about("List direct message conversations")
                     .arg(Arg::option("limit")
                              .value_name("LIMIT")
                              .type(args::ValueType::U32)
                              .help("Maximum number of results to return")));
  cmd.subcommand(Command("open")
                     .about("Open a new direct message with one or more users")
                     .arg(Arg::option("pubkey").value_name("PUBKEYS").repeatable().help(
                         "User pubkey(s) to DM (64-char hex, 1-8)")));
  cmd.subcommand(Command("add-member")
                     .about("Add a member to an existing DM conversation")
                     .arg(channel_arg())
                     .arg(Arg::option("pubkey")
                              .value_name("PUBKEY")
                              .help("User pubkey to add (64-char hex)")
                              .required()));
  cmd.subcommand(Command("hide").about("Hide a DM conversation from your DM list").arg(channel_arg()));
}

CliResult<DmsCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "list") return DmsCmd(ListArgs{m.get_u32("limit")});
  if (name == "open") return DmsCmd(OpenArgs{m.values("pubkey")});
  if (name == "add-member") {
    AddMemberArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.pubkey = SORN_TRY(required(m, "pubkey"));
    return DmsCmd(std::move(a));
  }
  if (name == "hide") return DmsCmd(HideArgs{SORN_TRY(required(m, "channel"))});
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::dms
