#include "client/sorn_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "client/scripted_transport.h"
#include "nostr/base64.h"
#include "nostr/crypto.h"
#include "nostr/uuid.h"
#include "util/hex.h"

namespace sorn::client {
namespace {

using namespace std::chrono_literals;
using testing::body_lost;
using testing::ClientFixture;
using testing::connect_refused;
using testing::fails;
using testing::status;
using testing::timed_out;
using C = TransportError::Class;

const char* kQuery = "http://relay.test/query";
const char* kEvents = "http://relay.test/events";

nostr::Event decode_auth_event(const std::string& header, bool url_safe = false) {
  EXPECT_EQ(header.rfind("Nostr ", 0), 0u) << header;
  const std::string b64 = header.substr(6);
  auto bytes = url_safe ? base64::decode_url(b64) : base64::decode(b64);
  EXPECT_TRUE(bytes.has_value()) << header;
  if (!bytes) return {};
  auto v = json::parse(std::string(bytes->begin(), bytes->end()));
  EXPECT_TRUE(v.has_value());
  if (!v) return {};
  auto ev = nostr::event_from_json(*v);
  EXPECT_TRUE(ev.has_value());
  return ev ? *ev : nostr::Event{};
}

std::string header_of(const HttpRequest& r, std::string_view name) {
  const std::string* v = find_header(r.headers, name);
  return v ? *v : std::string("<absent>");
}

// ---- construction helpers ----

TEST(RelayUrl, Normalised) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"wss://relay.example.com///", "https://relay.example.com"},
      {"ws://127.0.0.1:3000/", "http://127.0.0.1:3000"},
      {"WSS://relay.example.com/", "WSS://relay.example.com"},
      {"https://a/wss://b", "https://a/https://b"},
      {"http://x", "http://x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_relay_url(c.in), c.out) << c.in;
}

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

TEST(Jitter, WithinBounds) {
  EXPECT_EQ(jitter_delay(0, 0.0), 0ns);
  EXPECT_LT(jitter_delay(0, 0.999999), 500ms);
  EXPECT_GT(jitter_delay(0, 0.999999), 499ms);
  EXPECT_LT(jitter_delay(1, 0.999999), 1500ms);
  EXPECT_GT(jitter_delay(1, 0.999999), 1499ms);
}

// ---- the retry loop ----

TEST(RetryLoop, GatewayErrorsRetriedWithJitter) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(503, "busy"))
      .on("POST", kQuery, status(503, "busy"))
      .on("POST", kQuery, status(200, "[]"));
  auto c = f.make();
  auto r = c.query_multi({json::Value::object()});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "[]");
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
    f.http->on("POST", kQuery, status(429, c.body)).on("POST", kQuery, status(200, "[]"));
    auto client = f.make();
    ASSERT_TRUE(client.query_multi({})) << c.body;
    ASSERT_EQ(f.waits.size(), 1u) << c.body;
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
    nonces.push_back(ev.tags[2][1]);
    EXPECT_EQ(*req.body, "[{}]");
  }
  ASSERT_EQ(nonces.size(), 3u);
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_NE(nonces[1], nonces[2]);
}

// ---- replies ----

