/*
 * Table-driven tests of the reply readers, each comparing exact output text. Fixtures are either
 * JSON parsed by parse or write replies read by read_write_reply with the expected event id "e".
 * They cover the defaults of normalize_events, first-match and "p" tag extraction, write-reply
 * normalisation with its escapes, the member merging in create responses including our own
 * duplicate, field extraction after "response:", and typed parsing with a stable newest-first
 * sort.
 */
#include "cli/commands/replies.h"

#include <gtest/gtest.h>

#include "cli/commands/common.h"
#include "client/sorn_client.h"
#include "client/write_reply.h"

namespace sorn::cli::commands {
namespace {

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  // A bad fixture is reported through EXPECT_TRUE and gives a default Value, so the remaining
  // cases still run.
  return v ? *v : json::Value();
}

TEST(NormalizeEvents, KeepsSixKeys) {
  std::vector<json::Value> events = {
      parse(
          R"({"id":"a","pubkey":"b","created_at":5,"kind":1,"tags":[["t","x"]],"content":"c","sig":"s","extra":1})"),
      parse(R"({"id":1,"pubkey":null,"created_at":-1,"kind":1.5,"tags":"str","content":false})"),
      parse(R"({})"),
      parse(R"([1,2])"),
  };
  // The rows cover, in order: extra keys dropped, wrongly typed values defaulted with "tags":"str"
  // kept, an empty object, and an array element that gets every default.
  EXPECT_EQ(normalize_events(events),
            R"([{"content":"c","created_at":5,"id":"a","kind":1,"pubkey":"b","tags":[["t","x"]]},)"
            R"({"content":"","created_at":0,"id":"","kind":0,"pubkey":"","tags":"str"},)"
            R"({"content":"","created_at":0,"id":"","kind":0,"pubkey":"","tags":[]},)"
            R"({"content":"","created_at":0,"id":"","kind":0,"pubkey":"","tags":[]}])");
  EXPECT_EQ(normalize_events({}), "[]");
}

TEST(TagExtraction, DAndNamedTags) {
  struct Case {
    const char* event;
    const char* name;
    const char* want;
  } cases[] = {
      {R"({"tags":[["d","slug"],["d","second"]]})", "d", "slug"},
      {R"({"tags":[["d"],["d","second"]]})", "d", ""},
      {R"({"tags":[["d",5]]})", "d", ""},
      {R"({"tags":[[],["x"],["d","v"]]})", "d", "v"},
      {R"({"tags":"nope"})", "d", ""},
      {R"({})", "d", ""},
      {R"({"tags":[["D","v"],["name","n"]]})", "d", ""},
      {R"({"tags":[["D","v"],["name","n"]]})", "name", "n"},
  };
  // Each row also checks that a first match without a usable value gives "" and that "D" and "d"
  // are different names.
  for (const auto& c : cases) EXPECT_EQ(extract_tag_value(parse(c.event), c.name), c.want) << c.event;
  EXPECT_EQ(extract_d_tag(parse(R"({"tags":[["d","x"]]})")), "x");
}

TEST(TagExtraction, PTags) {
  auto got = extract_p_tags(parse(
      R"({"tags":[["p","a","relay","admin"],["p","b","",""],["p"],["P","c"],["p",1,"","owner"],["e","x"]]})"));
  // The entries are wrapped in one array so a single dump can be compared.
  json::Value arr(json::Array(got.begin(), got.end()));
  // ["P","c"] and ["e","x"] give nothing. ["p"] gives an empty pubkey with role member, and
  // ["p",1,"","owner"] gives an empty pubkey with role owner.
  EXPECT_EQ(json::dump(arr), R"([{"pubkey":"a","role":"admin"},{"pubkey":"b","role":"member"},)"
                             R"({"pubkey":"","role":"member"},{"pubkey":"","role":"owner"}])");
  // Tags that form an object rather than an array give no entries.
  EXPECT_TRUE(extract_p_tags(parse(R"({"tags":{}})")).empty());
}

// The reply is read as if it answered a write of event id "e".
client::WriteReply read(std::string_view body) { return client::read_write_reply(body, "e"); }

TEST(WriteResponse, Normalised) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"event_id":"e","accepted":true,"message":"ok","extra":{"message":"no"}})",
       R"({"accepted":true,"event_id":"e","message":"ok"})"},
      {R"({"accepted":"true","event_id":5})", R"({"accepted":false,"event_id":"","message":""})"},
      {R"({"accepted":true,"message":"line\nbreak \u00e9 \u0001"})",
       "{\"accepted\":true,\"event_id\":\"\",\"message\":\"line\\nbreak \xC3\xA9 \\u0001\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_write_response(read(c.in)), c.out) << c.in;
}

