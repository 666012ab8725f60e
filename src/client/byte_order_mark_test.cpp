// A reply read as JSON text may begin with a UTF-8 byte-order mark. The client hands over the text after
// one leading mark, as fetch().text() hands it to JSON.parse, to every reader of a query reply, a write
// reply, the information document and the moderation reads; a second mark, or one after anything else, stays, and the reading
// refuses it as JSON.parse would. A binary body keeps its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/replies.h"
#include "client/scripted_transport.h"
#include "client/sorn_client.h"
#include "client/sorn_client_test.h"
#include "client/write_reply.h"
#include "util/json.h"

namespace sorn::client {
namespace {

using namespace testing;  // the scripted relay and the readers of its requests

const std::string kMark = "\xEF\xBB\xBF";

// What the relay puts before its JSON text, and what of it the client hands over.
struct Start {
  const char* name;
  std::string sent;
  std::string handed_over;
  bool readable;        // the text handed over reads as JSON
  std::string refused;  // else what every reader says of it: a mark is no JSON value
};

const std::vector<Start>& starts() {
  static const std::vector<Start> all = {
      {"no mark", "", "", true, ""},
      {"one mark", kMark, "", true, ""},
      {"two marks", kMark + kMark, kMark, false, "expected value at line 1 column 1"},
      {"a mark after white space", " " + kMark, " " + kMark, false, "expected value at line 1 column 2"},
  };
  return all;
}

json::Value kinds_filter() { return json::Value::object().set("kinds", json::Array{json::Value(1)}); }

nostr::Event signed_event(SornClient& c, std::uint16_t kind) {
  return *c.sign_event_unchecked(sdk::UnsignedEvent{kind, {}, "x", false});
}

TEST(ByteOrderMark, QueryRepliesAsEveryReaderGetsThem) {
  const std::string array = R"([{"id":"x","kind":1},"not an event"])";
  for (const auto& s : starts()) {
    ClientFixture f;
    f.http->on("POST", kQuery, status(200, s.sent + array));
    auto reply = f.make().query_raw({kinds_filter()});
    ASSERT_TRUE(reply) << s.name;
    // A reply printed as sent prints what it was handed, byte for byte.
    EXPECT_EQ(*reply, s.handed_over + array) << s.name;
    const auto checked = check_query_reply(*reply);
    const auto listed = read_query_reply(*reply);
    const auto events = read_query_events(*reply);
    EXPECT_EQ(checked.has_value(), s.readable) << s.name;
    EXPECT_EQ(listed.has_value(), s.readable) << s.name;
    EXPECT_EQ(events.has_value(), s.readable) << s.name;
    if (s.readable) {
      EXPECT_EQ(*checked, json::Type::Array) << s.name;
      EXPECT_EQ(listed->root().size(), 2u) << s.name;
    } else {
      EXPECT_EQ(checked.error().message, s.refused) << s.name;
      EXPECT_EQ(listed.error().message, s.refused) << s.name;
      EXPECT_EQ(events.error().message, s.refused) << s.name;
    }
  }
}

TEST(ByteOrderMark, PagedReads) {
  for (const auto& s : starts()) {
    ClientFixture f;
    f.http->on("POST", kQuery, status(200, s.sent + R"([{"id":"x"},{"id":"y"}])"));
    auto c = f.make();
    auto pages = c.query_all(kinds_filter());
    if (!s.readable) {
      ASSERT_FALSE(pages) << s.name;
      EXPECT_EQ(pages.error().text(), "failed to parse query response: " + s.refused) << s.name;
      continue;
    }
    ASSERT_TRUE(pages) << s.name << ": " << pages.error().text();
    ASSERT_EQ(pages->size(), 2u) << s.name;
    EXPECT_EQ(pages->last().find("id").as_string(), "y") << s.name;
    EXPECT_FALSE(pages->incomplete()) << s.name;
  }
  // Each page of a read that pages drops its own mark: a full first page and the short one after it.
  std::string full = kMark + "[";
  for (int i = 0; i < 500; ++i) {
    if (i > 0) full += ',';
    full += R"({"id":")" + std::string(63, '0') + std::to_string(i % 10) + R"(","created_at":)" +
            std::to_string(1000 - i) + "}";
  }
  full += "]";
  ClientFixture f;
  f.http->on("POST", kQuery, status(200, full)).on("POST", kQuery, status(200, kMark + R"([{"id":"z"}])"));
  std::size_t seen = 0;
  auto end = f.make().for_each_page(kinds_filter(), [&](json::View events) { seen += events.size(); });
  ASSERT_TRUE(end) << end.error().text();
  EXPECT_EQ(*end, PagesEnd::Complete);
  EXPECT_EQ(seen, 501u);
  ASSERT_EQ(f.http->requests.size(), 2u);
  EXPECT_NE(f.http->requests[1].body->find(R"("until":501)"), std::string::npos) << *f.http->requests[1].body;
}

// The positions an error names count from the first byte after the mark, as JSON.parse counts them in
// the text fetch().text() hands it: a marked reply is refused with the same words as the same text
// unmarked.
TEST(ByteOrderMark, ErrorPositionsCountFromAfterTheMark) {
  struct Case {
    const char* text;
    const char* message;  // as the reader words it for the text unmarked
  } cases[] = {
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"[{\"a\":1}", "EOF while parsing a list at line 1 column 8"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]x", "trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> messages;
    for (const std::string& mark : {std::string(), kMark}) {
      ClientFixture f;
      f.http->on("POST", kQuery, status(200, mark + c.text));
      auto reply = f.make().query_multi({kinds_filter()});
      ASSERT_TRUE(reply) << c.text;
      auto read = read_query_reply(*reply);
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(check_query_reply(*reply).error().message, read.error().message) << c.text;
      messages.push_back(read.error().message);
    }
    EXPECT_EQ(messages[0], c.message) << c.text;
    EXPECT_EQ(messages[1], c.message) << "marked " << c.text;
  }
}

TEST(ByteOrderMark, WriteReplies) {
  // The stored path and the moderation path take their replies apart; both hand over the same text.
  for (const std::uint16_t kind : {1, 9040}) {
    for (const auto& s : starts()) {
      ClientFixture f;
      auto c = f.make();
      const nostr::Event ev = signed_event(c, kind);
      const std::string reply = R"({"event_id":")" + ev.id + R"(","accepted":true,"message":"stored"})";
      f.http->on("POST", kEvents, status(200, s.sent + reply));
      auto r = c.submit_event(ev);
      ASSERT_TRUE(r) << kind << " " << s.name << ": " << r.error().text();
      EXPECT_EQ(r->body, s.handed_over + reply) << kind << " " << s.name;
      if (s.readable) {
        EXPECT_EQ(r->read.fault, WriteReply::Fault::None) << kind << " " << s.name << ": " << r->read.problem;
        EXPECT_TRUE(r->read.accepted) << kind << " " << s.name;
        EXPECT_EQ(r->read.message, "stored") << kind << " " << s.name;
      } else {
        EXPECT_EQ(r->read.fault, WriteReply::Fault::NotJson) << kind << " " << s.name;
        EXPECT_EQ(r->read.problem, s.refused) << kind << " " << s.name;
        EXPECT_FALSE(r->read.accepted) << kind << " " << s.name;
      }
    }
  }
  // A marked duplicate answer is read as one: the relay is asked whether it holds the event.
  ClientFixture f;
  auto c = f.make();
  const nostr::Event ev = signed_event(c, 1);
  f.http->on("POST", kEvents, status(200, kMark + R"({"accepted":true,"message":"duplicate: have it"})"))
      .on("POST", kQuery,
          status(200, kMark + "[" + json::dump(nostr::to_json(ev), json::KeyOrder::Insertion) + "]"));
  auto r = c.submit_event(ev);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->held_by_relay, true);
}

