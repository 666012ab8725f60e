// The command line of `feed`: its one action, with its help, its options bound to its record and its
// handler.
#include "cli/actions.h"
#include "cli/commands/feed/internal.h"

namespace sorn::cli::commands::feed {

const Family<FeedCmd>& family() {
  using args::Arg;
  static const Family<FeedCmd> f{
      action<GetArgs>("get", cmd_get_feed)
          .about("Get recent activity feed entries")
          .opt(&GetArgs::since,
               Arg::option("since").help("Unix timestamp \xE2\x80\x94 return entries after this time"))
          .opt(&GetArgs::limit, Arg::option("limit").help("Maximum number of results to return"))
          .opt(&GetArgs::types, Arg::option("types").help("Comma-separated feed types to include: mentions, "
                                                          "needs_action, activity, agent_activity")),
  };
  return f;
}

}  // namespace sorn::cli::commands::feed
