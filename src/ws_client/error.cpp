/*
 * Renders a WsClientError as display text: a fixed prefix chosen by kind, with the detail appended
 * for the kinds that carry one.
 */
#include "ws_client/error.h"

namespace sorn::ws_client {

std::string WsClientError::text() const {
  switch (kind) {
    case Kind::WebSocket:
      return "WebSocket error: " + detail;
    case Kind::Json:
      return "JSON error: " + detail;
    case Kind::EventBuilder:
      return "Nostr event builder error: " + detail;
    case Kind::UrlParse:
      return "URL parse error: " + detail;
    case Kind::Timeout:
      return "Timeout waiting for relay message";
    case Kind::ConnectionClosed:
      return "Connection closed unexpectedly";
    case Kind::UnexpectedMessage:
      return "Unexpected relay message: " + detail;
    case Kind::AuthFailed:
      return "Authentication failed: " + detail;
    case Kind::EventRejected:
      return "Event rejected by relay: " + detail;
    case Kind::NoAuthChallenge:
      return "No AUTH challenge received from relay";
  }
  // Reached only when kind holds a value outside the enumerators, for example one cast from an
  // integer; such a value is shown as a WebSocket error.
  return "WebSocket error: " + detail;
}

}  // namespace sorn::ws_client
