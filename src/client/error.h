// ClientError: the one error type of the relay client, with what its retry rules and the command line's
// exit codes need to tell failures apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/expected.h"

namespace sorn::client {

// How an HTTP exchange failed in transport.
struct TransportError {
  enum class Class { Builder, Request, Redirect, Status, Body, Decode, Upgrade };
  Class cls = Class::Request;
  bool connect = false;
  bool timeout = false;
  // The peer's TLS certificate was refused: final, another attempt would meet the same certificate.
  bool certificate = false;
  std::string message;
  std::vector<std::string> causes;  // outermost first
  bool too_large = false;           // the reply is larger than the request allows: asking again cannot help

  // The message, then each cause that adds wording the text does not hold yet.
  std::string text() const;
};

struct ClientError {
  enum class Kind {
    Relay,            // the relay answered with a status other than 2xx
    Network,          // the exchange failed in transport
    DeliveryUnknown,  // a write may or may not have reached the relay
    Other,
  };
  Kind kind = Kind::Other;
  std::string message;       // Relay: the relay's message as shown; DeliveryUnknown, Other: the text
  std::uint16_t status = 0;  // Relay
  // Relay: n from the first "retry in <n>s" of the relay's message, when there is one.
  std::optional<std::uint64_t> retry_after_secs;
  TransportError transport;  // Network

  static ClientError relay(std::uint16_t status, std::string message);
  // The same with the retry hint read elsewhere than in the message shown.
  static ClientError relay_with_hint(std::uint16_t status, std::string message,
                                     std::optional<std::uint64_t> retry_after_secs);
  static ClientError network(TransportError t);
  static ClientError delivery_unknown(std::string m);
  static ClientError other(std::string m);

  // The display form: "relay error <status>: <message>", "network error: <transport text>",
  // "delivery unknown: <message>", or the message.
  std::string text() const;
  // Another attempt might succeed: relay 429 and 502-504, and transport failures short of a refused
  // certificate that happened while connecting, sending or reading.
  bool retryable() const;
};

template <class T>
using Result = Expected<T, ClientError>;

// Transport errors, built the same way by the real transport and by test fakes.
TransportError transport_error(TransportError::Class cls, std::string message, bool connect = false,
                               bool timeout = false, std::vector<std::string> causes = {});

}  // namespace sorn::client
