// What the relay client needs to publish one ephemeral event (presence updates, observer frames) over
// the relay's WebSocket. The command line's publish_ephemeral_event (cli/relay_client.h) is a thin
// wrapper that reads the OK as a write reply:
//
//   auto ok = ws_client::publish_ephemeral(base_url, key, event, auth_tag);   // the relay's OK, or an error
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nostr/event.h"
#include "nostr/keys.h"
#include "util/expected.h"
#include "ws_client/connection.h"
#include "ws_client/message.h"

namespace sorn::ws_client {

// The bound on one whole ephemeral publish.
inline constexpr Duration kEphemeralPublishLimit = std::chrono::seconds(75);

// Every "https://" replaced by "wss://", then every "http://" by "ws://" (anywhere, case-sensitive).
std::string to_ws_url(std::string_view url);

// publish_event to to_ws_url(base_url) with kEphemeralPublishLimit: the relay's OK for the event, accepted
// or not. The event is sent as signed by the caller, unchanged.
Expected<OkResponse, WsClientError> publish_ephemeral(std::string_view base_url, const nostr::SecretKey& key,
                                                      const nostr::Event& event,
                                                      const std::optional<nostr::Tag>& auth_tag);

}  // namespace sorn::ws_client
