// WsClientError: the one error type of the WebSocket publisher.
#pragma once

#include <string>
#include <utility>

namespace sorn::ws_client {

struct WsClientError {
  // In this order; the text of each is below (detail follows the prefix where one is carried).
  enum class Kind {
    WebSocket,          // "WebSocket error: {}"
    Json,               // "JSON error: {}"
    EventBuilder,       // "Nostr event builder error: {}"
    UrlParse,           // "URL parse error: {}"
    Timeout,            // "Timeout waiting for relay message"
    ConnectionClosed,   // "Connection closed unexpectedly"
    UnexpectedMessage,  // "Unexpected relay message: {}"
    AuthFailed,         // "Authentication failed: {}"
    EventRejected,      // "Event rejected by relay: {}"
    NoAuthChallenge,    // "No AUTH challenge received from relay"
  };
  Kind kind = Kind::WebSocket;
  std::string detail;  // empty for the kinds without a payload

  static WsClientError make(Kind k, std::string d = {}) { return WsClientError{k, std::move(d)}; }
  static WsClientError websocket(std::string d) { return make(Kind::WebSocket, std::move(d)); }
  static WsClientError json(std::string d) { return make(Kind::Json, std::move(d)); }
  static WsClientError event_builder(std::string d) { return make(Kind::EventBuilder, std::move(d)); }
  static WsClientError url_parse(std::string d) { return make(Kind::UrlParse, std::move(d)); }
  static WsClientError timeout() { return make(Kind::Timeout); }
  static WsClientError connection_closed() { return make(Kind::ConnectionClosed); }
  static WsClientError unexpected_message(std::string d) {
    return make(Kind::UnexpectedMessage, std::move(d));
  }
  static WsClientError auth_failed(std::string d) { return make(Kind::AuthFailed, std::move(d)); }
  static WsClientError event_rejected(std::string d) { return make(Kind::EventRejected, std::move(d)); }
  static WsClientError no_auth_challenge() { return make(Kind::NoAuthChallenge); }

  // The display form: the fixed prefix, then the detail.
  std::string text() const;
  bool operator==(const WsClientError&) const = default;
};

}  // namespace sorn::ws_client
