/*
 * Checks the filter check and the compact reading of query replies against small hand-written JSON
 * texts. Each filter case is run twice, once on a json::Value tree and once on the same text as
 * the one element of a json::Doc reply, and both must agree. The EventList tests cover which
 * elements become records and which are counted as skipped. They also cover which replies fail as
 * a whole, and how decoded strings, tags and repeated members come out of the records.
 */
#include "client/event_list.h"

#include <gtest/gtest.h>

namespace sorn::client {
namespace {

// A filter text that fails to parse records a test failure but still yields a default json::Value,
// so the case table below can always be built.
json::Value filter_of(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

std::vector<json::Value> filters_of(std::initializer_list<std::string> texts) {
  std::vector<json::Value> out;
  for (const auto& t : texts) out.push_back(filter_of(t));
  return out;
}

// Each case gives the filters, the event text and whether the check keeps that event; the event
// texts are partial on purpose, since the check reads only id, pubkey, kind and tags.
TEST(FilterCheck, WhichEventsMatch) {
  // Two distinct 64-character strings, used as author keys so that a match and a mismatch differ
  // in the pubkey alone.
  const std::string a(64, 'a'), b(64, 'b');
  struct Case {
    std::vector<json::Value> filters;
    std::string event;
    bool kept;
  } cases[] = {
      {filters_of({R"({"kinds":[1]})"}), R"({"kind":1})", true},
      {filters_of({R"({"kinds":[1]})"}), R"({"kind":2})", false},
      {filters_of({R"({"kinds":[1]})"}), R"({"kind":"1"})", false},
      {filters_of({R"({"kinds":[1]})"}), R"({})", false},
      {filters_of({R"({"kinds":[1],"limit":5,"search":"x","until":3,"since":9,"before_id":"z"})"}),
       R"({"kind":1,"created_at":100})", true},
      {filters_of({R"({"ids":["x1","x2"]})"}), R"({"id":"x2"})", true},
      {filters_of({R"({"ids":["x1"]})"}), R"({"id":"X1"})", false},
      {filters_of({R"({"authors":[")" + a + R"("]})"}), R"({"pubkey":")" + a + R"("})", true},
      {filters_of({R"({"authors":[")" + a + R"("]})"}), R"({"pubkey":")" + b + R"("})", false},
      {filters_of({R"({"#h":["c1"]})"}), R"({"tags":[["h","c1","extra"]]})", true},
      {filters_of({R"({"#h":["c1"]})"}), R"({"tags":[["h","c2"],["x","c1"]]})", false},
      {filters_of({R"({"#h":["c1"]})"}), R"({"tags":[["h"],["e","c1"]]})", false},
      {filters_of({R"({"#h":["c1"],"#p":["p"]})"}), R"({"tags":[["p","p"],["h","c1"]]})", true},
      {filters_of({R"({"#h":["c1"],"#p":["p"]})"}), R"({"tags":[["h","c1"]]})", false},
      // Any one filter is enough.
      {filters_of({R"({"kinds":[1]})", R"({"kinds":[7]})"}), R"({"kind":7})", true},
      // A filter that asks nothing checkable lets everything through.
      {filters_of({R"({"kinds":[1]})", R"({"limit":3})"}), R"({"kind":9})", true},
      {{}, R"({"kind":9})", true},
      // The last of duplicate members counts, as for every reader here.
      {filters_of({R"({"kinds":[1]})"}), R"({"kind":1,"kind":2})", false},
      {filters_of({R"({"kinds":[1]})"}), R"({"kind":2,"kind":1})", true},
      {filters_of({R"({"kinds":[1]})"}), R"({"kind":1,"kind":"1"})", false},
      {filters_of({R"({"#h":["c1"]})"}), R"({"tags":[["h","c1"]],"tags":[]})", false},
      {filters_of({R"({"#h":["c1"]})"}), R"({"tags":[["h",1,"c1"]]})", false},
      // Presence records are the relay's: "authors" names their subject, the first "p" tag.
      {filters_of({R"({"authors":[")" + a + R"("],"kinds":[40902]})"}),
       R"({"kind":40902,"pubkey":")" + b + R"(","tags":[["p",")" + a + R"("]]})", true},
      {filters_of({R"({"authors":[")" + a + R"("],"kinds":[40902]})"}),
       R"({"kind":40902,"pubkey":")" + b + R"(","tags":[["p",")" + b + R"("],["p",")" + a + R"("]]})", false},
      {filters_of({R"({"authors":[")" + a + R"("]})"}),
       R"({"kind":1,"pubkey":")" + b + R"(","tags":[["p",")" + a + R"("]]})", false},
      // Escapes are read before comparing.
      {filters_of({R"({"ids":["ab"]})"}), R"({"id":"\u0061b"})", true},
      // An element that is no object answers no filter that checks something.
      {filters_of({R"({"kinds":[1]})"}), R"([{"kind":1}])", false},
      {filters_of({R"({"kinds":[1]})"}), R"("s")", false},
  };
  // The tree and the Doc view each build their own Facts, so running every case through both
  // catches any gap between the two readers.
  for (const auto& c : cases) {
    const FilterCheck check(c.filters);
    auto ev = json::parse(c.event);
    ASSERT_TRUE(ev) << c.event;
    EXPECT_EQ(check.matches(*ev), c.kept) << c.event;
    // An element of a reply read once (json::Doc) is checked as its tree is.
    auto reply = json::Doc::parse("[" + c.event + "]", /*valid_utf8=*/false, json::Reading::Reply);
    // A fatal assert is needed here, because at(0) is read on the next line.
    ASSERT_TRUE(reply) << c.event;
    EXPECT_EQ(check.matches(reply->root().at(0)), c.kept) << c.event;
  }
}

// Ten elements: i1, i2 and i7 are events. i3 has a non-string tag value, i4 a negative kind, i5 a
// fractional created_at and i6 no created_at; with the three non-objects that gives 7 skipped and
// 3 records.
TEST(EventList, CompactRecordsOfAReply) {
  const std::string reply = R"([
    {"id":"i1","pubkey":"p1","created_at":1700000000,"kind":40100,"tags":[["h","c1"],["e"],["p","x","relay","role"]],
     "content":"caf\u00e9 \"q\"\n","sig":"s1","extra":{"nested":[1,2]}},
    {"id":"i2","pubkey":"p2","created_at":-5,"kind":1,"tags":[],"content":""},
    {"id":"i3","pubkey":"p3","created_at":1,"kind":1,"tags":[["x",1]],"content":""},
    {"id":"i4","pubkey":"p4","created_at":1,"kind":-1,"tags":[],"content":""},
    {"id":"i5","pubkey":"p5","created_at":1.5,"kind":1,"tags":[],"content":""},
    {"id":"i6","pubkey":"p6","kind":1,"tags":[],"content":""},
    {"id":"i7","pubkey":"p7","created_at":2,"kind":3,"tags":[["a","1"]],"tags":[["b","2"]],"content":"x"},
    "not an event", 5, [1]
  ])";
  auto list = EventList::parse(reply);
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->skipped(), 7u);
  const auto e = (*list)[0];
  EXPECT_EQ(e.id, "i1");
  EXPECT_EQ(e.pubkey, "p1");
  EXPECT_EQ(e.created_at, 1700000000);
  EXPECT_EQ(e.kind, 40100u);
  EXPECT_EQ(e.content, "caf\xC3\xA9 \"q\"\n");
  EXPECT_EQ(e.sig, "s1");
  ASSERT_EQ(e.tag_count(), 3u);
  // The tag ["e"] has one value, so tag_value("e") below is none: tag_value only answers tags with
  // at least two values.
  EXPECT_EQ(e.tag(1).size(), 1u);
  EXPECT_EQ(e.tag(2)[3], "role");
  EXPECT_EQ(e.tag_value("h"), "c1");
  EXPECT_EQ(e.tag_value("e"), std::nullopt);
  // Insertion order shows the NIP-01 member order that to_json sets; the "extra" member is not
  // kept in the record at all.
  EXPECT_EQ(json::dump(e.to_json(), json::KeyOrder::Insertion),
            R"({"id":"i1","pubkey":"p1","created_at":1700000000,"kind":40100,"tags":[["h","c1"],["e"],)"
            R"(["p","x","relay","role"]],"content":"café \"q\"\n","sig":"s1"})");
  const auto ev = e.to_event();
  EXPECT_EQ(ev.tags.size(), 3u);
  EXPECT_EQ(ev.content, e.content);
  EXPECT_EQ((*list)[1].created_at, -5);
  // i2 has no sig, so its record keeps the default empty Span, which reads as an empty string.
  EXPECT_EQ((*list)[1].sig, "");
  // The last "tags" member counts.
  const auto last = (*list)[2];
  EXPECT_EQ(last.id, "i7");
  ASSERT_EQ(last.tag_count(), 1u);
  EXPECT_EQ(last.tag(0).name(), "b");
}

// Each text fails as a whole: a root that is no array, a truncated array, a second top-level
// value, a string root, empty input, an invalid byte inside a string, a trailing NUL, and 700
// unclosed braces.
TEST(EventList, RepliesThatAreNoArray) {
  for (const std::string& bad :
       {std::string(R"({"a":1})"), std::string("[1,"), std::string("[] []"), std::string("\"x\""),
        std::string(""), std::string("[\"\xff\"]"), std::string("[1]\0", 4), std::string(700, '{')}) {
    EXPECT_FALSE(EventList::parse(bad)) << bad;
  }
  // Whitespace around an empty array is fine and gives a list with no records.
  auto empty = EventList::parse(" [ ] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// One element never makes the others unreadable: an ill-typed one is skipped alone; an unpaired surrogate
// is a character of its string and a member no field uses is not read, however deep; and of a repeated
// member the last counts, whatever the first held.
TEST(EventList, OneElementSpoilsNothing) {
  const std::string good = R"({"id":"i","pubkey":"p","created_at":1,"kind":1,"tags":[],"content":"c"})";
  // 600 nested arrays, placed where a string is expected or under a member no field uses.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // Each of these is skipped alone: a fractional created_at, a created_at too large to be an
  // integer, and a tag value that is an array instead of a string.
  const std::string skipped[] = {
      R"({"id":"j","pubkey":"p","created_at":1.5,"kind":1,"tags":[],"content":""})",
      R"({"id":"j","pubkey":"p","created_at":1e400,"kind":1,"tags":[],"content":""})",
      R"({"id":"j","pubkey":"p","created_at":1,"kind":1,"tags":[["a",)" + deep + "]],\"content\":\"\"}",
  };
  for (const std::string& bad : skipped) {
    auto list = EventList::parse("[" + bad + "," + good + "]");
    ASSERT_TRUE(list) << bad << ": " << list.error().message;
    ASSERT_EQ(list->size(), 1u) << bad;
    EXPECT_EQ((*list)[0].id, "i");
    EXPECT_EQ(list->skipped(), 1u) << bad;
  }
  // These are all read as records: an unpaired high surrogate stays as its three-byte form ED A0
  // 80, and a lone low surrogate in a tag value is accepted. A deep or out-of-range value under
  // the unused key "x" is never checked.
  const std::pair<std::string, std::string> read[] = {
      {R"({"id":"j","pubkey":"p","created_at":1,"kind":1,"tags":[],"content":"\ud800"})", "\xED\xA0\x80"},
      {R"({"id":"j","pubkey":"p","created_at":1,"kind":1,"tags":[["a","\udc00"]],"content":""})", ""},
      {R"({"id":"j","pubkey":"p","created_at":1,"kind":1,"tags":[],"content":"d","x":)" + deep + "}", "d"},
      {R"({"id":"j","x":1e400,"pubkey":"p","created_at":1,"kind":1,"tags":[],"content":"e"})", "e"},
  };
  for (const auto& [element, content] : read) {
    auto list = EventList::parse("[" + element + "," + good + "]");
    ASSERT_TRUE(list) << element << ": " << list.error().message;
    ASSERT_EQ(list->size(), 2u) << element;
    EXPECT_EQ((*list)[0].id, "j");
    EXPECT_EQ((*list)[0].content, content);
    EXPECT_EQ(list->skipped(), 0u) << element;
  }
  // The first id, created_at and kind would each fail the event check (a number, a string and a
  // negative kind), but only the later member of each key counts.
  auto last = EventList::parse(
      R"([{"id":5,"created_at":"x","kind":-1,"id":"i","pubkey":"p","created_at":2,"kind":1,"tags":[],"content":"c"}])");
  ASSERT_TRUE(last) << last.error().message;
  ASSERT_EQ(last->size(), 1u);
  EXPECT_EQ((*last)[0].id, "i");
  EXPECT_EQ((*last)[0].created_at, 2);
}

}  // namespace
}  // namespace sorn::client
