// The publisher's wait and queue logic over a scripted frame source: no sockets, limits in milliseconds.
#include "ws_client/connection.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "nostr/event.h"
#include "util/json.h"
#include "ws_client/publish.h"

namespace sorn::ws_client {
namespace {

using namespace std::chrono_literals;

// Shared through a shared_ptr so the test can inspect what was sent after the connection has taken
// ownership of the source.
struct Wire {
  std::vector<std::string> texts;  // text frames we sent
  std::vector<std::string> pongs;
  int closes = 0;
  // Counts every read call, including ones that end in a timeout.
  int reads = 0;
};

using Produce = std::function<Expected<Frame, FrameError>(const Wire&)>;

// A scripted frame: the source waits delay, then calls produce with the wire, so a frame can
// depend on what was sent before it is read.
struct Item {
  Duration delay{0};
  Produce produce;
};

// Hands out scripted frames; after the script, silence until the deadline.
class ScriptedSource final : public FrameSource {
 public:
  // With fail_writes set, every text and pong write fails with a Failed error reading "send
  // failed: Broken pipe".
  ScriptedSource(std::shared_ptr<Wire> wire, std::deque<Item> script, bool fail_writes)
      : wire_(std::move(wire)), script_(std::move(script)), fail_writes_(fail_writes) {}

  Expected<Frame, FrameError> read(Clock::time_point deadline) override {
    ++wire_->reads;
    // An empty script behaves as a silent relay: the read sleeps out the whole deadline and then
    // times out.
    if (script_.empty()) {
      std::this_thread::sleep_until(deadline);
      return unexpected(FrameError{FrameError::Kind::TimedOut, {}});
    }
    Item item = std::move(script_.front());
    script_.pop_front();
    // A frame whose delay would reach the deadline is consumed and lost. Example: a 250 ms delay
    // under a 150 ms wait sleeps 150 ms and times out, and the frame never arrives.
    if (Clock::now() + item.delay >= deadline) {
      std::this_thread::sleep_until(deadline);
      return unexpected(FrameError{FrameError::Kind::TimedOut, {}});
    }
    std::this_thread::sleep_for(item.delay);
    // produce runs only now, after the delay, so it sees every write made before this read.
    return item.produce(*wire_);
  }
  // The deadline is ignored: writes either succeed at once or fail at once.
  Expected<void, FrameError> write_text(std::string_view text, Clock::time_point) override {
    if (fail_writes_) return unexpected(FrameError{FrameError::Kind::Failed, "send failed: Broken pipe"});
    wire_->texts.emplace_back(text);
    return {};
  }
  Expected<void, FrameError> write_pong(std::string_view payload, Clock::time_point) override {
    if (fail_writes_) return unexpected(FrameError{FrameError::Kind::Failed, "send failed: Broken pipe"});
    wire_->pongs.emplace_back(payload);
    return {};
  }
  // Always succeeds, so the tests can count how many Close frames were sent.
  Expected<void, FrameError> close(Clock::time_point) override {
    ++wire_->closes;
    return {};
  }

