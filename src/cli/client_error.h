// The one mapping of the relay client's errors onto CliError; CliError's converting constructor uses it.
#pragma once

#include "cli/error.h"
#include "client/error.h"

namespace sorn::cli {

// Relay -> relay error with its status and message; Network -> network error with the transport error;
// DeliveryUnknown -> delivery unknown; Other -> other. Texts, categories, exit codes and the retryable flag
// follow from CliError.
CliError cli_error(const client::ClientError& e);

}  // namespace sorn::cli
