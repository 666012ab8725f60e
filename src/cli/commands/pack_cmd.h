// The `pack` subcommand value and its arguments. `pack` runs locally before any key is read, so the
// run sequence looks only at which action was chosen and its path.
#pragma once

#include <string>

#include "cli/commands/family.h"

namespace sorn::cli::commands::pack {

struct PackCmd {
  enum class Action { Validate, Inspect };
  Action action = Action::Validate;
  std::string path;  // the pack folder, as typed
};

void define(args::Command& cmd);
CliResult<PackCmd> from_matches(const args::Matches& m);

}  // namespace sorn::cli::commands::pack
