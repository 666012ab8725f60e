// The command line's side of the relay client: its settings read from the environment, the client made
// with them, and the one WebSocket write (an ephemeral event) with its errors as CliError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/error.h"
#include "client/sorn_client.h"
#include "nostr/event.h"
#include "nostr/keys.h"
#include "ws_client/error.h"
#include "ws_client/message.h"

namespace sorn::cli {

// Whole seconds from an environment variable: optional "+", ASCII digits, no overflow, not 0;
// anything else (or unset) gives the default.
std::uint64_t env_duration_secs(const char* name, std::uint64_t default_secs);

// SORN_TIMEOUT_SECS (default 30) and SORN_CONNECT_TIMEOUT_SECS (default 15); the proxy variables read
// from the environment.
client::TransportSettings transport_settings_from_env();
// The note a 403 gets when SORN_AUTH_TAG is set (to any valid text, the empty one too).
client::ClientOptions client_options_from_env();

// The client of the relay at base_url (already normalised) with the settings above; no connection yet.
CliResult<client::SornClient> open_relay_client(std::string base_url, nostr::SecretKey key,
                                                std::optional<nostr::Tag> auth_tag,
                                                std::optional<std::string> auth_tag_header);

// The outcome of a WebSocket publish as a write's outcome: an accepted OK is the write reply; a refused
// one ends as every refused write does ("relay rejected event: <message>"); a WsClientError as an other
// error with its text, the relay's part of it cut as every relay message is.
CliResult<client::WriteReply> ephemeral_reply(const Expected<ws_client::OkResponse, ws_client::WsClientError>& ok);

// Publishes an already signed ephemeral event over the relay's WebSocket (NIP-42 first), sent unchanged,
// within 75 s, and reads the OK with ephemeral_reply.
CliResult<client::WriteReply> publish_ephemeral_event(const client::SornClient& client, const nostr::Event& ev);

}  // namespace sorn::cli
