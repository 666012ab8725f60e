// Submission: the stored and the moderation path, their outcomes, and a lost attempt's duplicate.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "client/scripted_transport.h"
#include "client/sorn_client.h"
#include "client/sorn_client_test.h"
#include "nostr/crypto.h"
#include "util/hex.h"

namespace sorn::client {
namespace {

using namespace std::chrono_literals;
using namespace testing;  // the scripted relay and the readers of its requests
using C = TransportError::Class;

// Signs with the unchecked form, so no auth tag is added. With fixed content and no tags, the kind
// is the only thing that varies between callers.
nostr::Event signed_event(SornClient& c, std::uint16_t kind) {
  auto ev = c.sign_event_unchecked(sdk::UnsignedEvent{kind, {}, "x", false});
  return *ev;
}

TEST(Submit, StoredPathSendsTheEventAsIs) {
  ClientFixture f;
  f.http->on("POST", kEvents, status(200, R"({"accepted":true,"message":""})"));
  auto c = f.make();
  auto ev = signed_event(c, 9);
  auto r = c.submit_event(ev);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->earlier_attempt_ambiguous);
  // The body must be the event serialised in insertion order, byte for byte. The NIP-98 header's
  // fourth tag must carry the SHA-256 hex of exactly that body, so any reserialisation between
  // hashing and sending fails here.
  EXPECT_EQ(*f.http->requests[0].body, json::dump(nostr::to_json(ev), json::KeyOrder::Insertion));
  auto auth = decode_auth_event(header_of(f.http->requests[0], "Authorization"));
  EXPECT_EQ(auth.tags[3][1], hex::encode(crypto::sha256(*f.http->requests[0].body)));
}

TEST(Submit, StoredPathOutcomes) {
  struct Case {
    const char* name;
    std::vector<testing::Reply> replies;
    ClientError::Kind kind;
    std::string text_prefix;
  };
  // Shared start of every outcome where the event may have been stored; the last attempt's error
  // follows it.
  const std::string unknown = "delivery unknown: stored event (kind 9) outcome unknown after all attempts: ";
  // Each case scripts up to three replies, the attempts a stored event gets. Connect failures
  // alone, a 429 every time and a 400 at once are definite. Repeated timeouts or 503s, or a
  // timeout or lost body on an earlier attempt, leave the outcome unknown. A definite 401 after a
  // timeout is still reported as a relay error. The 503 case's text carries the third reply, so
  // the last attempt's error is the one kept.
  std::vector<Case> cases = {
      {"three timeouts",
       {timed_out(), timed_out(), timed_out()},
       ClientError::Kind::DeliveryUnknown,
       unknown +
           "network error: error sending request for url (http://relay.test/events): operation timed out"},
      {"three connect failures",
       {connect_refused(), connect_refused(), connect_refused()},
       ClientError::Kind::Network,
       "network error: "},
      {"three 429",
       {status(429, "{}"), status(429, "{}"), status(429, "{}")},
       ClientError::Kind::Relay,
       "relay error 429"},
      {"three 503",
       {status(503, "x"), status(503, "x"), status(503, "y")},
       ClientError::Kind::DeliveryUnknown,
       unknown + "relay error 503: y"},
      {"400 at once",
       {status(400, R"({"error":"invalid: bad sig"})")},
       ClientError::Kind::Relay,
       "relay error 400: invalid: bad sig"},
      // An attempt that may have reached the relay, then only connect failures: the event may be stored.
      {"timeout then connect failures",
       {timed_out(), connect_refused(), connect_refused()},
       ClientError::Kind::DeliveryUnknown,
       unknown + "network error: "},
      {"lost reply then rate limited",
       {body_lost(200), status(429, "{}"), status(429, "{}")},
       ClientError::Kind::DeliveryUnknown,
       unknown + "network error: error reading response body"},
      // A definite refusal after an ambiguous attempt stays what it is.
      {"timeout then 401", {timed_out(), status(401, "no")}, ClientError::Kind::Relay, "relay error 401: no"},
  };
  for (auto& c : cases) {
    ClientFixture f;
    for (auto& r : c.replies) f.http->on("POST", kEvents, r);
    auto client = f.make();
    auto r = client.submit_event(signed_event(client, 9));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text();
    EXPECT_EQ(r.error().text().rfind(c.text_prefix, 0), 0u) << c.name << ": " << r.error().text();
    // An unknown delivery is not marked retryable.
    if (c.kind == ClientError::Kind::DeliveryUnknown) {
      EXPECT_FALSE(r.error().retryable()) << c.name;
    }
  }
}

TEST(Submit, DuplicateAfterAmbiguousAttemptIsOurs) {
  for (const char* reply :
       {R"({"accepted":true,"message":"duplicate: already have this event"})",
        R"({"accepted":false,"message":"duplicate: already have this event"})",
        R"({"accepted":true,"message":"duplicate"})"}) {
    ClientFixture f;
    // A timed-out first attempt may have stored the event, so the second attempt's duplicate
    // answer is explained by it. This holds whether or not the relay marks it accepted, and also
    // with the bare message "duplicate".
    f.http->on("POST", kEvents, timed_out()).on("POST", kEvents, status(200, reply));
    auto c = f.make();
    auto r = c.submit_event(signed_event(c, 1));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->earlier_attempt_ambiguous);
    EXPECT_TRUE(r->is_own_duplicate()) << reply;
  }
  // Without an ambiguous attempt a duplicate is not explained by us.
  ClientFixture f;
  // A refused connection cannot have reached the relay, so the duplicate is unexplained. The empty
  // /query reply is scripted because such a duplicate leads to a lookup by id.
  f.http->on("POST", kEvents, connect_refused())
      .on("POST", kEvents, status(200, R"({"accepted":true,"message":"duplicate: have it"})"))
      .on("POST", kQuery, status(200, "[]"));
  auto c = f.make();
  auto r = c.submit_event(signed_event(c, 1));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->earlier_attempt_ambiguous);
  EXPECT_FALSE(r->is_own_duplicate());
  // "duplicated" is not a duplicate answer.
  auto other = SubmitReply::of(R"({"accepted":true,"message":"duplicated"})", true, "");
  EXPECT_FALSE(other.is_own_duplicate());
}