 private:
  std::shared_ptr<Wire> wire_;
  std::deque<Item> script_;
  bool fail_writes_;
};

// A text frame with an optional delay before it is read.
Item text(std::string t, Duration delay = 0ms) {
  return {delay, [t](const Wire&) -> Expected<Frame, FrameError> { return Frame{Frame::Type::Text, t}; }};
}
// Any frame type with no delay, used for control frames and binary data.
Item frame(Frame::Type type, std::string payload = {}) {
  return {0ms, [type, payload](const Wire&) -> Expected<Frame, FrameError> { return Frame{type, payload}; }};
}
// A read that fails with the given kind, as a reset socket or a closed stream would.
Item failure(FrameError::Kind kind, std::string message = {}) {
  return {0ms, [kind, message](const Wire&) -> Expected<Frame, FrameError> {
            return unexpected(FrameError{kind, message});
          }};
}
// The JSON text of an AUTH message carrying the challenge.
std::string auth(const std::string& challenge) {
  return json::dump(json::Value(json::Array{"AUTH", challenge}));
}

// The id of the event in the last message we sent.
std::string last_sent_id(const Wire& w) {
  // With nothing sent yet, or a last message that is not an event, "none" is used, which no real
  // event id matches.
  if (w.texts.empty()) return "none";
  auto v = json::parse(w.texts.back());
  if (!v || !v->is_array() || v->as_array().size() < 2) return "none";
  const json::Value* id = v->as_array()[1].find("id");
  return id != nullptr && id->is_string() ? id->as_string() : "none";
}
// An OK for the event we sent last.
Item ok_for_last(bool accepted, std::string message = {}, Duration delay = 0ms) {
  // The id is looked up when the frame is read, so the same item answers the auth event or the
  // published event, whichever went out last.
  return {delay, [accepted, message](const Wire& w) -> Expected<Frame, FrameError> {
            json::Value ok(json::Array{"OK", last_sent_id(w), accepted, message});
            return Frame{Frame::Type::Text, json::dump(ok)};
          }};
}

// All three waits get 150 ms, short enough for timeout tests to stay fast.
constexpr Duration kShort = 150ms;
const PublishLimits kLimits{kShort, kShort, kShort};
// Goes into the auth event's relay tag, as the first test checks.
const std::string kUrl = "ws://127.0.0.1:7447";

// wire is declared before conn, so it is built first and can be handed to the source in conn's
// initializer.
struct Fixture {
  std::shared_ptr<Wire> wire = std::make_shared<Wire>();
  NostrWsConnection conn;
  explicit Fixture(std::deque<Item> script, bool fail_writes = false,
                   Clock::time_point overall = Clock::time_point::max())
      : conn(std::make_unique<ScriptedSource>(wire, std::move(script), fail_writes), kUrl, overall) {}
};

// A fresh key per test, so no test depends on another's signatures.
nostr::SecretKey identity() { return nostr::SecretKey::generate(); }
// A kind-20001 event with one tag, signed with the given key at the current time.
nostr::Event ephemeral(const nostr::SecretKey& key) {
  return nostr::sign_event(key, nostr::unix_now(), 20001, {{"t", "presence"}}, "online");
}

TEST(Publish, AuthenticatesThenSendsTheEventUnchanged) {
  const auto key = identity();
  const auto ev = ephemeral(key);
  const nostr::Tag auth_tag = {"auth", std::string(64, '1'), "", std::string(128, '2')};
  // AUTH, then the OK for the auth event, then the OK for the published event with message
  // "stored".
  Fixture f({text(auth("chal-1")), ok_for_last(true), ok_for_last(true, "stored")});
  auto ok = publish_on(f.conn, key, ev, auth_tag, kLimits);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(*ok, (OkResponse{ev.id, true, "stored"}));
  // Exactly two messages go out: the AUTH reply, then the event.
  ASSERT_EQ(f.wire->texts.size(), 2u);

  auto auth_msg = json::parse(f.wire->texts[0]);
  ASSERT_TRUE(auth_msg);
  ASSERT_EQ(auth_msg->as_array().size(), 2u);
  EXPECT_EQ(auth_msg->as_array()[0].as_string(), "AUTH");
  auto auth_ev = nostr::event_from_json(auth_msg->as_array()[1]);
  ASSERT_TRUE(auth_ev);
  EXPECT_EQ(auth_ev->kind, 22242);
  // The auth event carries the challenge, the connection URL, then the caller's tag, in that
  // order.
  EXPECT_EQ(auth_ev->tags, (nostr::Tags{{"challenge", "chal-1"}, {"relay", kUrl}, auth_tag}));
  EXPECT_TRUE(nostr::verify_event(*auth_ev));

  // The event exactly as signed, keys in ascending order.
  const std::string expected_event =
      "[\"EVENT\",{\"content\":\"online\",\"created_at\":" + std::to_string(ev.created_at) + ",\"id\":\"" +
      ev.id + "\",\"kind\":20001,\"pubkey\":\"" + ev.pubkey + "\",\"sig\":\"" + ev.sig +
      "\",\"tags\":[[\"t\",\"presence\"]]}]";
  // Compared byte for byte: compact JSON, keys ascending, the event as signed.
  EXPECT_EQ(f.wire->texts[1], expected_event);
  // A successful publish ends with exactly one Close.
  EXPECT_EQ(f.wire->closes, 1);
}

TEST(Publish, NoticeAndEoseBeforeAuthAreQueued) {
  const auto key = identity();
  // Read during the challenge wait and never asked for, so both remain queued after the publish,
  // in arrival order.
  Fixture f({text(R"(["NOTICE","welcome"])"), text(R"(["EOSE","s"])"), text(auth("c")), ok_for_last(true),
             ok_for_last(true)});
  auto ok = publish_on(f.conn, key, ephemeral(key), std::nullopt, kLimits);
  ASSERT_TRUE(ok) << ok.error().text();
  ASSERT_EQ(f.conn.pending_messages().size(), 2u);
  EXPECT_TRUE(std::holds_alternative<relay_message::Notice>(f.conn.pending_messages()[0]));
  EXPECT_TRUE(std::holds_alternative<relay_message::Eose>(f.conn.pending_messages()[1]));
}

TEST(Publish, OkForAnotherIdIsQueuedAndTheWaitGoesOn) {
  const auto key = identity();
  const auto ev = ephemeral(key);
  const std::string other = std::string(64, 'f');
  Fixture f(
      {text(auth("c")), ok_for_last(true), text(R"(["OK",")" + other + R"(",true,""])"), ok_for_last(true)});
  auto ok = publish_on(f.conn, key, ev, std::nullopt, kLimits);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->event_id, ev.id);
  ASSERT_EQ(f.conn.pending_messages().size(), 1u);
  EXPECT_EQ(std::get<relay_message::Ok>(f.conn.pending_messages()[0]).ok.event_id, other);
}

// A relay that floods notices while we wait cannot fill memory: the queue holds 16 MiB in all, then the
// wait ends with its own error. Just below the bound the publish goes through.
TEST(Publish, QueuedMessagesAreBounded) {
  // Each notice is 1,048,589 characters of text; with its queue entry, 16 of them pass 16 MiB, so
  // fits is 15.
  const std::string big(1 << 20, 'n');
  const std::string notice = R"(["NOTICE",")" + big + R"("])";
  const std::size_t per = notice.size() + sizeof(RelayMessage);
  const std::size_t fits = kMaxQueuedBytes / per;
  for (const bool flood : {false, true}) {
    SCOPED_TRACE(flood ? "flood" : "below the bound");
    const auto key = identity();
    std::deque<Item> script;
    // The flood run adds a 16th notice, which overflows the bound during the challenge wait.
    for (std::size_t i = 0; i < fits + (flood ? 1 : 0); ++i) script.push_back(text(notice));
    script.push_back(text(auth("c")));
    script.push_back(ok_for_last(true));
    script.push_back(ok_for_last(true));
    Fixture f(std::move(script));
    // Generous limits: reading 16 MiB of notices under the sanitizers takes a while.
    auto ok = publish_on(f.conn, key, ephemeral(key), std::nullopt, PublishLimits{60s, 60s, 60s});
    if (!flood) {
      ASSERT_TRUE(ok) << ok.error().text();
      EXPECT_EQ(f.conn.pending_messages().size(), fits);
      continue;
    }
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().text(),
              "WebSocket error: relay sent more than 16777216 bytes of messages while waiting");
    // The notice that overflows is not queued, so the queue still holds fits messages.
    EXPECT_EQ(f.conn.pending_messages().size(), fits);
    // The flood ends the challenge wait, so not even the AUTH reply goes out.
    EXPECT_TRUE(f.wire->texts.empty()) << "nothing sent after the flood";
  }
}

