// CliError: the one error type of the command-line client; print_error writes its one JSON line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/error.h"
#include "sdk/sdk_error.h"
#include "util/expected.h"

namespace sorn::cli {

struct CliError {
  enum class Kind { Usage, Relay, Network, Auth, Key, Conflict, NotFound, DeliveryUnknown, Other };
  Kind kind = Kind::Other;
  std::string message;               // all but Relay/Network
  std::uint16_t status = 0;          // Relay
  client::TransportError transport;  // Network

  CliError() = default;
  // The relay client's errors as the command line reports them (client_error.cpp, the one mapping);
  // implicit, so that SORN_TRY hands a client error up as it hands up any other.
  CliError(const client::ClientError& e);  // NOLINT(google-explicit-constructor)

  static CliError make(Kind k, std::string m) {
    CliError e;
    e.kind = k;
    e.message = std::move(m);
    return e;
  }
  static CliError usage(std::string m) { return make(Kind::Usage, std::move(m)); }
  static CliError relay(std::uint16_t status, std::string text) {
    CliError e = make(Kind::Relay, std::move(text));
    e.status = status;
    return e;
  }
  static CliError network(client::TransportError t) {
    CliError e = make(Kind::Network, {});
    e.transport = std::move(t);
    return e;
  }
  static CliError auth(std::string m) { return make(Kind::Auth, std::move(m)); }
  static CliError key(std::string m) { return make(Kind::Key, std::move(m)); }
  static CliError conflict(std::string m) { return make(Kind::Conflict, std::move(m)); }
  static CliError not_found(std::string m) { return make(Kind::NotFound, std::move(m)); }
  static CliError delivery_unknown(std::string m) { return make(Kind::DeliveryUnknown, std::move(m)); }
  static CliError other(std::string m) { return make(Kind::Other, std::move(m)); }

  std::string text() const;      // the display form
  const char* category() const;  // "user_error", "relay_error", ...
  int exit_code() const;
  bool retryable() const;
};

template <class T>
using CliResult = Expected<T, CliError>;

// {"error":...,"message":...,"retryable":...} and a line feed, on standard error.
void print_error(const CliError& e);
// The same line without its line feed.
std::string error_line(const CliError& e);

// The operating system's text for an errno value as messages show it: "<text> (os error <n>)".
std::string os_error_text(int error);

// A builder's error as a command reports it. Unnamed: an invalid input is the usage error of its bare
// message, anything else the other error of its displayed text. Named: the other error
// "<builder> failed: <displayed text>".
CliError sdk_err(const sdk::SdkError& e);
CliError sdk_err(std::string_view builder, const sdk::SdkError& e);

}  // namespace sorn::cli
