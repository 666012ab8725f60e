/*
 * Tests how the command line's relay settings are read from the environment and how a WebSocket
 * publish outcome becomes a reply or an error. EnvGuard sets or unsets one variable for a scope,
 * and each case builds its client after the guard, so the client sees the guarded value.
 * ClientFixture replies with scripted HTTP statuses to show where the 403 hint appears.
 */
#include "cli/relay_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/client_error.h"
#include "client/scripted_transport.h"

namespace sorn::cli {
namespace {

using client::testing::ClientFixture;
using client::testing::status;

// Sets the variable to value, or unsets it when value is null, and restores the earlier state when
// the scope ends.
struct EnvGuard {
  std::string name;
  std::optional<std::string> old;
  EnvGuard(std::string n, const char* value) : name(std::move(n)) {
    // The old value is saved before it is changed, so the destructor can put it back.
    if (const char* o = std::getenv(name.c_str())) old = o;
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~EnvGuard() {
    // A variable that was unset before is unset again rather than left empty.
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

TEST(EphemeralReply, AWriteReplyOrTheErrorsOfEveryWrite) {
  using ws_client::OkResponse;
  using ws_client::WsClientError;
  const std::string id(64, 'e');
  // An accepted OK keeps the relay's message as it is, quotes included.
  auto accepted = ephemeral_reply(OkResponse{id, true, "duplicate: \"x\""});
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->accepted);
  EXPECT_EQ(accepted->event_id, id);
  EXPECT_EQ(accepted->message, "duplicate: \"x\"");

  // Each refused outcome and the message it must end with. The 3000-character text is cut to 1024
  // characters followed by an ending marker.
  struct Case {
    Expected<OkResponse, WsClientError> ok;
    std::string message;
  } refusals[] = {
      // A refused event ends as every refused write: an error, exit 4, nothing on standard output.
      {OkResponse{id, false, "denied"}, "relay rejected event: denied"},
      {OkResponse{id, false, std::string(3000, 'd')}, "relay rejected event: " + std::string(1024, 'd') + "\xE2\x80\xA6"},
      {unexpected(WsClientError::no_auth_challenge()), "No AUTH challenge received from relay"},
      // The relay's text inside an error is cut like every relay message.
      {unexpected(WsClientError::unexpected_message(std::string(5000, 'f'))),
       "Unexpected relay message: " + std::string(1024, 'f') + "\xE2\x80\xA6"},
  };
  for (const auto& c : refusals) {
    auto r = ephemeral_reply(c.ok);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, CliError::Kind::Other);
    // Every case, refused OK and client error alike, ends with exit code 4.
    EXPECT_EQ(r.error().exit_code(), 4);
    EXPECT_EQ(r.error().message, c.message);
  }
}

// "007" parses as 7. 18446744073709551615 is the largest uint64_t and is accepted, while one more
// overflows and gives the default.
TEST(EnvDuration, ParsesOnlyPlainPositiveIntegers) {
  struct Case {
    const char* value;
    std::uint64_t want;
  } cases[] = {{"0", 30},
               {"-5", 30},
               {" 7", 30},
               {"7 ", 30},
               {"1.5", 30},
               {"abc", 30},
               {"+7", 7},
               {"007", 7},
               {"", 30},
               {"+", 30},
               {"18446744073709551616", 30},
               {"18446744073709551615", 18446744073709551615ull}};
  for (const auto& c : cases) {
    EnvGuard g("SORN_TEST_DURATION", c.value);
    EXPECT_EQ(env_duration_secs("SORN_TEST_DURATION", 30), c.want) << '"' << c.value << '"';
  }
  EnvGuard unset("SORN_TEST_DURATION", nullptr);
  // Unset gives whatever default is passed, here 15.
  EXPECT_EQ(env_duration_secs("SORN_TEST_DURATION", 15), 15u);
}

TEST(RelayClient, AuthTagHintOn403OnlyWhenVariableSet) {
  const std::string hint =
      " (SORN_AUTH_TAG is set \xE2\x80\x94 it may be stale or revoked; try unsetting it)";
  // Null leaves the variable unset; "" and "x" both count as set.
  for (const char* value : {static_cast<const char*>(nullptr), "", "x"}) {
    EnvGuard g("SORN_AUTH_TAG", value);
    for (std::uint16_t s : {403, 401}) {
      ClientFixture f;
      f.forbidden_note = client_options_from_env().forbidden_note;
      f.http->on("GET", "http://relay.test/x", status(s, R"({"error":"forbidden"})"));
      auto client = f.make();
      auto r = client.get_authed("/x");
      ASSERT_FALSE(r);
      const CliError e = r.error();
      // The hint is expected only on 403 with the variable present; a 401 never gets it.
      const bool want_hint = value != nullptr && s == 403;
      EXPECT_EQ(e.message, "forbidden" + (want_hint ? hint : std::string())) << s;
      EXPECT_STREQ(e.category(), "auth_error");
    }
  }
}

TEST(RelayClient, TimeoutsFromTheEnvironment) {
  {
    EnvGuard t("SORN_TIMEOUT_SECS", nullptr);
    EnvGuard c("SORN_CONNECT_TIMEOUT_SECS", nullptr);
    const auto s = transport_settings_from_env();
    EXPECT_EQ(s.timeout, std::chrono::seconds(30));
    EXPECT_EQ(s.connect_timeout, std::chrono::seconds(15));
    // proxy_env is always filled, even when no proxy variable is set.
    EXPECT_TRUE(s.proxy_env);
  }
  EnvGuard t("SORN_TIMEOUT_SECS", "7");
  // Above the ceiling, so the value is held there instead of being refused.
  EnvGuard c("SORN_CONNECT_TIMEOUT_SECS", "99999999999999");
  const auto s = transport_settings_from_env();
  EXPECT_EQ(s.timeout, std::chrono::seconds(7));
  // Held at about 30 years, so that deadline arithmetic cannot overflow.
  EXPECT_EQ(s.connect_timeout, std::chrono::seconds(1'000'000'000));
}

}  // namespace
}  // namespace sorn::cli