TEST(Publish, PingIsAnsweredWithTheSamePayload) {
  const auto key = identity();
  // p1 arrives during the challenge wait, p2 during the event OK wait; the binary frame and the
  // pong are skipped, not queued.
  Fixture f({frame(Frame::Type::Ping, "p1"), text(auth("c")), ok_for_last(true),
             frame(Frame::Type::Ping, "p2"), frame(Frame::Type::Binary, "\x01\x02"),
             frame(Frame::Type::Pong, "x"), ok_for_last(true)});
  auto ok = publish_on(f.conn, key, ephemeral(key), std::nullopt, kLimits);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(f.wire->pongs, (std::vector<std::string>{"p1", "p2"}));
  // Control and binary frames never reach the queue.
  EXPECT_TRUE(f.conn.pending_messages().empty());
}

TEST(Publish, RefusedEventComesBackAsItsOk) {
  const auto key = identity();
  const auto ev = ephemeral(key);
  // The relay accepts the auth event but refuses the published one.
  Fixture f({text(auth("c")), ok_for_last(true), ok_for_last(false, "denied")});
  auto ok = publish_on(f.conn, key, ev, std::nullopt, kLimits);
  ASSERT_TRUE(ok) << ok.error().text();
  // A refusal is the publish's result, not an error, and the Close is still sent.
  EXPECT_EQ(*ok, (OkResponse{ev.id, false, "denied"}));
  EXPECT_EQ(f.wire->closes, 1);
}

