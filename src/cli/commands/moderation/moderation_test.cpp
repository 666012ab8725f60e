/*
 * Tests the moderation helpers and write commands with no live relay. resolve_expiry runs against
 * a fixed clock at 1700000000, and against a clock that fails the test if it is read when only an
 * absolute expiry is given. The path builders are checked for query encoding. The write commands
 * run over a scripted transport, and its recorded requests show whether anything was sent.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "cli/commands/moderation/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"

namespace sorn::cli::commands::moderation {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
std::int64_t fixed_clock() { return 1'700'000'000; }
// This clock is passed where the clock must not be consulted. A call records a failure but still
// returns, so the code under test can carry on.
std::int64_t no_clock() {
  ADD_FAILURE() << "the clock was read";
  return 0;
}

TEST(ModerationExpiry, CheckedArithmetic) {
  struct Case {
    std::optional<std::int64_t> in, at;
    std::optional<std::uint64_t> expiry;
    const char* error;  // nullptr: accepted
  };
  // The boundary is traced from now at 1700000000: kMax - 1700000000 lands exactly on kMax and is
  // accepted, and one second more overflows and is refused. Negative inputs, the int64 minimum
  // among them, are refused without any addition.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, nullptr},
      {3600, std::nullopt, 1'700'003'600u, nullptr},
      {0, std::nullopt, 1'700'000'000u, nullptr},
      {kMax - 1'700'000'000, std::nullopt, static_cast<std::uint64_t>(kMax), nullptr},
      {kMax - 1'699'999'999, std::nullopt, std::nullopt,
       "--expires-in is too large (got 9223372035154775808)"},
      {kMax, std::nullopt, std::nullopt, "--expires-in is too large (got 9223372036854775807)"},
      {-1, std::nullopt, std::nullopt, "--expires-in must not be negative (got -1)"},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt,
       "--expires-in must not be negative (got -9223372036854775808)"},
      {std::nullopt, -5, std::nullopt, "--expires-at must not be negative (got -5)"},
  };
  for (const auto& c : cases) {
    auto r = resolve_expiry(c.in, c.at, fixed_clock);
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.expiry);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, CliError::Kind::Usage);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // expires_at alone must come back unchanged without the clock being read.
  auto at = resolve_expiry(std::nullopt, 1783500000, no_clock);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, 1783500000u);
}

TEST(ModerationReads, Paths) {
  EXPECT_EQ(reports_path({std::nullopt, 50}), "/moderation/reports?limit=50");
  EXPECT_EQ(reports_path({std::string("open"), 20}), "/moderation/reports?limit=20&status=open");
  // Every byte outside the unreserved set is escaped; é becomes its two UTF-8 bytes. The negative
  // limit is copied as is.
  EXPECT_EQ(reports_path({std::string("a b&c=d/é"), -3}),
            "/moderation/reports?limit=-3&status=a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(audit_path({0}), "/moderation/audit?limit=0");
}

TEST(ModerationWrites, NegativeExpirySendsNothing) {
  client::testing::ClientFixture fx;  // no stubs: any request fails the test
  auto client = fx.make();
  BanArgs a{std::string(64, 'a'), -60, std::nullopt, std::nullopt};
  auto r = cmd_ban(client, a, fixed_clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().exit_code(), 1);
  // A 63-character key fails the pubkey check first, although the expiry is also missing.
  TimeoutArgs t{std::string(63, 'a'), std::nullopt, std::nullopt, std::nullopt};
  auto rt = cmd_timeout(client, t, fixed_clock);
  ASSERT_FALSE(rt);
  EXPECT_EQ(rt.error().message, "must be a 64-character hex string: " + std::string(63, 'a'));
  t.pubkey = std::string(64, 'a');
  rt = cmd_timeout(client, t, fixed_clock);
  ASSERT_FALSE(rt);
  EXPECT_EQ(rt.error().message, "timeout requires --expires-in or --expires-at");
  EXPECT_TRUE(fx.http->requests.empty());
}

TEST(ModerationWrites, RefusalExitsFour) {
  client::testing::ClientFixture fx;
  fx.http->on("POST", "http://relay.test/events",
              client::testing::status(
                  200, R"({"accepted":false,"message":"restricted: not an admin"})"));
  auto client = fx.make();
  CapturedOutput output;
  // The upper-case key is accepted and sent in lower case. A refusal inside a 200 reply still
  // fails with exit code 4 and prints nothing.
  auto r = cmd_unban(client, UnbanArgs{std::string(64, 'B')});
  EXPECT_EQ(output.take_stdout(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "relay rejected event: restricted: not an admin");
  EXPECT_EQ(r.error().exit_code(), 4);
  ASSERT_EQ(fx.http->requests.size(), 1u);
  EXPECT_NE(fx.http->requests[0].body->find(std::string(64, 'b')), std::string::npos)
      << "the key in lower case";
}

}  // namespace
}  // namespace sorn::cli::commands::moderation
