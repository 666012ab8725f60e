/*
 * Checks how each CliError constructor maps to user-facing text, a category name, a process exit
 * code and a retry flag, using a table of expected rows. Separate cases cover how network errors
 * fold their cause chain into the text, how error_line renders one error as a single compact JSON
 * line, and how SDK errors become CLI errors. The transport helper builds the TransportError
 * inputs that the network cases need.
 */
#include "cli/error.h"

#include <gtest/gtest.h>

namespace sorn::cli {
namespace {

// One expectation: the error under test and the four values its accessors must return.
struct Row {
  CliError err;
  std::string text;
  std::string category;
  int exit;
  bool retryable;
};

// Fills a TransportError field by field; causes defaults to empty, so most cases pass only the
// class, the two flags and the message.
client::TransportError transport(client::TransportError::Class cls, bool connect, bool timeout,
                                 std::string msg, std::vector<std::string> causes = {}) {
  client::TransportError t;
  t.cls = cls;
  t.connect = connect;
  t.timeout = timeout;
  t.message = std::move(msg);
  t.causes = std::move(causes);
  return t;
}

TEST(CliError, TextCategoryExitAndRetryable) {
  using C = client::TransportError::Class;
  // The table fixes the mapping. Relay 401 and 403 become auth_error with exit 3; every other
  // relay status stays relay_error with exit 2, retryable only for 429, 502, 503 and 504, so 500
  // is not. Network errors are retryable for the Request, Body and Decode classes whatever the
  // connect and timeout flags, and not for the other classes. Usage, not_found and other keep the
  // message bare, while the rest add a prefix.
  const std::vector<Row> rows = {
      {CliError::usage("bad --limit"), "bad --limit", "user_error", 1, false},
      {CliError::relay(401, "nope"), "relay error 401: nope", "auth_error", 3, false},
      {CliError::relay(403, "forbidden"), "relay error 403: forbidden", "auth_error", 3, false},
      {CliError::relay(429, "slow down"), "relay error 429: slow down", "relay_error", 2, true},
      {CliError::relay(502, "x"), "relay error 502: x", "relay_error", 2, true},
      {CliError::relay(503, "x"), "relay error 503: x", "relay_error", 2, true},
      {CliError::relay(504, "x"), "relay error 504: x", "relay_error", 2, true},
      {CliError::relay(500, "boom"), "relay error 500: boom", "relay_error", 2, false},
      {CliError::relay(400, "bad"), "relay error 400: bad", "relay_error", 2, false},
      {CliError::network(transport(C::Request, false, true, "timed out")), "network error: timed out",
       "network_error", 2, true},
      {CliError::network(transport(C::Request, true, false, "refused")), "network error: refused",
       "network_error", 2, true},
      {CliError::network(transport(C::Body, false, false, "b")), "network error: b", "network_error", 2,
       true},
      {CliError::network(transport(C::Decode, false, false, "d")), "network error: d", "network_error", 2,
       true},
      {CliError::network(transport(C::Redirect, false, false, "r")), "network error: r", "network_error", 2,
       false},
      {CliError::network(transport(C::Builder, false, false, "b")), "network error: b", "network_error", 2,
       false},
      {CliError::network(transport(C::Status, false, false, "s")), "network error: s", "network_error", 2,
       false},
      {CliError::network(transport(C::Upgrade, false, false, "u")), "network error: u", "network_error", 2,
       false},
      {CliError::auth("SORN_PRIVATE_KEY is required"), "auth error: SORN_PRIVATE_KEY is required",
       "auth_error", 3, false},
      {CliError::key("invalid SORN_PRIVATE_KEY: Invalid secret key"),
       "key error: invalid SORN_PRIVATE_KEY: Invalid secret key", "key_error", 3, false},
      {CliError::conflict("repo changed"), "conflict: repo changed", "conflict", 5, false},
      {CliError::not_found("no such channel"), "no such channel", "not_found", 1, false},
      {CliError::delivery_unknown("maybe stored"), "delivery unknown: maybe stored", "delivery_unknown", 2,
       false},
      {CliError::other("something"), "something", "error", 4, false},
  };
  for (const auto& r : rows) {
    // Labels any failure with the expected text, so the failing row can be told apart.
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.err.text(), r.text);
    // Wrapped in std::string so the check compares characters, whatever type category() returns.
    EXPECT_EQ(std::string(r.err.category()), r.category);
    EXPECT_EQ(r.err.exit_code(), r.exit);
    EXPECT_EQ(r.err.retryable(), r.retryable);
  }
}

TEST(CliError, NetworkChainSkipsCausesAlreadyInTheText) {
  using C = client::TransportError::Class;
  struct Case {
    client::TransportError t;
    std::string want;
  };
  // A cause is appended after ': ' unless the text built so far already holds it. In the third
  // case, 'a' plus 'b' gives 'a: b'; the cause 'a: b' is then already present and skipped; 'c' is
  // appended, giving 'a: b: c'.
  const std::vector<Case> cases = {
      {transport(C::Request, true, false, "error sending request", {"connection refused"}),
       "network error: error sending request: connection refused"},
      {transport(C::Request, true, false, "connect failed: connection refused", {"connection refused"}),
       "network error: connect failed: connection refused"},
      {transport(C::Request, false, false, "a", {"b", "a: b", "c"}), "network error: a: b: c"},
      {transport(C::Request, false, false, "outer", {}), "network error: outer"},
  };
  for (const auto& c : cases) EXPECT_EQ(CliError::network(c.t).text(), c.want);
}

TEST(CliError, ErrorLineIsOneCompactJsonLine) {
  EXPECT_EQ(error_line(CliError::relay(403, "forbidden")),
            R"({"error":"auth_error","message":"relay error 403: forbidden","retryable":false})");
  EXPECT_EQ(error_line(CliError::relay(429, "retry in 3s")),
            R"({"error":"relay_error","message":"relay error 429: retry in 3s","retryable":true})");
  // The message carries two newlines, quotes, a tab and a backslash, and each must come out
  // escaped.
  const std::string multi = error_line(CliError::usage("Usage: sorn\n\nline \"two\"\t\\"));
  EXPECT_EQ(multi, R"({"error":"user_error","message":"Usage: sorn\n\nline \"two\"\t\\","retryable":false})");
  // A raw newline would split the record across lines, so the output must hold none.
  EXPECT_EQ(multi.find('\n'), std::string::npos);
}

