/*
 * Builds, renders and classifies the relay client's errors. Each factory fills only the fields of
 * its kind. relay() reads a retry hint out of the relay's message with parse_retry_hint_text and
 * passes it to relay_with_hint(), so both calls give the same shape. text() renders each kind for
 * display, and retryable() decides from the kind, the status or the transport flags whether
 * another attempt may succeed.
 */
#include "client/error.h"

#include "client/retry.h"

namespace sorn::client {

std::string TransportError::text() const {
  std::string out = message;
  // A cause already contained in the text built so far is skipped: message "connect failed" with
  // causes "connect failed" and "refused" gives "connect failed: refused".
  for (const auto& cause : causes) {
    if (out.find(cause) == std::string::npos) {
      out += ": ";
      out += cause;
    }
  }
  return out;
}

ClientError ClientError::relay(std::uint16_t status, std::string message) {
  // The hint is read before message is moved into the call below.
  auto hint = parse_retry_hint_text(message);
  return relay_with_hint(status, std::move(message), hint);
}

ClientError ClientError::relay_with_hint(std::uint16_t status, std::string message,
                                         std::optional<std::uint64_t> retry_after_secs) {
  ClientError e;
  e.kind = Kind::Relay;
  e.status = status;
  e.message = std::move(message);
  e.retry_after_secs = retry_after_secs;
  return e;
}

ClientError ClientError::network(TransportError t) {
  ClientError e;
  e.kind = Kind::Network;
  e.transport = std::move(t);
  return e;
}

ClientError ClientError::delivery_unknown(std::string m) {
  ClientError e;
  e.kind = Kind::DeliveryUnknown;
  e.message = std::move(m);
  return e;
}

ClientError ClientError::other(std::string m) {
  ClientError e;
  e.kind = Kind::Other;
  e.message = std::move(m);
  return e;
}

std::string ClientError::text() const {
  switch (kind) {
    case Kind::Relay:
      return "relay error " + std::to_string(status) + ": " + message;
    case Kind::Network:
      return "network error: " + transport.text();
    case Kind::DeliveryUnknown:
      return "delivery unknown: " + message;
    case Kind::Other:
      return message;
  }
  // Reached only for a kind value outside the enumerators.
  return message;
}

bool ClientError::retryable() const {
  switch (kind) {
    case Kind::Relay:
      return status == 429 || status == 502 || status == 503 || status == 504;
    case Kind::Network: {
      using C = TransportError::Class;
      const auto c = transport.cls;
      // Checked first, so a refused certificate stays final even when connect or timeout is also
      // set.
      if (transport.certificate) return false;
      return transport.connect || transport.timeout || c == C::Request || c == C::Body || c == C::Decode;
    }
    default:
      return false;
  }
}

TransportError transport_error(TransportError::Class cls, std::string message, bool connect, bool timeout,
                               std::vector<std::string> causes) {
  TransportError t;
  t.cls = cls;
  t.connect = connect;
  t.timeout = timeout;
  t.message = std::move(message);
  t.causes = std::move(causes);
  return t;
}

}  // namespace sorn::client