TEST(Publish, ChallengeLengthLimit) {
  for (std::size_t n : {std::size_t{1024}, std::size_t{1025}}) {
    SCOPED_TRACE(n);
    const auto key = identity();
    // 1,024 bytes is the largest challenge that passes; 1,025 fails before anything is sent.
    Fixture f({text(auth(std::string(n, 'x'))), ok_for_last(true), ok_for_last(true)});
    auto ok = publish_on(f.conn, key, ephemeral(key), std::nullopt, kLimits);
    if (n == 1024) {
      EXPECT_TRUE(ok) << ok.error().text();
    } else {
      ASSERT_FALSE(ok);
      EXPECT_EQ(ok.error().text(), "Authentication failed: challenge exceeds 1024 bytes");
      EXPECT_TRUE(f.wire->texts.empty());
    }
  }
}

// Every way a publish ends early, with the error the user sees; none of them sends a Close frame.
TEST(Publish, FailuresEndThePublishWithTheirErrors) {
  // fail_writes makes every write fail, for the send and pong cases.
  struct Case {
    const char* name;
    std::function<std::deque<Item>()> script;
    std::string expected;
    bool fail_writes = false;
  };
  const std::vector<Case> cases = {
      {"no AUTH at all", [] { return std::deque<Item>{text(R"(["NOTICE","hi"])")}; },
       "No AUTH challenge received from relay"},
      {"AUTH too late", [] { return std::deque<Item>{text(auth("c"), kShort + 100ms)}; },
       "No AUTH challenge received from relay"},
      {"auth refused",
       [] {
         return std::deque<Item>{text(auth("c")), ok_for_last(false, "restricted: not a member")};
       },
       "Authentication failed: restricted: not a member"},
      {"auth refused without message",
       [] {
         // An empty refusal message still yields the "Authentication failed: " prefix.
         return std::deque<Item>{text(auth("c")), ok_for_last(false)};
       },
       "Authentication failed: "},
      {"no OK for the auth event", [] { return std::deque<Item>{text(auth("c"))}; },
       "Timeout waiting for relay message"},
      {"no OK for the event",
       [] {
         return std::deque<Item>{text(auth("c")), ok_for_last(true)};
       },
       "Timeout waiting for relay message"},
      {"event OK too late",
       [] {
         return std::deque<Item>{text(auth("c")), ok_for_last(true), ok_for_last(true, "", kShort + 100ms)};
       },
       "Timeout waiting for relay message"},
      {"unknown message type", [] { return std::deque<Item>{text(R"(["FOO"])")}; },
       "Unexpected relay message: unknown message type: FOO"},
      {"unknown type while waiting for OK",
       [] {
         return std::deque<Item>{text(auth("c")), text(R"(["FOO",1])")};
       },
       "Unexpected relay message: unknown message type: FOO"},
      {"malformed OK",
       [] {
         // An OK whose id is a number does not parse as a relay message; the error quotes the raw
         // text.
         return std::deque<Item>{text(auth("c")), text(R"(["OK",5,true,""])")};
       },
       R"(Unexpected relay message: ["OK",5,true,""])"},
      {"not JSON", [] { return std::deque<Item>{text("{oops")}; }, "JSON error: "},
      {"close frame before AUTH", [] { return std::deque<Item>{frame(Frame::Type::Close)}; },
       "Connection closed unexpectedly"},
      {"close frame after AUTH",
       [] {
         return std::deque<Item>{text(auth("c")), frame(Frame::Type::Close)};
       },
       "Connection closed unexpectedly"},
      {"stream ends while waiting for the event OK",
       [] {
         // The stream ending during a read reports as ConnectionClosed, the same as a Close frame.
         return std::deque<Item>{text(auth("c")), ok_for_last(true), failure(FrameError::Kind::Ended)};
       },
       "Connection closed unexpectedly"},
      {"receive error",
       [] {
         return std::deque<Item>{
             failure(FrameError::Kind::Failed, "receive failed: Connection reset by peer")};
       },
       "WebSocket error: receive failed: Connection reset by peer"},
      {"send fails", [] { return std::deque<Item>{text(auth("c"))}; },
       "WebSocket error: send failed: Broken pipe", true},
      {"pong fails", [] { return std::deque<Item>{frame(Frame::Type::Ping, "x")}; },
       "WebSocket error: send failed: Broken pipe", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = identity();
    Fixture f(c.script(), c.fail_writes);
    auto ok = publish_on(f.conn, key, ephemeral(key), std::nullopt, kLimits);
    ASSERT_FALSE(ok);
    if (c.expected == "JSON error: ") {
      EXPECT_TRUE(ok.error().text().starts_with(c.expected)) << ok.error().text();
    } else {
      EXPECT_EQ(ok.error().text(), c.expected);
    }
    // No failure path reaches disconnect, so no Close is sent.
    EXPECT_EQ(f.wire->closes, 0);
  }
}

TEST(Publish, OverallDeadlineWinsOverTheWaitsOwnLimit) {
  const auto key = identity();
  // Silence: the challenge wait (150 ms) would say NoAuthChallenge, but the whole publish ends first.
  Fixture f({}, false, Clock::now() + 40ms);
  auto ok = publish_on(f.conn, key, ephemeral(key), std::nullopt, kLimits);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().text(), "Timeout waiting for relay message");

  // An overall deadline already passed stops the next send too.
  Fixture g({text(auth("c"))}, false, Clock::now() + 60ms);
  auto challenge = g.conn.wait_for_auth_challenge(kShort);
  ASSERT_TRUE(challenge);
  std::this_thread::sleep_for(70ms);
  auto sent = g.conn.send_raw(json::Value(json::Array{"X"}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, WsClientError::Kind::Timeout);
  // send_raw refuses before writing anything.
  EXPECT_TRUE(g.wire->texts.empty());
}

TEST(Publish, ChallengeWaitEndsAtItsOwnLimitWhenTheOverallIsLater) {
  const auto key = identity();
  // The overall deadline 10 s away is later than the 150 ms challenge limit, so the wait's own
  // error is reported.
  Fixture f({}, false, Clock::now() + 10s);
  auto ok = publish_on(f.conn, key, ephemeral(key), std::nullopt, kLimits);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().kind, WsClientError::Kind::NoAuthChallenge);
}

