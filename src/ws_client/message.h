// Relay-to-client messages (NIP-01, NIP-42, NIP-45) and the NIP-42 authentication event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "nostr/event.h"
#include "nostr/keys.h"
#include "util/expected.h"
#include "ws_client/error.h"

namespace sorn::ws_client {

// ["OK", event id, accepted, message]
struct OkResponse {
  std::string event_id;  // as the relay sent it
  bool accepted = false;
  std::string message;  // empty when the relay sent none
  bool operator==(const OkResponse&) const = default;
};

namespace relay_message {
struct Event {  // ["EVENT", subscription id, event]
  std::string subscription_id;
  nostr::Event event;
};
struct Ok {
  OkResponse ok;
};
struct Eose {
  std::string subscription_id;
};
struct Closed {
  std::string subscription_id;
  std::string message;
};
struct Notice {
  std::string message;
};
struct Auth {
  std::string challenge;
};
struct Count {  // ["COUNT", subscription id, {"count": n}]
  std::string subscription_id;
  std::uint64_t count = 0;
};
}  // namespace relay_message

// One relay message; the alternatives in this order: Event, Ok, Eose, Closed, Notice, Auth, Count.
using RelayMessage =
    std::variant<relay_message::Event, relay_message::Ok, relay_message::Eose, relay_message::Closed,
                 relay_message::Notice, relay_message::Auth, relay_message::Count>;

// Reads the text of one frame. Not JSON, or not an array: WsClientError::Json. An empty array, a first
// element that is not a string, or a required element missing or of the wrong type:
// WsClientError::UnexpectedMessage with the whole frame text. An unknown type (compared exactly):
// WsClientError::UnexpectedMessage with "unknown message type: <type>". An EVENT whose event object
// cannot be read: WsClientError::Json. No length limit here; the publisher bounds the challenge itself.
Expected<RelayMessage, WsClientError> parse_relay_message(std::string_view text);

// The "relay" tag value for a relay URL text: the WHATWG serialisation (lower-case scheme and host,
// default port left out, empty path as "/"), without a final "/" the text itself did not end with.
// Fails with WsClientError::UrlParse ("Multiple scheme separators", "Unsupported scheme", or the URL
// parser's description).
Expected<std::string, WsClientError> relay_tag_value(std::string_view relay_url);

// The signed kind 22242 event answering a challenge: empty content, tags ["challenge", challenge],
// ["relay", relay_tag_value(relay_url)], then the auth tag unchanged when one is given; created_at now.
Expected<nostr::Event, WsClientError> build_auth_event(std::string_view challenge, std::string_view relay_url,
                                                       const nostr::SecretKey& key,
                                                       const std::optional<nostr::Tag>& auth_tag);

}  // namespace sorn::ws_client
