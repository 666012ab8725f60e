// The `agents` command family: not built yet. This stand-in keeps the seam that the real family
// fills: the subcommand value, its argument definitions, the conversion from the parse result, and the
// dispatcher. Replace this folder's files when the family is built (see ../README.md).
#pragma once

#include <string>
#include <vector>

#include "cli/commands/family.h"

namespace sorn::cli::commands::agents {

struct AgentsCmd {
  std::vector<std::string> args;
};

void define(args::Command& cmd);
CliResult<AgentsCmd> from_matches(const args::Matches& m);
CliResult<void> dispatch(const SornClient& client, const AgentsCmd& cmd);

}  // namespace sorn::cli::commands::agents
