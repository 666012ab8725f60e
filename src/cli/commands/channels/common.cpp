// The idle-lifetime check of the channel handlers.
#include <cstdio>
#include <limits>
#include <string>

#include "cli/commands/channels/internal.h"
#include "cli/commands/replies.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands::channels {

// The range is 1 through INT32_MAX, so the final cast cannot lose bits. For example, 0 gives the
// positive-number usage error quoting 0, and 2147483648 gives the too-large error.
CliResult<std::int32_t> validate_ttl_seconds(std::int64_t seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (seconds <= 0) {
    return unexpected(
        CliError::usage("--ttl must be a positive number of seconds (got: " + std::to_string(seconds) + ")"));
  }
  if (seconds > kMax)
    return unexpected(CliError::usage("--ttl is too large (max " + std::to_string(kMax) + " seconds)"));
  return static_cast<std::int32_t>(seconds);
}

}  // namespace sorn::cli::commands::channels
