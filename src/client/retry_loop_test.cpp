// The one retry loop: which failures are tried again, how long it waits, and what ends it.
#include <gtest/gtest.h>

#include "client/scripted_transport.h"
#include "client/sorn_client.h"
#include "client/sorn_client_test.h"

namespace sorn::client {
namespace {

using namespace std::chrono_literals;
using namespace testing;  // the scripted relay and the readers of its requests
using C = TransportError::Class;

// Only the first "retry in " is read, so in "retry in x then retry in 5s" it meets x and gives
// none. Matching is case-sensitive, and twenty digits overflow uint64 and give none.
TEST(RetryHint, FirstOccurrenceOnly) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"rate-limited: retry in 5s", 5},
      {"retry in 45s", 45},
      {"retry in 2 s", std::nullopt},
      {"retry in s", std::nullopt},
      {"retry in 12", std::nullopt},
      {"Retry in 5s", std::nullopt},
      {"retry in x then retry in 5s", std::nullopt},
      {"retry in 0s", 0},
      {"retry in 99999999999999999999s", std::nullopt},
      {"no hint", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_hint_text(c.text), c.want) << c.text;
}

// Attempt 0 scales u by 0.5 s and attempt 1 by 1.5 s, so u near 1 lands just under each bound.
TEST(Jitter, WithinBounds) {
  EXPECT_EQ(jitter_delay(0, 0.0), 0ns);
  EXPECT_LT(jitter_delay(0, 0.999999), 500ms);
  EXPECT_GT(jitter_delay(0, 0.999999), 499ms);
  EXPECT_LT(jitter_delay(1, 0.999999), 1500ms);
  EXPECT_GT(jitter_delay(1, 0.999999), 1499ms);
}

// Two 503s and then a 200: the third attempt's body is returned.
TEST(RetryLoop, GatewayErrorsRetriedWithJitter) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(503, "busy"))
      .on("POST", kQuery, status(503, "busy"))
      .on("POST", kQuery, status(200, "[]"));
  auto c = f.make();
  auto r = c.query_multi({json::Value::object()});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "[]");
  // The fixture's u is 0.999999, so the waits sit just below 0.5 s and 1.5 s. There is one wait
  // per failed attempt and none after the success.
  ASSERT_EQ(f.waits.size(), 2u);
  EXPECT_LT(f.waits[0], 500ms);
  EXPECT_GT(f.waits[0], 400ms);
  EXPECT_LT(f.waits[1], 1500ms);
  EXPECT_GT(f.waits[1], 1400ms);
}

TEST(RetryLoop, ThirdFailureIsReturned) {
  ClientFixture f;
  for (int i = 0; i < 3; ++i) f.http->on("POST", kQuery, status(503, std::string("busy ") + char('0' + i)));
  auto c = f.make();
  auto r = c.query_multi({});
  ASSERT_FALSE(r);
  // Three attempts in all: the body "busy 2" shows that the last 503 is the one returned, and it
  // is still marked retryable.
  EXPECT_EQ(r.error().text(), "relay error 503: busy 2");
  EXPECT_TRUE(r.error().retryable());
  EXPECT_EQ(f.waits.size(), 2u);
}

TEST(RetryLoop, WhichErrorsAreRetried) {
  struct Case {
    const char* name;
    testing::Reply reply;
    bool retried;
  };
  // Builder, Redirect, Status and Upgrade failures, 500, the 4xx statuses and a 302 are final.
  // Connect, timeout, Request, Body and Decode failures, 502, 504 and a 200 whose body was lost
  // are retried.
  std::vector<Case> cases = {
      {"connect", connect_refused(), true},
      {"timeout", timed_out(), true},
      {"request", fails(C::Request, false, false), true},
      {"body", fails(C::Body, false, false), true},
      {"decode", fails(C::Decode, false, false), true},
      {"builder", fails(C::Builder, false, false), false},
      {"redirect", fails(C::Redirect, false, false), false},
      {"status", fails(C::Status, false, false), false},
      {"upgrade", fails(C::Upgrade, false, false), false},
      {"502", status(502), true},
      {"504", status(504), true},
      {"500", status(500), false},
      {"401", status(401), false},
      {"403", status(403), false},
      {"404", status(404), false},
      {"302", status(302, "moved"), false},
      {"200 body lost", body_lost(200), true},
  };
  for (auto& c : cases) {
    ClientFixture f;
    // Exactly n stubs: a retried error must be met three times, and a fourth request would find no
    // stub. A final error must send one request; an unused stub fails the test when the transport
    // is destroyed.
    const int n = c.retried ? 3 : 1;
    for (int i = 0; i < n; ++i) f.http->on("GET", "http://relay.test/moderation/reports", c.reply);
    auto client = f.make();
    auto r = client.get_authed("/moderation/reports");
    EXPECT_FALSE(r) << c.name;
    EXPECT_EQ(f.http->requests.size(), static_cast<std::size_t>(n)) << c.name;
    EXPECT_EQ(f.waits.size(), static_cast<std::size_t>(n - 1)) << c.name;
  }
}