TEST(HandleResponse, MessageExtraction) {
  struct Case {
    std::uint16_t status;
    const char* body;
    const char* text;
  } cases[] = {
      {400, R"({"error":"bad filter","message":"ignored"})", "relay error 400: bad filter"},
      {400, R"({"error":12,"message":"m"})", R"(relay error 400: {"error":12,"message":"m"})"},
      {400, R"({"message":"only message"})", "relay error 400: only message"},
      {400, R"({"message":5})", R"(relay error 400: {"message":5})"},
      {500, "plain text", "relay error 500: plain text"},
      {500, "[1]", "relay error 500: [1]"},
      {500, "bad \xff byte", "relay error 500: bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    f.http->on("GET", "http://relay.test/x", status(c.status, c.body));
    auto client = f.make();
    auto r = client.get_authed("/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(HandleResponse, RelayMessagesAreCutAt1024Characters) {
  const std::string e_acute = "\xC3\xA9";
  std::string long_text, cut;
  for (int i = 0; i < 3000; ++i) long_text += e_acute;
  for (int i = 0; i < 1024; ++i) cut += e_acute;
  struct Case {
    std::string body;
    std::string text;
  } cases[] = {
      {long_text, "relay error 400: " + cut + "\xE2\x80\xA6"},
      {"{\"error\":\"" + long_text + "\"}", "relay error 400: " + cut + "\xE2\x80\xA6"},
      {cut, "relay error 400: " + cut},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    f.http->on("GET", "http://relay.test/x", status(400, c.body));
    auto r = f.make().get_authed("/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(RetryLoop, RefusedCertificateIsFinal) {
  auto refused = [](const HttpRequest& req) -> Expected<HttpResponse, TransportError> {
    auto t = transport_error(C::Request, "error sending request for url (" + req.url + ")", true, false,
                             {"tls handshake error: certificate verify failed: the certificate chain is not "
                              "trusted (unable to get local issuer certificate)"});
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

TEST(QueryMulti, TheReplyAsSentOrWithoutWhatDoesNotMatch) {
  const std::string a(64, 'a'), b(64, 'b'), id1(64, '1'), id2(64, '2');
  auto ev = [](const std::string& id, const std::string& pk, int kind, const std::string& tags) {
    return "{\"id\":\"" + id + "\",\"pubkey\":\"" + pk + "\",\"kind\":" + std::to_string(kind) +
           ",\"tags\":" + tags + ",\"created_at\":1,\"content\":\"\",\"sig\":\"\"}";
  };
  const std::string mine = ev(id1, a, 40100, R"([["h","c1"]])");
  const std::string reply =
      "[" + ev(id2, b, 1, "[]") + ",\n " + mine + ",\"junk\"," + ev(id2, a, 40100, R"([["h","c2"]])") + "]";
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, reply));
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(40100)});
  filter.set("authors", json::Array{json::Value(a)});
  filter.set("#h", json::Array{json::Value("c1")});
  auto c = f.make();
  // A read prints what the relay answered.
  auto r = c.query_multi({filter});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, reply);
  // What a command picks or acts on answers its filters.
  f.http->on("POST", kQuery, status(200, reply));
  auto matching = c.query_matching({filter});
  ASSERT_TRUE(matching);
  EXPECT_EQ(*matching, "[" + mine + "]");
  // The compact path reads the same checked reply.
  f.http->on("POST", kQuery, status(200, reply));
  auto list = c.query_events({filter});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, id1);
}

TEST(HandleResponse, ForbiddenNoteOn403Only) {
  for (const char* note : {"", " (a note)"}) {
    for (std::uint16_t s : {403, 401}) {
      ClientFixture f;
      f.forbidden_note = note;
      f.http->on("GET", "http://relay.test/x", status(s, R"({"error":"forbidden"})"));
      auto client = f.make();
      auto r = client.get_authed("/x");
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ClientError::Kind::Relay);
      EXPECT_EQ(r.error().message, "forbidden" + std::string(s == 403 ? note : "")) << s;
    }
  }
}

// ---- authorisation ----

