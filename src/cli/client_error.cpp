/*
 * Maps each ClientError kind onto the CliError of the same kind, and CliError's converting
 * constructor delegates to this same mapping.
 */
#include "cli/client_error.h"

namespace sorn::cli {

CliError cli_error(const client::ClientError& e) {
  using K = client::ClientError::Kind;
  switch (e.kind) {
    case K::Relay:
      return CliError::relay(e.status, e.message);
    case K::Network:
      return CliError::network(e.transport);
    case K::DeliveryUnknown:
      return CliError::delivery_unknown(e.message);
    case K::Other:
      return CliError::other(e.message);
  }
  // Reached only for a kind value outside the four listed.
  return CliError::other(e.message);
}

CliError::CliError(const client::ClientError& e) : CliError(cli_error(e)) {}

}  // namespace sorn::cli
