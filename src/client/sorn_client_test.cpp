/*
 * Tests SornClient against a scripted relay: each case builds a ClientFixture, scripts replies by
 * method and URL, gets a client from make(), and checks the result or the error's kind and text.
 * The cases cover relay URL normalisation, how error replies become messages and how they are cut,
 * that query_multi returns the reply body untouched, the forbidden note given only on 403, and the
 * tag rules applied when signing.
 */
#include "client/sorn_client.h"

#include <gtest/gtest.h>

#include "client/scripted_transport.h"
#include "client/sorn_client_test.h"

namespace sorn::client {
namespace {

using namespace testing;  // the scripted relay and the readers of its requests

// Each case shows one rule: ws and wss become http and https, and trailing slashes are removed. A
// scheme in upper case is left as written. A wss prefix inside the path is rewritten too, and an
// empty string stays empty.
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

// ---- replies

TEST(HandleResponse, MessageExtraction) {
  // A string "error" member wins over "message". The whole body follows the prefix when "error" is
  // present but not a string, when a lone "message" is not a string, or when the body is not an
  // object. A byte that is not valid UTF-8 comes out as the three bytes in the last case.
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
    // A fresh fixture per case, so each client consumes only its own scripted reply.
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
  // 3000 copies of a two-byte character make 6000 bytes. The expected text keeps 1024 of them
  // (2048 bytes) and then the three-byte marker, so the cut counts characters rather than bytes
  // and never splits one. The third body is exactly 1024 characters and gains no marker.
  for (int i = 0; i < 3000; ++i) long_text += e_acute;
  for (int i = 0; i < 1024; ++i) cut += e_acute;
  // The same limit applies to a plain body and to text taken from an "error" member.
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

TEST(QueryMulti, TheReplyAsSent) {
  const std::string a(64, 'a'), b(64, 'b'), id1(64, '1'), id2(64, '2');
  auto ev = [](const std::string& id, const std::string& pk, int kind, const std::string& tags) {
    return "{\"id\":\"" + id + "\",\"pubkey\":\"" + pk + "\",\"kind\":" + std::to_string(kind) +
           ",\"tags\":" + tags + ",\"created_at\":1,\"content\":\"\",\"sig\":\"\"}";
  };
  const std::string mine = ev(id1, a, 40100, R"([["h","c1"]])");
  // The reply mixes an event of another kind and author, the event matching the filter, a bare
  // string, and a same-author event under another h tag, with a newline between items. The
  // whole-string comparison shows that nothing is filtered, reordered or reformatted.
  const std::string reply =
      "[" + ev(id2, b, 1, "[]") + ",\n " + mine + ",\"junk\"," + ev(id2, a, 40100, R"([["h","c2"]])") + "]";
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, reply));
  json::Value filter = json::Value::object();
  filter.set("kinds", json::Array{json::Value(40100)});
  filter.set("authors", json::Array{json::Value(a)});
  filter.set("#h", json::Array{json::Value("c1")});
  auto c = f.make();
  // A read prints what the relay answered, events that do not answer the filter and non-events included.
  auto r = c.query_multi({filter});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, reply);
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
      // message holds the relay's text without the "relay error N: " prefix that text() adds. The
      // note is appended on 403 and left off on 401, and an empty note leaves the relay's text as
      // sent.
      EXPECT_EQ(r.error().message, "forbidden" + std::string(s == 403 ? note : "")) << s;
    }
  }
}

// ---- signing

TEST(SignEvent, AppendsTheAttestationAndCountsAuthTags) {
  // The fixture's auth tag; its second field is what auth_tag_owner_hex reports.
  const nostr::Tag tag = {"auth", std::string(64, 'c'), "", std::string(128, 'd')};
  ClientFixture f;
  auto with = f.make(tag);
  ClientFixture g;
  auto without = g.make();
  EXPECT_EQ(with.auth_tag_owner_hex(), std::string(64, 'c'));

  sdk::UnsignedEvent ev{1, {{"t", "x"}}, "hi", false};
  // sign_event appends the fixture's tag after the caller's tags, so two tags result with the
  // added one last, and the event is signed with the client's key.
  auto signed_ev = with.sign_event(ev);
  ASSERT_TRUE(signed_ev);
  ASSERT_EQ(signed_ev->tags.size(), 2u);
  EXPECT_EQ(signed_ev->tags.back(), tag);
  EXPECT_TRUE(nostr::verify_event(*signed_ev));
  EXPECT_EQ(signed_ev->pubkey, with.public_key_hex());

  sdk::UnsignedEvent has_auth{1, {{"auth", "x"}}, "", false};
  // The count includes the tag the client adds. One caller auth tag plus the fixture's makes 2
  // against an expected 1, and without a fixture tag it is 1 against 0. Both are refused as
  // Kind::Other.
  auto r1 = with.sign_event(has_auth);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().text(),
            "event has 2 auth tags \xE2\x80\x94 expected 1; callers must not add auth tags manually");
  EXPECT_EQ(r1.error().kind, ClientError::Kind::Other);
  auto r0 = without.sign_event(has_auth);
  ASSERT_FALSE(r0);
  EXPECT_EQ(r0.error().text(),
            "event has 1 auth tags \xE2\x80\x94 expected 0; callers must not add auth tags manually");

  // Only a tag named exactly "auth" counts, so a longer name or another case passes with or
  // without a fixture tag.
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
  // Every p tag naming the signer's own key is dropped, including one with extra fields, while
  // other p tags stay. With allow_self_tag set, all three are kept.
  auto stripped = c.sign_event(ev);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->tags, (nostr::Tags{{"p", other}}));
  ev.allow_self_tag = true;
  auto kept = c.sign_event(ev);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->tags.size(), 3u);
  // sign_event_at puts the given value into created_at.
  auto at = c.sign_event_at(ev, 1700000000);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->created_at, 1700000000);
}

}  // namespace
}  // namespace sorn::client