// An accepted duplicate that no earlier attempt explains may hide a lost write (a relay answering reads
// from a cache lets a successor tie what it replaces and lose): the relay is asked for the event by its
// id, and only the event itself, checked, tells that the write took effect.
TEST(Submit, UnexplainedDuplicateIsCheckedById) {
  // Unchecked: no lookup was made and held_by_relay is empty. Yes and No: the lookup's verdict.
  // Unknown: the lookup failed and submit returns DeliveryUnknown.
  enum class Held { Unchecked, Yes, No, Unknown };
  struct Case {
    const char* name;
    std::uint16_t kind = 1;
    std::vector<testing::Reply> events;
    // The /query reply, given the event submitted; none: no query is expected.
    std::function<std::optional<testing::Reply>(const nostr::Event&)> query;
    Held held;
  };
  const auto dup = status(200, R"({"accepted":true,"message":"duplicate: the event already exists"})");
  const auto none = [](const nostr::Event&) { return std::optional<testing::Reply>(); };
  // Turns a body builder into a query script answering 200, so the body can embed the submitted
  // event's id and fields.
  const auto answer = [](std::function<std::string(const nostr::Event&)> body) {
    return [body](const nostr::Event& ev) { return std::optional<testing::Reply>(status(200, body(ev))); };
  };
  const auto as_json = [](const nostr::Event& ev) {
    return json::dump(nostr::to_json(ev), json::KeyOrder::Insertion);
  };
  // A lookup follows an accepted duplicate of kinds 1, 10002, 0 and 30315 when no ambiguous
  // attempt explains it. Kind 20001, a refusal, a plain acceptance and an explained duplicate get
  // none. The event counts as held only when the returned list has it unchanged under our id.
  const std::vector<Case> cases = {
      {"the relay holds our event",
       1,
       {dup},
       answer([&](const nostr::Event& ev) { return "[" + as_json(ev) + "]"; }),
       Held::Yes},
      {"the relay holds nothing", 10002, {dup}, answer([](const nostr::Event&) { return "[]"; }), Held::No},
      {"a first attempt that failed to connect explains nothing",
       0,
       {connect_refused(), dup},
       answer([](const nostr::Event&) { return "[]"; }),
       Held::No},
      // An event under our id with other content is not ours.
      {"an altered copy under our id",
       30315,
       {dup},
       answer([&](const nostr::Event& ev) {
         // Same id but other content: this copy does not count as ours, so the verdict is No, not
         // Yes.
         nostr::Event altered = ev;
         altered.content = "other";
         return "[" + as_json(altered) + "]";
       }),
       Held::No},
      {"another event only",
       1,
       {dup},
       answer([&](const nostr::Event& ev) {
         // A listed event under a different id is not ours, so the verdict is No.
         nostr::Event other = ev;
         other.id = std::string(64, 'f');
         return "[" + as_json(other) + "]";
       }),
       Held::No},
      {"the read fails",
       1,
       {dup},
       [](const nostr::Event&) {
         // A refused read leaves the outcome unknown instead of counting as absence.
         return std::optional<testing::Reply>(status(400, R"({"error":"bad filter"})"));
       },
       Held::Unknown},
      {"the read is no list", 1, {dup}, answer([](const nostr::Event&) { return "{}"; }), Held::Unknown},
      // Nothing to check: a refusal, a duplicate our lost attempt explains, an ephemeral event, no duplicate.
      {"a refused duplicate",
       1,
       {status(200, R"({"accepted":false,"message":"duplicate: have it"})")},
       none,
       Held::Unchecked},
      {"after a lost reply", 1, {timed_out(), dup}, none, Held::Unchecked},
      {"an ephemeral event", 20001, {dup}, none, Held::Unchecked},
      {"accepted", 1, {status(200, R"({"accepted":true,"message":""})")}, none, Held::Unchecked},
      {"duplicated is no duplicate",
       1,
       {status(200, R"({"accepted":true,"message":"duplicated"})")},
       none,
       Held::Unchecked},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    auto client = f.make();
    // The event is signed before the replies are scripted because the query reply is built from
    // it.
    const nostr::Event ev = signed_event(client, c.kind);
    for (const auto& r : c.events) f.http->on("POST", kEvents, r);
    const auto query = c.query(ev);
    if (query) f.http->on("POST", kQuery, *query);
    auto r = client.submit_event(ev);
    std::size_t queries = 0;
    for (const auto& req : f.http->requests) {
      if (req.url != kQuery) continue;
      ++queries;
      // Every lookup must ask for exactly our id, as a one-filter array.
      EXPECT_EQ(*req.body, R"([{"ids":[")" + ev.id + R"("]}])") << c.name;
    }
    // A read that fails is tried as every read is.
    EXPECT_EQ(queries > 0, query.has_value()) << c.name;
    // Both Unknown cases use kind 1, which the expected text names.
    if (c.held == Held::Unknown) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, ClientError::Kind::DeliveryUnknown) << c.name;
      EXPECT_EQ(r.error().text().rfind("delivery unknown: stored event (kind 1) outcome unknown: the relay "
                                       "answered duplicate, and asking it for the event failed: ",
                                       0),
                0u)
          << c.name << ": " << r.error().text();
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    // Unchecked maps to an empty optional, Yes to true and No to false; lost_to_another_version is
    // true exactly for No.
    const std::optional<bool> want =
        c.held == Held::Unchecked ? std::nullopt : std::optional<bool>(c.held == Held::Yes);
    EXPECT_EQ(r->held_by_relay, want) << c.name;
    EXPECT_EQ(r->lost_to_another_version(), c.held == Held::No) << c.name;
  }
}

