// What the relay client needs to publish one ephemeral event (presence updates, observer frames) over
// the relay's WebSocket. SornClient::publish_ephemeral_event is a thin wrapper:
//
//   auto r = ws_client::publish_ephemeral(base_url_, key_, event, auth_tag_);
//   if (!r) return unexpected(to_cli_error(r.error()));   // see EphemeralPublishError
//   return *r;                                            // the normalised write reply, compact JSON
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

// {"accepted":<bool>,"event_id":"...","message":"..."}: compact, keys in ascending order.
std::string write_reply_json(const OkResponse& ok);

// How an ephemeral publish failed, for the relay client to turn into its own error:
//   Kind::Other   -> CliError::Other with `message` (a WsClientError's text; category "error", exit 4)
//   Kind::Refused -> CliError::Relay with status `status` (400) and `message` (the relay's OK message),
//                    shown as "relay error 400: <message>" (category "relay_error", exit 2)
struct EphemeralPublishError {
  enum class Kind { Other, Refused };
  Kind kind = Kind::Other;
  std::uint16_t status = 0;  // 400 for Refused
  std::string message;
  bool operator==(const EphemeralPublishError&) const = default;
};

inline constexpr std::uint16_t kRefusedStatus = 400;

// The outcome of publish_event as the relay client reports it: an accepted OK becomes
// write_reply_json, a refused one Kind::Refused, any WsClientError Kind::Other with its text.
Expected<std::string, EphemeralPublishError> ephemeral_outcome(
    const Expected<OkResponse, WsClientError>& result);

// publish_event to to_ws_url(base_url) with kEphemeralPublishLimit, then ephemeral_outcome. The event is
// sent as signed by the caller, unchanged.
Expected<std::string, EphemeralPublishError> publish_ephemeral(std::string_view base_url,
                                                               const nostr::SecretKey& key,
                                                               const nostr::Event& event,
                                                               const std::optional<nostr::Tag>& auth_tag);

}  // namespace sorn::ws_client