TEST(WaitForOk, AuthWhileWaitingBecomesThePendingChallengeAndIsQueued) {
  const std::string id = std::string(64, 'a');
  const std::string long_challenge(2000, 'z');
  // An AUTH with a 2,000-byte challenge arrives while waiting for an OK.
  Fixture f({text(auth(long_challenge)), text(R"(["OK",")" + id + R"(",true,""])")});
  auto ok = f.conn.wait_for_ok(id, kShort);
  ASSERT_TRUE(ok) << ok.error().text();
  ASSERT_TRUE(f.conn.pending_challenge().has_value());
  EXPECT_EQ(*f.conn.pending_challenge(), long_challenge);
  // The AUTH is queued as well as saved in the slot.
  ASSERT_EQ(f.conn.pending_messages().size(), 1u);

  // Taken from the slot first, then from the queue; neither is held to the length limit.
  auto first = f.conn.wait_for_auth_challenge(kShort);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, long_challenge);
  EXPECT_FALSE(f.conn.pending_challenge().has_value());
  auto second = f.conn.wait_for_auth_challenge(kShort);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(*second, long_challenge);
  EXPECT_TRUE(f.conn.pending_messages().empty());
  const int reads = f.wire->reads;
  // Both reads come from wait_for_ok; the two challenge waits are served from the slot and the
  // queue without reading.
  EXPECT_EQ(reads, 2);
}

