/*
 * Registers the `users` command through `not_built`, and makes dispatch always return the
 * `not_built` error named "users".
 */
#include "cli/commands/users/users.h"

#include "cli/commands/not_built.h"

namespace sorn::cli::commands::users {

void define(args::Command& cmd) { not_built::define(cmd); }

CliResult<UsersCmd> from_matches(const args::Matches&) { return UsersCmd{}; }

CliResult<void> dispatch(const SornClient&, const UsersCmd&, OutputFormat) {
  return unexpected(not_built::error("users"));
}

}  // namespace sorn::cli::commands::users