TEST(Submit, ModerationPath) {
  struct Case {
    const char* name;
    std::uint16_t kind;
    std::vector<testing::Reply> replies;
    bool ok;
    std::string text;
    std::size_t waits;
  };
  const std::string rate = R"({"accepted":false,"message":"rate-limited: slow down"})";
  // These cases end after one request as delivery unknown: a timeout, a 503, a 429 without a
  // rate-limited message, a lost body, or a Body-class failure. A 429 whose message starts with
  // "rate-limited:" and a refused connection are retried, up to three requests with a wait before
  // each retry. A 403 and a Builder failure end at once as definite errors.
  std::vector<Case> cases = {
      {"timeout",
       9040,
       {timed_out()},
       false,
       "delivery unknown: moderation command (kind 9040) outcome unknown: error sending request for url "
       "(http://relay.test/events): operation timed out",
       0},
      {"503",
       9042,
       {status(503)},
       false,
       "delivery unknown: moderation command (kind 9042) outcome unknown: HTTP 503",
       0},
      {"429 without prefix",
       9041,
       {status(429, R"({"error":"too many"})")},
       false,
       "delivery unknown: moderation command (kind 9041) outcome unknown: HTTP 429",
       0},
      {"429 rate-limited three times",
       9043,
       {status(429, rate), status(429, rate), status(429, rate)},
       false,
       "relay error 429: " + rate,
       2},
      {"429 rate-limited then ok",
       9044,
       {status(429, R"({"message":"rate-limited: retry in 3s"})"), status(200, R"({"accepted":true})")},
       true,
       R"({"accepted":true})",
       1},
      {"connect then ok", 9040, {connect_refused(), status(200, "ok")}, true, "ok", 1},
      {"connect three times",
       9040,
       {connect_refused(), connect_refused(), connect_refused()},
       false,
       "network error: error sending request for url (http://relay.test/events): tcp connect error: "
       "Connection "
       "refused",
       2},
      {"body lost",
       9040,
       {body_lost(200)},
       false,
       "delivery unknown: moderation command (kind 9040) outcome unknown: response body lost: error reading "
       "response "
       "body: connection reset by peer",
       0},
      {"403", 9040, {status(403, R"({"error":"not admin"})")}, false, "relay error 403: not admin", 0},
      {"body error",
       9040,
       {fails(C::Body, false, false)},
       false,
       "delivery unknown: moderation command (kind 9040) outcome unknown: error sending request for url "
       "(http://relay.test/events): scripted failure",
       0},
      {"builder", 9040, {fails(C::Builder, false, false)}, false, "network error: ", 0},
  };
  for (auto& c : cases) {
    ClientFixture f;
    for (auto& r : c.replies) f.http->on("POST", kEvents, r);
    auto client = f.make();
    auto r = client.submit_event(signed_event(client, c.kind));
    // The request count must equal the scripted replies, and the wait count the retries between
    // them.
    EXPECT_EQ(f.http->requests.size(), c.replies.size()) << c.name;
    EXPECT_EQ(f.waits.size(), c.waits) << c.name;
    if (c.ok) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_EQ(r->body, c.text) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text().rfind(c.text, 0), 0u) << c.name << ": " << r.error().text();
  }
}

