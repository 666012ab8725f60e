/*
 * Turns a CliError into the parts the command line reports, namely display text, category, exit
 * code and whether a retry can help, and error_line joins three of them into one JSON object that
 * print_error writes to standard error. The two sdk_err overloads convert builder errors into
 * CliError.
 */
#include "cli/error.h"

#include <cstring>
#include <string>

#include "cli/output.h"
#include "util/json.h"

namespace sorn::cli {

namespace {

// A relay reply of 401 or 403 is reported as an auth failure: category auth_error and exit code 3.
bool is_auth_status(std::uint16_t s) { return s == 401 || s == 403; }

}  // namespace

std::string CliError::text() const {
  switch (kind) {
    case Kind::Usage:
    case Kind::NotFound:
    case Kind::Other:
      return message;
    case Kind::Relay:
      // For example, relay(503, "busy") reads "relay error 503: busy".
      return "relay error " + std::to_string(status) + ": " + message;
    case Kind::Network:
      return "network error: " + transport.text();
    case Kind::Auth:
      return "auth error: " + message;
    case Kind::Key:
      return "key error: " + message;
    case Kind::Conflict:
      return "conflict: " + message;
    case Kind::DeliveryUnknown:
      return "delivery unknown: " + message;
  }
  // Reached only for a kind value outside the enumerators.
  return message;
}

const char* CliError::category() const {
  switch (kind) {
    case Kind::Usage:
      return "user_error";
    case Kind::Relay:
      return is_auth_status(status) ? "auth_error" : "relay_error";
    case Kind::Network:
      return "network_error";
    case Kind::Auth:
      return "auth_error";
    case Kind::Key:
      return "key_error";
    case Kind::Conflict:
      return "conflict";
    case Kind::NotFound:
      return "not_found";
    case Kind::DeliveryUnknown:
      return "delivery_unknown";
    case Kind::Other:
      return "error";
  }
  return "error";
}

// Codes by kind: 1 for usage and not found, 2 for network, delivery unknown and most relay errors,
// 3 for auth and key, 4 for other, 5 for conflict.
int CliError::exit_code() const {
  switch (kind) {
    case Kind::Usage:
    case Kind::NotFound:
      return 1;
    case Kind::Relay:
      return is_auth_status(status) ? 3 : 2;
    case Kind::Network:
    case Kind::DeliveryUnknown:
      return 2;
    case Kind::Auth:
    case Kind::Key:
      return 3;
    case Kind::Other:
      return 4;
    case Kind::Conflict:
      return 5;
  }
  return 4;
}

bool CliError::retryable() const {
  switch (kind) {
    case Kind::Relay:
      // Only these statuses can be retried; 500, 4xx and the others cannot.
      return status == 429 || status == 502 || status == 503 || status == 504;
    case Kind::Network: {
      using C = client::TransportError::Class;
      const auto c = transport.cls;
      // Checked first, so a certificate failure is never retried even when it also marks connect
      // or timeout.
      if (transport.certificate) return false;
      return transport.connect || transport.timeout || c == C::Request || c == C::Body || c == C::Decode;
    }
    default:
      return false;
  }
}

std::string error_line(const CliError& e) {
  // Keys in ascending order: error, message, retryable.
  std::string line = "{\"error\":";
  json::append_quoted(line, e.category());
  line += ",\"message\":";
  json::append_quoted(line, e.text());
  line += ",\"retryable\":";
  line += e.retryable() ? "true" : "false";
  line += '}';
  return line;
}

void print_error(const CliError& e) {
  std::string line = error_line(e);
  line += '\n';
  write_stderr(line);
}

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

CliError sdk_err(const sdk::SdkError& e) {
  // An invalid input keeps its bare text as a usage error (exit 1); any other kind is an other
  // error showing display() (exit 4).
  if (e.kind == sdk::SdkError::Kind::InvalidInput) return CliError::usage(e.text);
  return CliError::other(e.display());
}

CliError sdk_err(std::string_view builder, const sdk::SdkError& e) {
  return CliError::other(std::string(builder) + " failed: " + e.display());
}

}  // namespace sorn::cli