TEST(Nip98, GetHasThreeTagsWithTheFullUrl) {
  ClientFixture f;
  f.http->on("GET", "http://relay.test/moderation/audit?limit=5&x=y", status(200, "{}"));
  auto c = f.make();
  ASSERT_TRUE(c.get_authed("/moderation/audit?limit=5&x=y"));
  const auto& req = f.http->requests.at(0);
  EXPECT_EQ(req.body, nullptr);
  const std::string header = header_of(req, "Authorization");
  // Standard alphabet with padding.
  EXPECT_EQ(header.find_first_of("-_"), std::string::npos);
  EXPECT_EQ((header.size() - 6) % 4, 0u);
  auto ev = decode_auth_event(header);
  EXPECT_TRUE(nostr::verify_event(ev));
  EXPECT_EQ(ev.kind, 27235);
  EXPECT_EQ(ev.content, "");
  EXPECT_EQ(ev.pubkey, c.public_key_hex());
  EXPECT_LE(std::abs(ev.created_at - nostr::unix_now()), 5);
  ASSERT_EQ(ev.tags.size(), 3u);
  EXPECT_EQ(ev.tags[0], (nostr::Tag{"u", "http://relay.test/moderation/audit?limit=5&x=y"}));
  EXPECT_EQ(ev.tags[1], (nostr::Tag{"method", "GET"}));
  EXPECT_EQ(ev.tags[2][0], "nonce");
  auto nonce = Uuid::parse(ev.tags[2][1]);
  ASSERT_TRUE(nonce);
  EXPECT_EQ(nonce->str(), ev.tags[2][1]);
  EXPECT_EQ(ev.tags[2][1][14], '4');
}

TEST(Nip98, PostCarriesThePayloadHashLast) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, "[]"));
  auto c = f.make();
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(1)});
  filter.set("authors", json::Array{json::Value("ab")});
  ASSERT_TRUE(c.query_multi({filter}));
  const auto& req = f.http->requests.at(0);
  EXPECT_EQ(*req.body, R"([{"authors":["ab"],"kinds":[1]}])");
  EXPECT_EQ(header_of(req, "Content-Type"), "application/json");
  auto ev = decode_auth_event(header_of(req, "Authorization"));
  ASSERT_EQ(ev.tags.size(), 4u);
  EXPECT_EQ(ev.tags[0], (nostr::Tag{"u", kQuery}));
  EXPECT_EQ(ev.tags[1], (nostr::Tag{"method", "POST"}));
  EXPECT_EQ(ev.tags[3], (nostr::Tag{"payload", hex::encode(crypto::sha256(*req.body))}));
}

TEST(AuthTagHeader, SentOnEveryAuthorisedRequestOnly) {
  const nostr::Tag tag = {"auth", std::string(64, 'a'), "kind=1", std::string(128, 'b')};
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, "[]")).on("GET", "http://relay.test/", status(200, "{}"));
  auto c = f.make(tag);
  ASSERT_TRUE(c.query_multi({}));
  ASSERT_TRUE(c.get_public("/"));
  const std::string want =
      R"(["auth",")" + std::string(64, 'a') + R"(","kind=1",")" + std::string(128, 'b') + "\"]";
  EXPECT_EQ(header_of(f.http->requests[0], "x-auth-tag"), want);
  // The information document goes out bare.
  const auto& pub = f.http->requests[1];
  ASSERT_EQ(pub.headers.size(), 1u);
  EXPECT_EQ(header_of(pub, "Accept"), "application/nostr+json");
}

TEST(AuthTagHeader, AbsentWithoutTag) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, "[]"));
  auto c = f.make();
  ASSERT_TRUE(c.query_multi({}));
  EXPECT_EQ(header_of(f.http->requests[0], "x-auth-tag"), "<absent>");
  EXPECT_EQ(c.auth_tag_owner_hex(), std::nullopt);
}