TEST(ByteOrderMark, InformationDocument) {
  const std::string doc = R"({"self":")" + std::string(64, 'a') + R"(","name":"relay"})";
  for (const auto& s : starts()) {
    ClientFixture f;
    f.http->on("GET", "http://relay.test/", status(200, s.sent + doc));
    auto text = f.make().get_public("/");
    ASSERT_TRUE(text) << s.name;
    EXPECT_EQ(*text, s.handed_over + doc) << s.name;
    auto parsed = json::parse_carried(*text);
    EXPECT_EQ(parsed.has_value(), s.readable) << s.name;
    if (!s.readable) EXPECT_EQ(parsed.error().message, s.refused) << s.name;
  }
}

// The moderation reads, printed as the relay sent them, are JSON text too.
TEST(ByteOrderMark, AuthorizedReads) {
  const std::string reply = R"({"reports":[]})";
  for (const auto& s : starts()) {
    ClientFixture f;
    f.http->on("GET", "http://relay.test/moderation/reports", status(200, s.sent + reply));
    auto text = f.make().get_authed("/moderation/reports");
    ASSERT_TRUE(text) << s.name;
    EXPECT_EQ(*text, s.handed_over + reply) << s.name;
  }
}

// A blob is bytes, not text: a download that begins with the mark's bytes keeps them.
TEST(ByteOrderMark, BlobsKeepTheirBytes) {
  const std::string url = "http://relay.test/media/" + std::string(64, 'a');
  const std::string blob = kMark + std::string("\x00\x01 blob", 7);
  ClientFixture f;
  f.http->on("GET", url, status(200, blob));
  auto kept = f.make().download_media({url, "relay.test"});
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(*kept, blob);
}

}  // namespace
}  // namespace sorn::client
