// The `social` command family: not built yet. This stand-in keeps the seam that the real family
// fills: the subcommand value, its argument definitions, the conversion from the parse result, and the
// dispatcher. Replace this folder's files when the family is built (see ../README.md).
#pragma once

#include <string>
#include <vector>

#include "cli/commands/family.h"

namespace sorn::cli::commands::social {

struct SocialCmd {
  std::vector<std::string> args;
};

void define(args::Command& cmd);
CliResult<SocialCmd> from_matches(const args::Matches& m);
CliResult<void> dispatch(const SornClient& client, const SocialCmd& cmd);

}  // namespace sorn::cli::commands::social
