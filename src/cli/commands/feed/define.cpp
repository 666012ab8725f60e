// The command line of `feed`: its one subcommand and the conversion of the parse result into FeedCmd.
#include <string>

#include "cli/args.h"
#include "cli/commands/feed/feed.h"

namespace sorn::cli::commands::feed {

void define(args::Command& cmd) {
  using args::Arg;
  cmd.subcommand(
      args::Command("get")
          .about("Get recent activity feed entries")
          .arg(Arg::option("since")
                   .type(args::ValueType::U64)
                   .help("Unix timestamp \xE2\x80\x94 return entries after this time"))
          .arg(Arg::option("limit").type(args::ValueType::U32).help("Maximum number of results to return"))
          .arg(Arg::option("types").help(
              "Comma-separated feed types to include: mentions, needs_action, activity, "
              "agent_activity")));
}

CliResult<FeedCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "get") {
    GetArgs a;
    a.since = m.get_u64("since");
    a.limit = m.get_u32("limit");
    a.types = m.get("types");
    return FeedCmd(std::move(a));
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::feed
