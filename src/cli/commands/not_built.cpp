/*
 * Lets a family's command parse any arguments, and builds the "other" error, "<family>: not
 * available in this build yet", that its dispatch returns.
 */
#include "cli/commands/not_built.h"

#include <string>

#include "cli/args.h"

namespace sorn::cli::commands::not_built {

void define(args::Command& cmd) { cmd.accept_any(); }

CliError error(std::string_view family) {
  return CliError::other(std::string(family) + ": not available in this build yet");
}

}  // namespace sorn::cli::commands::not_built