TEST(GetPublic, NoRetry) {
  ClientFixture f;
  f.http->on("GET", "http://relay.test/", status(503, "down"));
  auto c = f.make();
  auto r = c.get_public("/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "relay error 503: down");
  EXPECT_TRUE(f.waits.empty());
}

// ---- signing ----

TEST(SignEvent, AppendsTheAttestationAndCountsAuthTags) {
  const nostr::Tag tag = {"auth", std::string(64, 'c'), "", std::string(128, 'd')};
  ClientFixture f;
  auto with = f.make(tag);
  ClientFixture g;
  auto without = g.make();
  EXPECT_EQ(with.auth_tag_owner_hex(), std::string(64, 'c'));

  sdk::UnsignedEvent ev{1, {{"t", "x"}}, "hi", false};
  auto signed_ev = with.sign_event(ev);
  ASSERT_TRUE(signed_ev);
  ASSERT_EQ(signed_ev->tags.size(), 2u);
  EXPECT_EQ(signed_ev->tags.back(), tag);
  EXPECT_TRUE(nostr::verify_event(*signed_ev));
  EXPECT_EQ(signed_ev->pubkey, with.public_key_hex());

  sdk::UnsignedEvent has_auth{1, {{"auth", "x"}}, "", false};
  auto r1 = with.sign_event(has_auth);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().text(),
            "event has 2 auth tags \xE2\x80\x94 expected 1; callers must not add auth tags manually");
  EXPECT_EQ(r1.error().kind, ClientError::Kind::Other);
  auto r0 = without.sign_event(has_auth);
  ASSERT_FALSE(r0);
  EXPECT_EQ(r0.error().text(),
            "event has 1 auth tags \xE2\x80\x94 expected 0; callers must not add auth tags manually");

  sdk::UnsignedEvent look_alikes{1, {{"authx", "x"}, {"Auth", "y"}}, "", false};
  EXPECT_TRUE(without.sign_event(look_alikes));
  EXPECT_TRUE(with.sign_event(look_alikes));

  // The unchecked form adds and counts nothing.
  auto unchecked = with.sign_event_unchecked(has_auth);
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->tags, (nostr::Tags{{"auth", "x"}}));
}

TEST(SignEvent, SelfTagRule) {
  ClientFixture f;
  auto c = f.make();
  const std::string me = c.public_key_hex();
  const std::string other(64, 'e');
  sdk::UnsignedEvent ev{9, {{"p", me}, {"p", other}, {"p", me, "", "admin"}}, "", false};
  auto stripped = c.sign_event(ev);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->tags, (nostr::Tags{{"p", other}}));
  ev.allow_self_tag = true;
  auto kept = c.sign_event(ev);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->tags.size(), 3u);
  auto at = c.sign_event_at(ev, 1700000000);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->created_at, 1700000000);
}

// ---- paging ----

json::Value event_json(std::int64_t created_at, int n) {
  char id[65];
  std::snprintf(id, sizeof id, "%064x", n);
  json::Value e = json::Value::object();
  e.set("id", std::string(id));
  e.set("created_at", created_at);
  e.set("kind", 1);
  return e;
}

std::string page_json(std::int64_t start_time, int count, int first_n = 0) {
  json::Value a = json::Value::array();
  for (int i = 0; i < count; ++i) a.push(event_json(start_time - i, first_n + i));
  return json::dump(a);
}

json::Value sent_filter(const HttpRequest& req) {
  auto v = json::parse(*req.body);
  EXPECT_TRUE(v && v->is_array() && v->as_array().size() == 1);
  return v->as_array()[0];
}

TEST(QueryPages, MaximumZeroSendsNothing) {
  ClientFixture f;
  auto c = f.make();
  auto r = c.query_paginated(json::Value::object(), 0);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(f.http->requests.empty());
}

TEST(QueryPages, FullPageThenRemainder) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, page_json(10000, 500)))
      .on("POST", kQuery, status(200, page_json(9500, 200, 500)));
  auto c = f.make();
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(1)});
  filter.set("limit", 3);
  auto r = c.query_paginated(filter, 700);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->size(), 700u);
  auto first = sent_filter(f.http->requests[0]);
  EXPECT_EQ(first.find("limit")->as_int(), 500);
  EXPECT_EQ(first.find("until"), nullptr);
  auto second = sent_filter(f.http->requests[1]);
  EXPECT_EQ(second.find("limit")->as_int(), 200);
  EXPECT_EQ(second.find("until")->as_int(), 10000 - 499);
  char id[65];
  std::snprintf(id, sizeof id, "%064x", 499);
  EXPECT_EQ(second.find("before_id")->as_string(), id);
  EXPECT_EQ(second.find("kinds")->as_array().size(), 1u);
}

