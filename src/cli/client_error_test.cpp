/*
 * Pins the user-visible outcome of mapping each ClientError: the CliError kind, the JSON error
 * line and the exit code. It also checks that the mapped error's text and retryable flag match the
 * client error's own, and that the converting constructor gives the same line as cli_error.
 */
#include "cli/client_error.h"

#include <gtest/gtest.h>

namespace sorn::cli {
namespace {

using client::ClientError;
using client::TransportError;

// The line users see for each kind of client error: text, category, retryable flag and exit code.
TEST(ClientErrorMapping, LineAndExitCodePerKind) {
  TransportError refused = client::transport_error(TransportError::Class::Request, "error sending request",
                                                   /*connect=*/true, false, {"tcp connect error"});
  // Same connect failure as refused, but flagged as a certificate problem; in the table its line
  // differs only in retryable, which is false.
  TransportError cert = refused;
  cert.certificate = true;
  // A builder error with no connect flag; its row expects retryable false and the bare builder
  // text.
  TransportError builder = client::transport_error(TransportError::Class::Builder, "builder error");
  // One row per error. The rows show 401 and 403 becoming auth_error with exit 3, 503 and 429
  // retryable, 400 not, and other errors exiting with 4.
  struct Case {
    ClientError error;
    CliError::Kind kind;
    const char* line;
    int exit_code;
  } cases[] = {
      {ClientError::relay(503, "busy"), CliError::Kind::Relay,
       R"({"error":"relay_error","message":"relay error 503: busy","retryable":true})", 2},
      {ClientError::relay(400, "bad"), CliError::Kind::Relay,
       R"({"error":"relay_error","message":"relay error 400: bad","retryable":false})", 2},
      {ClientError::relay(401, "who"), CliError::Kind::Relay,
       R"({"error":"auth_error","message":"relay error 401: who","retryable":false})", 3},
      {ClientError::relay(403, "no"), CliError::Kind::Relay,
       R"({"error":"auth_error","message":"relay error 403: no","retryable":false})", 3},
      {ClientError::relay(429, "slow"), CliError::Kind::Relay,
       R"({"error":"relay_error","message":"relay error 429: slow","retryable":true})", 2},
      {ClientError::network(refused), CliError::Kind::Network,
       R"({"error":"network_error","message":"network error: error sending request: tcp connect error","retryable":true})",
       2},
      {ClientError::network(cert), CliError::Kind::Network,
       R"({"error":"network_error","message":"network error: error sending request: tcp connect error","retryable":false})",
       2},
      {ClientError::network(builder), CliError::Kind::Network,
       R"({"error":"network_error","message":"network error: builder error","retryable":false})", 2},
      {ClientError::delivery_unknown("stored event (kind 1) outcome unknown after all attempts: x"),
       CliError::Kind::DeliveryUnknown,
       R"({"error":"delivery_unknown","message":"delivery unknown: stored event (kind 1) outcome unknown after all attempts: x","retryable":false})",
       2},
      {ClientError::other("failed to parse query response: x"), CliError::Kind::Other,
       R"({"error":"error","message":"failed to parse query response: x","retryable":false})", 4},
  };
  for (const auto& c : cases) {
    const CliError e = cli_error(c.error);
    EXPECT_EQ(e.kind, c.kind) << c.line;
    EXPECT_EQ(error_line(e), c.line);
    EXPECT_EQ(e.exit_code(), c.exit_code) << c.line;
    // The client's own text and retry flag agree with the line shown.
    EXPECT_EQ(e.text(), c.error.text()) << c.line;
    EXPECT_EQ(e.retryable(), c.error.retryable()) << c.line;
    // The implicit conversion SORN_TRY relies on is the same mapping.
    EXPECT_EQ(error_line(CliError(c.error)), c.line);
  }
}

}  // namespace
}  // namespace sorn::cli
