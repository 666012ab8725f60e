// Stand-in for a command family that this build does not have yet: its command accepts any
// arguments, and running it ends with an "other" error saying so.
#pragma once

#include <string_view>

#include "cli/commands/family.h"

namespace sorn::cli::commands::not_built {

void define(args::Command& cmd);
CliError error(std::string_view family);

}  // namespace sorn::cli::commands::not_built