TEST(QueryPages, ShortPageEnds) {
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, page_json(100000, 499)));
  auto c = f.make();
  auto r = c.query_all(json::Value::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 499u);
  EXPECT_EQ(f.http->requests.size(), 1u);
}

TEST(QueryPages, StopsWhenTheCursorDoesNotAdvance) {
  // A relay that ignores the cursor returns the same full page again: the second page's cursor equals the
  // first one, so paging stops instead of looping.
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, page_json(100000, 500)))
      .on("POST", kQuery, status(200, page_json(100000, 500)));
  auto c = f.make();
  auto r = c.query_all(json::Value::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(f.http->requests.size(), 2u);
  EXPECT_EQ(r->size(), 1000u);
}

TEST(QueryPages, StopsWhenTheCursorCyclesOrMovesForward) {
  {
    // Two pages ending at the same second, alternating: the third cursor repeats the first.
    ClientFixture f;
    f.http->on("POST", kQuery, status(200, page_json(100000, 500, 0)))
        .on("POST", kQuery, status(200, page_json(100000, 500, 1)))
        .on("POST", kQuery, status(200, page_json(100000, 500, 0)));
    auto c = f.make();
    ASSERT_TRUE(c.query_all(json::Value::object()));
    EXPECT_EQ(f.http->requests.size(), 3u);
  }
  {
    ClientFixture f;
    f.http->on("POST", kQuery, status(200, page_json(1000, 500)))
        .on("POST", kQuery, status(200, page_json(5000, 500)));
    auto c = f.make();
    ASSERT_TRUE(c.query_all(json::Value::object()));
    EXPECT_EQ(f.http->requests.size(), 2u);
  }
}

TEST(QueryPages, Errors) {
  struct Case {
    std::string reply;
    const char* text;
  } cases[] = {
      {"{}", "failed to parse query response: invalid type: expected a sequence"},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    f.http->on("POST", kQuery, status(200, c.reply));
    auto client = f.make();
    auto r = client.query_all(json::Value::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ClientError::Kind::Other);
    if (c.text) {
      EXPECT_EQ(r.error().text(), c.text);
    } else {
      EXPECT_EQ(r.error().text().rfind("failed to parse query response: ", 0), 0u);
    }
  }
  // A full page whose last event lacks created_at.
  json::Value page = json::Value::array();
  for (int i = 0; i < 499; ++i) page.push(event_json(10, i));
  json::Value bad = json::Value::object();
  bad.set("id", "nothex");
  page.push(bad);
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, json::dump(page)));
  auto client = f.make();
  auto r = client.query_all(json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "query event missing created_at");
}

// ---- submission ----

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
  const std::string unknown = "delivery unknown: stored event (kind 9) outcome unknown after all attempts: ";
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
    f.http->on("POST", kEvents, timed_out()).on("POST", kEvents, status(200, reply));
    auto c = f.make();
    auto r = c.submit_event(signed_event(c, 1));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->earlier_attempt_ambiguous);
    EXPECT_TRUE(r->is_own_duplicate()) << reply;
  }
  // Without an ambiguous attempt a duplicate is not explained by us.
  ClientFixture f;
  f.http->on("POST", kEvents, connect_refused())
      .on("POST", kEvents, status(200, R"({"accepted":true,"message":"duplicate: have it"})"));
  auto c = f.make();
  auto r = c.submit_event(signed_event(c, 1));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->earlier_attempt_ambiguous);
  EXPECT_FALSE(r->is_own_duplicate());
  // "duplicated" is not a duplicate answer.
  auto other = SubmitReply::of(R"({"accepted":true,"message":"duplicated"})", true, "");
  EXPECT_FALSE(other.is_own_duplicate());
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
  EXPECT_EQ(f.waits[0], std::chrono::nanoseconds(30s));
}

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