TEST(CliError, SdkErrorMapping) {
  // Without a name, invalid input becomes a usage error with its message unchanged and exit 1.
  const auto usage = sdk_err(sdk::SdkError::invalid_input("x"));
  EXPECT_EQ(usage.kind, CliError::Kind::Usage);
  EXPECT_EQ(usage.text(), "x");
  EXPECT_EQ(usage.exit_code(), 1);

  // Other SDK errors keep their display text and take the generic exit 4.
  const auto many = sdk_err(sdk::SdkError::too_many_mentions());
  EXPECT_EQ(many.kind, CliError::Kind::Other);
  EXPECT_EQ(many.text(), sdk::SdkError::too_many_mentions().display());
  EXPECT_EQ(many.exit_code(), 4);

  const auto tag = sdk_err(sdk::SdkError::invalid_tag("Empty tag"));
  EXPECT_EQ(tag.kind, CliError::Kind::Other);
  EXPECT_EQ(tag.text(), sdk::SdkError::invalid_tag("Empty tag").display());

  // Named for the builder, every kind is the other error, invalid input included.
  const auto named = sdk_err("build_message", sdk::SdkError::invalid_input("x"));
  EXPECT_EQ(named.kind, CliError::Kind::Other);
  EXPECT_EQ(named.text(), "build_message failed: " + sdk::SdkError::invalid_input("x").display());
  EXPECT_EQ(named.exit_code(), 4);
}

}  // namespace
}  // namespace sorn::cli