// A create's reply: the three members as read, every other member of the relay's object as it sent it
// (nested keys ascending), and the key when accepted. A duplicate our own lost attempt explains shows only
// what it is read for.
TEST(CreateResponse, KeepsTheRelaysMembersAndAddsTheKeyWhenAccepted) {
  struct Case {
    std::string body;
    bool own_duplicate;
    const char* key;
    std::string want;
  } cases[] = {
      {R"({"accepted":true,"link":"old","b":1})", false, "link",
       R"({"accepted":true,"b":1,"event_id":"","link":"sorn://x","message":""})"},
      {R"({"accepted":true,"event_id":"e","message":"m"})", false, "channel_id",
       R"({"accepted":true,"channel_id":"sorn://x","event_id":"e","message":"m"})"},
      {R"({"accepted":true})", false, "message", R"({"accepted":true,"event_id":"","message":"sorn://x"})"},
      {R"({"accepted":false,"b":[1]})", false, "link",
       R"({"accepted":false,"b":[1],"event_id":"","message":""})"},
      {R"({"event_id":"e","accepted":true,"message":"ok","extra":[1]})", false, "channel_id",
       R"({"accepted":true,"channel_id":"sorn://x","event_id":"e","extra":[1],"message":"ok"})"},
      // Values as sent, nested objects with their keys ascending, escapes in the writer's form.
      {R"({"accepted":true,"z":{"y":null,"b":{"d":2.5,"c":"\u00e9\n"}},"A":-7,"a":false})", false, "link",
       "{\"A\":-7,\"a\":false,\"accepted\":true,\"event_id\":\"\",\"link\":\"sorn://x\",\"message\":\"\","
       "\"z\":{\"b\":{\"c\":\"\xC3\xA9\\n\",\"d\":2.5},\"y\":null}}"},
      {R"({"accepted":false,"message":"duplicate: have it","extra":1})", true, "link",
       R"({"accepted":true,"event_id":"e","link":"sorn://x","message":"duplicate: have it"})"},
  };
  for (const auto& c : cases) {
    // The SubmitReply is built from the body, the own-duplicate flag and the event id "e".
    auto reply = client::SubmitReply::of(c.body, c.own_duplicate, "e");
    // The own-duplicate row must count as accepted first; its expected line then adds the key and
    // drops "extra".
    if (c.own_duplicate) ASSERT_TRUE(accepted_reply(reply)) << c.body;
    EXPECT_EQ(create_response_text(reply, c.key, "sorn://x"), c.want) << c.body;
  }
}

TEST(ResponseField, AfterResponsePrefix) {
  struct Case {
    const char* reply;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"message":"response:{\"workflow_id\":\"w1\"}"})", "w1"},
      {R"({"message":"response: {\"workflow_id\":\"w1\"}"})", "w1"},
      {R"({"message":"response {\"workflow_id\":\"w1\"}"})", std::nullopt},
      {R"({"message":"response:{\"workflow_id\":1}"})", std::nullopt},
      {R"({"message":"response:{\"workflow_id\":\"a\",\"workflow_id\":\"b\"}"})", std::nullopt},
      {R"({"message":"response:nope"})", std::nullopt},
      {R"({"message":"response:"})", std::nullopt},
      {"nope", std::nullopt},
  };
  // Every row asks for "workflow_id".
  for (const auto& c : cases)
    EXPECT_EQ(extract_relay_response_field(read(c.reply), "workflow_id"), c.want) << c.reply;
}

TEST(ParseEvents, TypedAndSorted) {
  // These lengths of hex characters let each event read as a NIP-01 event.
  const std::string id(64, 'a'), pk(64, 'b'), sig(128, 'c');
  auto ev = [&](int t) {
    return R"({"id":")" + id + R"(","pubkey":")" + pk + R"(","created_at":)" + std::to_string(t) +
           R"(,"kind":1,"tags":[],"content":")" + std::to_string(t) + R"(","sig":")" + sig + R"("})";
  };
  // Of the four elements, {"id":5} is not an event and is left out.
  auto r = parse_events("[" + ev(1) + "," + ev(3) + ",{\"id\":5}," + ev(1) + "]");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 3u);  // the element that is no event is left out
  (*r)[2].content = "1b";
  sort_events_newest_first(*r);
  EXPECT_EQ((*r)[0].content, "3");
  EXPECT_EQ((*r)[1].content, "1");
  EXPECT_EQ((*r)[2].content, "1b");
  auto bad = parse_events("{}");
  ASSERT_FALSE(bad);
  // rfind at position 0 checks that the error text starts with the prefix. An object reply is
  // refused because it is not an array.
  EXPECT_EQ(bad.error().text().rfind("failed to parse relay response: ", 0), 0u);
}

}  // namespace
}  // namespace sorn::cli::commands
