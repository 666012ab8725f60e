// The relay's archive snapshot (kind 13535): the archived identities, trusted only when signed by the key
// the relay names as "self" in its information document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "nostr/event.h"

namespace sorn::client {
class SornClient;
}  // namespace sorn::client

namespace sorn::cli::commands::agents {

// The verified archive snapshot: the archived public keys in tag order, or an other error.
CliResult<std::vector<std::string>> fetch_archived_snapshot(const client::SornClient& client);
CliResult<std::string> normalize_relay_self_hex(std::string_view self);
CliResult<std::vector<std::string>> verify_archived_event(const nostr::Event& ev, std::string_view relay_hex);

}  // namespace sorn::cli::commands::agents
