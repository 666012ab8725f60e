// The life of one invocation: parse, then the `pack` branch or identity, client and handler.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/error.h"

namespace sorn::cli {

// Parses the arguments (program name first), runs the command, reports a failure as the one JSON
// error line, and returns the process's exit status.
int run_from_args(std::span<std::string> args);

// Runs body; an exception that leaves it (std::bad_alloc included) becomes the one JSON error line of an
// other error and its exit status, so that no exception ends the process without that line.
int guard_exceptions(const std::function<int()>& body);

// Runs a parsed command line: relay URL, `pack`, key, auth tag, client, family handler.
// Prints nothing itself apart from what the handlers print.
CliResult<void> run(Cli& cli);

// Repairs an auth tag whose double quotes a shell removed: [auth, <owner>, , <sig>] becomes the JSON
// array of the four pieces. Text that is already JSON, or not of that shape, comes back trimmed.
std::string normalize_auth_tag_input(std::string_view text);

}  // namespace sorn::cli