TEST(WaitForOk, QueuedOkIsTakenFirstAndIdsCompareExactly) {
  const std::string id = std::string(64, 'a');
  const std::string upper = std::string(64, 'A');
  // The upper-case id does not match the lower-case one, so its OK is queued.
  Fixture f({text(R"(["OK",")" + upper + R"(",true,"upper"])"),
             text(R"(["OK",")" + id + R"(",true,"lower"])"),
             text(R"(["OK",")" + id + R"(",false,"second"])")});
  auto ok = f.conn.wait_for_ok(id, kShort);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->message, "lower");
  // The upper-case OK was queued; waiting for it finds it without reading.
  const int reads = f.wire->reads;
  auto queued = f.conn.wait_for_ok(upper, kShort);
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->message, "upper");
  // The queued OK is found without reading from the wire.
  EXPECT_EQ(f.wire->reads, reads);
  // The next OK for the same id is a new one read from the wire.
  auto again = f.conn.wait_for_ok(id, kShort);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message, "second");
}

TEST(WaitForAuthChallenge, TakesTheFirstQueuedAuth) {
  const std::string id = std::string(64, 'a');
  // Both AUTHs are read while waiting for the OK; each is queued and each replaces the slot.
  Fixture f({text(auth("one")), text(auth("two")), text(R"(["OK",")" + id + R"(",true,""])")});
  ASSERT_TRUE(f.conn.wait_for_ok(id, kShort));
  EXPECT_EQ(*f.conn.pending_challenge(), "two");  // the latest replaces the earlier one
  auto a = f.conn.wait_for_auth_challenge(kShort);
  auto b = f.conn.wait_for_auth_challenge(kShort);
  auto c = f.conn.wait_for_auth_challenge(kShort);
  ASSERT_TRUE(a && b && c);
  // The slot gives "two", then the queue gives "one" and "two", oldest first.
  EXPECT_EQ(*a, "two");
  EXPECT_EQ(*b, "one");
  EXPECT_EQ(*c, "two");
}

TEST(ToWsUrl, ReplacesSchemesEverywhere) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://relay.example.com/path", "wss://relay.example.com/path"},
      {"http://127.0.0.1:3000", "ws://127.0.0.1:3000"},
      {"relay.example.com", "relay.example.com"},
      {"HTTPS://relay.example.com", "HTTPS://relay.example.com"},
      {"https://a/?u=http://b&v=https://c", "wss://a/?u=ws://b&v=wss://c"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_ws_url(in), out) << in;
}

TEST(Connect, UrlFailures) {
  struct Case {
    std::string url;
    std::string expected;
  };
  // Text that is not a URL, or one with no host, is a URL parse error; a parsed URL with another
  // scheme is a WebSocket error.
  const std::vector<Case> cases = {
      {"not a url", "URL parse error: invalid URL"},
      {"ws://", "URL parse error: invalid URL"},
      {"ftp://127.0.0.1/", "WebSocket error: unsupported URL scheme: ftp"},
  };
  for (const auto& c : cases) {
    // A 2 s deadline bounds connect should a URL ever get as far as the network.
    auto conn = NostrWsConnection::connect(c.url, Clock::now() + 2s);
    ASSERT_FALSE(conn) << c.url;
    EXPECT_EQ(conn.error().text(), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace sorn::ws_client
