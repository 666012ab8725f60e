/*
 * Table-driven tests of the relay message parser, the relay tag normaliser, the authentication
 * event builder and the error texts. Each table pairs an input with the readable form or exact
 * error text it must produce, and a loop checks each case under a trace that names the input.
 * describe turns any parsed message into one comparable string through std::visit. Signed sample
 * events come from freshly generated keys, so the EVENT cases round-trip real ids and signatures.
 */
#include "ws_client/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nostr/event.h"
#include "util/json.h"

namespace sorn::ws_client {
namespace {

// Sixty-four characters, the length of a hex event id; the parser does not check the id's form, as
// the "ABC" case shows.
const std::string kId = std::string(64, 'a');

// A readable view of a parsed message, so that the table can name what it expects in one string.
std::string describe(const RelayMessage& m) {
  // One call operator per variant alternative; std::visit does not compile if one is left out, so
  // a new message type forces a line here.
  struct V {
    std::string operator()(const relay_message::Event& e) const {
      return "EVENT sub=" + e.subscription_id + " kind=" + std::to_string(e.event.kind);
    }
    std::string operator()(const relay_message::Ok& o) const {
      return "OK id=" + o.ok.event_id + " accepted=" + (o.ok.accepted ? "true" : "false") +
             " message=" + o.ok.message;
    }
    std::string operator()(const relay_message::Eose& e) const { return "EOSE sub=" + e.subscription_id; }
    std::string operator()(const relay_message::Closed& c) const {
      return "CLOSED sub=" + c.subscription_id + " message=" + c.message;
    }
    std::string operator()(const relay_message::Notice& n) const { return "NOTICE message=" + n.message; }
    std::string operator()(const relay_message::Auth& a) const { return "AUTH challenge=" + a.challenge; }
    std::string operator()(const relay_message::Count& c) const {
      return "COUNT sub=" + c.subscription_id + " count=" + std::to_string(c.count);
    }
  };
  return std::visit(V{}, m);
}

// Each call uses a fresh key, so the id and signature differ between runs; the table only checks
// the subscription and the kind.
std::string sample_event_json() {
  const auto key = nostr::SecretKey::generate();
  const auto ev = nostr::sign_event(key, 1700000000, 1, {{"t", "x"}}, "hi");
  return json::dump(nostr::to_json(ev));
}

TEST(ParseRelayMessage, ReadsEveryType) {
  const std::string ev = sample_event_json();
  struct Case {
    std::string frame;
    std::string expected;
  };
  // Covers the edges of each type: optional trailing elements missing or of the wrong type, extra
  // elements ignored, and counts written as floats or exponents that still name whole numbers.
  const std::vector<Case> cases = {
      {R"(["OK",")" + kId + R"(",true])", "OK id=" + kId + " accepted=true message="},
      {R"(["OK",")" + kId + R"(",true,"duplicate: have it"])",
       "OK id=" + kId + " accepted=true message=duplicate: have it"},
      {R"(["OK",")" + kId + R"("])", "OK id=" + kId + " accepted=false message="},
      // The text "true" is not a JSON boolean.
      {R"(["OK",")" + kId + R"(","true","x"])", "OK id=" + kId + " accepted=false message=x"},
      {R"(["OK","ABC",false,7])", "OK id=ABC accepted=false message="},
      {R"(["OK","x",true,"m","extra",1])", "OK id=x accepted=true message=m"},
      {R"(["EOSE","sub"])", "EOSE sub=sub"},
      {R"(["CLOSED","sub"])", "CLOSED sub=sub message="},
      {R"(["CLOSED","sub","auth-required: x"])", "CLOSED sub=sub message=auth-required: x"},
      {R"(["NOTICE"])", "NOTICE message="},
      {R"(["NOTICE","hello"])", "NOTICE message=hello"},
      {R"(["NOTICE",5])", "NOTICE message="},
      {R"(["AUTH","c-1"])", "AUTH challenge=c-1"},
      {R"(["AUTH",""])", "AUTH challenge="},
      {R"(["COUNT","sub",{"count":3}])", "COUNT sub=sub count=3"},
      {R"(["COUNT","sub",{"count":0,"approximate":true}])", "COUNT sub=sub count=0"},
      {R"(["COUNT","s",{"count":9007199254740992}])", "COUNT sub=s count=9007199254740992"},
      // A count is its value, as JSON.parse reads it.
      {R"(["COUNT","s",{"count":3.0}])", "COUNT sub=s count=3"},
      {R"(["COUNT","s",{"count":12e1}])", "COUNT sub=s count=120"},
      {R"(["EVENT","sub",)" + ev + "]", "EVENT sub=sub kind=1"},
      {" [\"EOSE\" , \"s\"] \n", "EOSE sub=s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    auto m = parse_relay_message(c.frame);
    // ASSERT stops at the first failing case and prints the error text next to the traced frame.
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(describe(*m), c.expected);
  }
}

// Goes beyond the table's kind check: every signed field must survive, including a one-element tag
// and quotes in the content.
TEST(ParseRelayMessage, EventKeepsTheWholeEvent) {
  const auto key = nostr::SecretKey::generate();
  const auto ev = nostr::sign_event(key, 1700000001, 20001, {{"p", kId}, {"x"}}, "body \"q\"");
  auto m = parse_relay_message(R"(["EVENT","s1",)" + json::dump(nostr::to_json(ev)) + "]");
  ASSERT_TRUE(m);
  const auto* got = std::get_if<relay_message::Event>(&*m);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->event.id, ev.id);
  EXPECT_EQ(got->event.sig, ev.sig);
  EXPECT_EQ(got->event.tags, ev.tags);
  EXPECT_EQ(got->event.content, ev.content);
  EXPECT_EQ(got->event.created_at, ev.created_at);
}

TEST(ParseRelayMessage, FailuresCarryTheirTexts) {
  const std::string whole = "Unexpected relay message: ";
  struct Case {
    std::string frame;
    std::string expected;  // exact text, or a prefix when it ends with "…"
  };
  // Malformed frames must carry the exact frame text, and unknown types name the type, compared
  // case-sensitively; JSON failures have only their prefix fixed, because the reader words its own
  // descriptions.
  const std::vector<Case> cases = {
      {R"(["OK",5,true,""])", whole + R"(["OK",5,true,""])"},
      {R"(["OK"])", whole + R"(["OK"])"},
      {R"(["EOSE"])", whole + R"(["EOSE"])"},
      {R"(["EOSE",1])", whole + R"(["EOSE",1])"},
      {R"(["CLOSED"])", whole + R"(["CLOSED"])"},
      {R"(["AUTH"])", whole + R"(["AUTH"])"},
      {R"(["AUTH",null])", whole + R"(["AUTH",null])"},
      {R"(["COUNT","sub",{"count":-1}])", whole + R"(["COUNT","sub",{"count":-1}])"},
      {R"(["COUNT","sub",{"count":3.5}])", whole + R"(["COUNT","sub",{"count":3.5}])"},
      {R"(["COUNT","sub",{"count":18446744073709551615}])",
       whole + R"(["COUNT","sub",{"count":18446744073709551615}])"},
      {R"(["COUNT","sub",{"count":"3"}])", whole + R"(["COUNT","sub",{"count":"3"}])"},
      {R"(["COUNT","sub",{}])", whole + R"(["COUNT","sub",{}])"},
      {R"(["COUNT","sub"])", whole + R"(["COUNT","sub"])"},
      {R"(["COUNT","sub",3])", whole + R"(["COUNT","sub",3])"},
      {R"(["EVENT","sub"])", whole + R"(["EVENT","sub"])"},
      {R"(["EVENT",1,{}])", whole + R"(["EVENT",1,{}])"},
      {"[]", whole + "[]"},
      {R"([1,"x"])", whole + R"([1,"x"])"},
      {R"([null])", whole + R"([null])"},
      {R"(["ok","x",true])", whole + "unknown message type: ok"},
      {R"(["Notice","x"])", whole + "unknown message type: Notice"},
      {R"(["FOO"])", whole + "unknown message type: FOO"},
      {R"(["REQ","sub",{}])", whole + "unknown message type: REQ"},
      {R"({"type":"OK"})", "JSON error: …"},
      {"not json", "JSON error: …"},
      {"", "JSON error: …"},
      {R"(["OK","x",true)", "JSON error: …"},
      {R"("AUTH")", "JSON error: …"},
      {R"(["EVENT","sub",{"id":"x"}])", "JSON error: …"},
      {R"(["EVENT","sub","not an object"])", "JSON error: …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    auto m = parse_relay_message(c.frame);
    ASSERT_FALSE(m);
    const std::string text = m.error().text();
    const std::string_view ellipsis = "…";
    // In a prefix case the text must also be longer than the prefix, so an empty description after
    // "JSON error: " still fails.
    if (c.expected.ends_with(ellipsis)) {
      // The ellipsis is cut off by its byte size, which is more than one byte in UTF-8.
      const std::string prefix = c.expected.substr(0, c.expected.size() - ellipsis.size());
      EXPECT_TRUE(text.starts_with(prefix)) << text;
      EXPECT_GT(text.size(), prefix.size()) << "the reader's description is missing";
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
}

// Relay messages are read as JSON.parse reads them: an unpaired surrogate in a notice or an event, a member
// no field uses (however deep) and a repeated member whose last copy counts spoil nothing.
TEST(ParseRelayMessage, ReadAsJsonParseReadsThem) {
  auto notice = parse_relay_message(R"(["NOTICE","slow \ud83d down"])");
  ASSERT_TRUE(notice) << notice.error().text();
  EXPECT_EQ(std::get<relay_message::Notice>(*notice).message, "slow \xED\xA0\xBD down");
  // An unused sixth element nested 600 arrays deep must not trip a depth limit.
  auto ok = parse_relay_message(R"(["OK","id",true,"fine","x",)" + std::string(600, '[') +
                                std::string(600, ']') + "]");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_TRUE(std::get<relay_message::Ok>(*ok).ok.accepted);
  const auto key = nostr::SecretKey::generate();
  // The content and the tag hold encoded lone surrogates, so signing, parsing and verifying must
  // carry these bytes unchanged.
  const nostr::Event ev = nostr::sign_event(key, 1, 1, {{"t", "\xED\xB0\x80"}}, "a\xED\xA0\x80");
  // The event object opens with an extra content member and the out-of-range number 1e400, ahead
  // of the real members; the real content comes later, so its last copy must win and 1e400 must
  // not fail the read.
  std::string frame =
      R"(["EVENT","sub",{"content":"first","n":1e400,)" + json::dump(nostr::to_json(ev)).substr(1) + "]";
  auto event = parse_relay_message(frame);
  ASSERT_TRUE(event) << event.error().text();
  const nostr::Event& got = std::get<relay_message::Event>(*event).event;
  EXPECT_EQ(got.content, ev.content);
  // Verification proves that the parsed id and signature still match the signed bytes.
  EXPECT_TRUE(nostr::verify_event(got));
}

TEST(ParseRelayMessage, EventWithAMissingFieldNamesIt) {
  const auto key = nostr::SecretKey::generate();
  json::Value ev = nostr::to_json(nostr::sign_event(key, 1700000000, 1, {}, ""));
  // The event JSON is rebuilt without its sig member, so the failure must be a JSON error whose
  // text names the missing field.
  json::Object trimmed;
  for (auto& m : ev.as_object()) {
    if (m.first != "sig") trimmed.push_back(m);
  }
  auto m = parse_relay_message(R"(["EVENT","s",)" + json::dump(json::Value(trimmed)) + "]");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, WsClientError::Kind::Json);
  EXPECT_NE(m.error().text().find("sig"), std::string::npos) << m.error().text();
}

TEST(RelayTagValue, NormalisesAfterTheUrlStandard) {
  struct Case {
    std::string input;
    std::string expected;  // or the error text
    bool ok = true;
  };
  // The expectations follow the WHATWG URL standard: lower-casing, default ports dropped, dot
  // segments resolved and a "/" added before a bare query; a final slash stays only when the input
  // had one.
  const std::vector<Case> cases = {
      {"wss://Relay.Example.COM", "wss://relay.example.com"},
      {"wss://relay.example.com:443/", "wss://relay.example.com/"},
      {"wss://relay.example.com:443", "wss://relay.example.com"},
      {"ws://127.0.0.1:3000/nostr/path", "ws://127.0.0.1:3000/nostr/path"},
      {"ws://127.0.0.1:80", "ws://127.0.0.1"},
      {"WSS://relay.example.com/a/", "wss://relay.example.com/a/"},
      {"ws://localhost:8080?x=1", "ws://localhost:8080/?x=1"},
      {"ws://[::1]:4000", "ws://[::1]:4000"},
      {"ws://relay.example.com/a/../b", "ws://relay.example.com/b"},
      {"wss://relay.example.com/?r=wss://other", "URL parse error: Multiple scheme separators", false},
      {"https://relay.example.com", "URL parse error: Unsupported scheme", false},
      {"http://relay.example.com", "URL parse error: Unsupported scheme", false},
      {"relay.example.com", "URL parse error: invalid URL", false},
      {"ws://", "URL parse error: invalid URL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto v = relay_tag_value(c.input);
    if (c.ok) {
      ASSERT_TRUE(v) << v.error().text();
      EXPECT_EQ(*v, c.expected);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().kind, WsClientError::Kind::UrlParse);
      EXPECT_EQ(v.error().text(), c.expected);
    }
  }
}

TEST(BuildAuthEvent, TagsInOrderAndSigned) {
  const auto key = nostr::SecretKey::generate();
  const nostr::Tag auth = {"auth", std::string(64, 'b'), "kind=1", std::string(128, 'c')};
  struct Case {
    std::optional<nostr::Tag> auth_tag;
    std::size_t tags;
  };
  // Runs once without an auth tag and once with one, expecting two and then three tags.
  for (const auto& c : std::vector<Case>{{std::nullopt, 2}, {auth, 3}}) {
    // Reading the clock before and after brackets created_at as the current time without fixing
    // its value.
    const std::int64_t before = nostr::unix_now();
    // The upper-case host and default port 443 check that the relay tag is normalised; the quotes
    // in the challenge check that it is copied verbatim.
    auto ev = build_auth_event("chal \"lenge\"", "wss://Relay.Example.com:443", key, c.auth_tag);
    ASSERT_TRUE(ev) << ev.error().text();
    EXPECT_EQ(ev->kind, 22242);
    EXPECT_EQ(ev->content, "");
    EXPECT_EQ(ev->pubkey, key.public_key().hex());
    EXPECT_GE(ev->created_at, before);
    EXPECT_LE(ev->created_at, nostr::unix_now());
    ASSERT_EQ(ev->tags.size(), c.tags);
    EXPECT_EQ(ev->tags[0], (nostr::Tag{"challenge", "chal \"lenge\""}));
    EXPECT_EQ(ev->tags[1], (nostr::Tag{"relay", "wss://relay.example.com"}));
    if (c.auth_tag) {
      EXPECT_EQ(ev->tags[2], *c.auth_tag);
    }
    EXPECT_TRUE(nostr::verify_event(*ev));
  }
}

TEST(BuildAuthEvent, RefusesRelayUrlsThatAreNotWebSockets) {
  const auto key = nostr::SecretKey::generate();
  // The URL is checked before signing, so a URL that is not a WebSocket one yields no event at
  // all.
  auto ev = build_auth_event("c", "https://relay.example.com", key, std::nullopt);
  ASSERT_FALSE(ev);
  EXPECT_EQ(ev.error().text(), "URL parse error: Unsupported scheme");
}

TEST(WsClientError, Texts) {
  using K = WsClientError::Kind;
  // Each kind with its exact text; the kinds without a payload get an empty detail.
  const std::vector<std::pair<WsClientError, std::string>> cases = {
      {{K::WebSocket, "x"}, "WebSocket error: x"},
      {{K::Json, "x"}, "JSON error: x"},
      {{K::EventBuilder, "x"}, "Nostr event builder error: x"},
      {{K::UrlParse, "x"}, "URL parse error: x"},
      {{K::Timeout, ""}, "Timeout waiting for relay message"},
      {{K::ConnectionClosed, ""}, "Connection closed unexpectedly"},
      {{K::UnexpectedMessage, "x"}, "Unexpected relay message: x"},
      {{K::AuthFailed, "x"}, "Authentication failed: x"},
      {{K::EventRejected, "x"}, "Event rejected by relay: x"},
      {{K::NoAuthChallenge, ""}, "No AUTH challenge received from relay"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.text(), text);
}

}  // namespace
}  // namespace sorn::ws_client