TEST(Submit, ModerationHintWaitsExactly) {
  ClientFixture f;
  f.http->on("POST", kEvents, status(429, R"({"message":"rate-limited: retry in 45s"})"))
      .on("POST", kEvents, status(200, "{}"));
  auto c = f.make();
  ASSERT_TRUE(c.submit_event(signed_event(c, 9040)));
  ASSERT_EQ(f.waits.size(), 1u);
  // For this hint of 45 seconds, the one recorded wait is 30 seconds.
  EXPECT_EQ(f.waits[0], std::chrono::nanoseconds(30s));
}

// A failure marked both connect and timeout is decided by the connect flag and is not ambiguous. A
// Builder failure marked timeout and a Decode failure are ambiguous; a Redirect is not. Of the
// relay statuses shown, 504 counts and 429 does not, and an other error does not.
TEST(StoredAmbiguity, Classification) {
  EXPECT_FALSE(is_stored_event_exhaustion_ambiguous(
      ClientError::network(transport_error(C::Request, "x", /*connect=*/true, /*timeout=*/true))));
  EXPECT_TRUE(is_stored_event_exhaustion_ambiguous(
      ClientError::network(transport_error(C::Builder, "x", false, true))));
  EXPECT_TRUE(is_stored_event_exhaustion_ambiguous(ClientError::network(transport_error(C::Decode, "x"))));
  EXPECT_FALSE(is_stored_event_exhaustion_ambiguous(ClientError::network(transport_error(C::Redirect, "x"))));
  EXPECT_TRUE(is_stored_event_exhaustion_ambiguous(ClientError::relay(504, "")));
  EXPECT_FALSE(is_stored_event_exhaustion_ambiguous(ClientError::relay(429, "")));
  EXPECT_FALSE(is_stored_event_exhaustion_ambiguous(ClientError::other("x")));
}

}  // namespace
}  // namespace sorn::client
