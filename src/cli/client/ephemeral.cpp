/*
 * Publishes an ephemeral event with the client's URL, key and auth tag. A refusal becomes a relay
 * error with its status; any other failure becomes a plain error.
 */
#include "cli/client/sorn_client.h"
#include "ws_client/publish.h"

namespace sorn::cli {

CliResult<std::string> SornClient::publish_ephemeral_event(const nostr::Event& ev) const {
  auto r = ws_client::publish_ephemeral(base_url(), secret_key(), ev, auth_tag());
  if (r) return std::move(*r);
  const auto& e = r.error();
  if (e.kind == ws_client::EphemeralPublishError::Kind::Refused) {
    return unexpected(CliError::relay(e.status, e.message));
  }
  return unexpected(CliError::other(e.message));
}

}  // namespace sorn::cli