TEST(RetryLoop, RateLimitHintIsHonouredAndCapped) {
  struct Case {
    const char* body;
    std::optional<std::chrono::nanoseconds> exact;  // none: a jitter wait
  } cases[] = {
      {R"({"error":"rate-limited: retry in 45s"})", std::chrono::nanoseconds(30s)},
      {R"({"message":"retry in 2s"})", std::chrono::nanoseconds(2s)},
      {R"({"error":"retry in 0s"})", std::chrono::nanoseconds(0)},
      {R"({"error":"retry in 2 s"})", std::nullopt},
      {R"({"error":"slow down"})", std::nullopt},
      {"retry in 7", std::nullopt},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    // Each case answers 429 once and then 200, so exactly one wait is recorded.
    f.http->on("POST", kQuery, status(429, c.body)).on("POST", kQuery, status(200, "[]"));
    auto client = f.make();
    ASSERT_TRUE(client.query_multi({})) << c.body;
    ASSERT_EQ(f.waits.size(), 1u) << c.body;
    // 45 is capped at 30 s, and 0 gives no wait rather than a jitter wait. A body without a
    // well-formed "retry in <n>s" falls back to jitter, under 0.5 s for attempt 0.
    if (c.exact) {
      EXPECT_EQ(f.waits[0], *c.exact) << c.body;
    } else {
      EXPECT_LT(f.waits[0], 500ms) << c.body;
    }
  }
}

TEST(RetryLoop, EveryAttemptCarriesAFreshAuthorisation) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(503))
      .on("POST", kQuery, status(503))
      .on("POST", kQuery, status(200, "[]"));
  auto c = f.make();
  ASSERT_TRUE(c.query_multi({json::Value::object()}));
  std::vector<std::string> nonces;
  for (const auto& req : f.http->requests) {
    auto ev = decode_auth_event(header_of(req, "Authorization"));
    ASSERT_GE(ev.tags.size(), 3u);
    // The third tag's value is collected for each request. Consecutive values must differ, so the
    // Authorization is rebuilt for every attempt while the body stays "[{}]".
    nonces.push_back(ev.tags[2][1]);
    EXPECT_EQ(*req.body, "[{}]");
  }
  ASSERT_EQ(nonces.size(), 3u);
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_NE(nonces[1], nonces[2]);
}

TEST(RetryLoop, RefusedCertificateIsFinal) {
  auto refused = [](const HttpRequest& req) -> Expected<HttpResponse, TransportError> {
    auto t = transport_error(C::Request, "error sending request for url (" + req.url + ")", true, false,
                             {"tls handshake error: certificate verify failed: the certificate chain is not "
                              "trusted (unable to get local issuer certificate)"});
    // connect is also set, which alone would be retried; certificate outranks it in both rules.
    t.certificate = true;
    return unexpected(t);
  };
  {
    ClientFixture f;
    f.http->on("GET", "http://relay.test/x", refused);
    auto r = f.make().get_authed("/x");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().retryable());
    EXPECT_EQ(r.error().kind, ClientError::Kind::Network);
    EXPECT_TRUE(f.waits.empty());
  }
  // On either path the refused certificate ends after one request and is not retryable.
  for (std::uint16_t kind : {1, 9040}) {  // the stored and the moderation path
    ClientFixture f;
    f.http->on("POST", kEvents, refused);
    auto c = f.make();
    sdk::UnsignedEvent u;
    u.kind = kind;
    auto ev = c.sign_event(u);
    ASSERT_TRUE(ev);
    auto r = c.submit_event(*ev);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ClientError::Kind::Network) << kind;
    EXPECT_FALSE(r.error().retryable()) << kind;
    EXPECT_EQ(f.http->requests.size(), 1u) << kind;
  }
}

// get_public makes a single attempt: a 503 comes back as is, with no wait.
TEST(GetPublic, NoRetry) {
  ClientFixture f;
  f.http->on("GET", "http://relay.test/", status(503, "down"));
  auto c = f.make();
  auto r = c.get_public("/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "relay error 503: down");
  EXPECT_TRUE(f.waits.empty());
}

}  // namespace
}  // namespace sorn::client
