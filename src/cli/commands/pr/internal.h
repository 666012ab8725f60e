// The handlers of the pr family, for its declaration.
#pragma once

#include "cli/commands/pr/pr.h"

namespace sorn::cli::commands::pr {

CliResult<void> cmd_open_pr(const client::SornClient& client, const OpenArgs& a);
CliResult<void> cmd_update_pr(const client::SornClient& client, const UpdateArgs& a);
CliResult<void> cmd_get_pr(const client::SornClient& client, const GetArgs& a);
CliResult<void> cmd_list_prs(const client::SornClient& client, const ListArgs& a);
CliResult<void> cmd_pr_status(const client::SornClient& client, const StatusArgs& a);

}  // namespace sorn::cli::commands::pr
