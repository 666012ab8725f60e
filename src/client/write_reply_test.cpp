/*
 * Tests the one-pass write-reply and relay-error readers against tables of bodies, each case
 * giving the fault expected and the members that should be read. Every write reply is read as a
 * reply to kOwn, so any non-empty event_id other than it, ignoring ASCII case, turns a case into
 * OtherEvent. Failing cases also fix the reader's problem text word for word, line and column
 * included, so any change of reader or wording shows up here. Last, whole_chars is checked on
 * UTF-8 sequences cut short.
 */
#include "client/write_reply.h"

#include <gtest/gtest.h>

#include "client/replies.h"

namespace sorn::client {
namespace {

// 64 lower-case hex characters, the shape of an event id; cases built from 'A' test case folding,
// and cases built from 'b' test a foreign id.
const std::string kOwn(64, 'a');

TEST(WriteReply, ReadsTheThreeMembers) {
  using F = WriteReply::Fault;
  struct Case {
    std::string body;
    F fault;
    bool object, names_write, accepted;
    std::string event_id, message;
  } cases[] = {
      {R"({"accepted":true,"event_id":")" + kOwn + R"(","message":"ok"})", F::None, true, true, true, kOwn,
       "ok"},
      // Our id in upper case is still ours; other members, nested ones included, are passed over.
      {R"( {"x":{"accepted":false,"message":["m"]},"accepted":true,"event_id":")" + std::string(64, 'A') +
           R"("} )",
       F::None, true, true, true, std::string(64, 'A'), ""},
      {R"({"accepted":"true","event_id":7,"message":null})", F::None, true, true, false, "", ""},
      {R"({"event_id":""})", F::None, true, true, false, "", ""},
      {R"({"message":"only"})", F::None, true, false, false, "", "only"},
      {R"({"message":"a\"b\\c\u00e9\ud83d\ude00\u0000z"})", F::None, true, false, false, "",
       std::string("a\"b\\c\xC3\xA9\xF0\x9F\x98\x80") + '\0' + "z"},
      {R"(["accepted",true])", F::None, false, false, false, "", ""},
      {"true", F::None, false, false, false, "", ""},
      // A member given twice: which one counts is anybody's guess.
      {R"({"accepted":false,"accepted":true})", F::Unreadable, false, false, false, "", ""},
      {R"({"message":"a","x":1,"message":"b"})", F::Unreadable, false, false, false, "", ""},
      // A repeated member the reply is not read for changes nothing.
      {R"({"x":1,"x":2,"accepted":true})", F::None, true, true, true, "", ""},
      // A reply about another event is told apart, and still read: a refusal of it stays a refusal.
      {R"({"accepted":true,"event_id":")" + std::string(64, 'b') + R"("})", F::OtherEvent, true, true, true,
       std::string(64, 'b'), ""},
      {R"({"accepted":false,"event_id":"x","message":"blocked"})", F::OtherEvent, true, true, false, "x",
       "blocked"},
      {"\xEF\xBB\xBF{\"accepted\":true}", F::NotJson, false, false, false, "", ""},
      {"ok", F::NotJson, false, false, false, "", ""},
      {R"({"accepted":true} x)", F::NotJson, false, false, false, "", ""},
      {std::string(R"({"accepted":true})") + '\0', F::NotJson, false, false, false, "", ""},
      {R"({"message":"\udc00"})", F::NotJson, false, false, false, "", ""},
      {"{\"message\":\"\xFF\"}", F::NotJson, false, false, false, "", ""},
      {std::string(600, '[') + std::string(600, ']'), F::NotJson, false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    const WriteReply w = read_write_reply(c.body, kOwn);
    EXPECT_EQ(w.fault, c.fault) << c.body;
    // problem is filled for every fault, OtherEvent included, and is empty only for None.
    EXPECT_EQ(w.problem.empty(), c.fault == F::None) << c.body;
    // Members are checked only for the faults the header says they are read for, None and
    // OtherEvent.
    if (c.fault != F::None && c.fault != F::OtherEvent) continue;
    EXPECT_EQ(w.object, c.object) << c.body;
    EXPECT_EQ(w.names_write, c.names_write) << c.body;
    EXPECT_EQ(w.accepted, c.accepted) << c.body;
    EXPECT_EQ(w.event_id, c.event_id) << c.body;
    EXPECT_EQ(w.message, c.message) << c.body;
  }
}

// Columns count from 1 at the offending byte, and the empty body is at column 0. With 513 nested
// brackets, one past the 512 limit, the failure is at column 513.
TEST(WriteReply, DescribesWhatIsWrong) {
  struct Case {
    std::string body, problem;
  } cases[] = {
      {"ok", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"accepted\":false,\n\"accepted\":true}", "duplicate key \"accepted\" at line 2 column 10"},
      {R"({"a":1} 2)", "trailing characters at line 1 column 9"},
      {R"({"message":"abc)", "EOF while parsing a string at line 1 column 15"},
      {R"({"accepted" true})", "expected `:` at line 1 column 13"},
      {R"({"accepted":true,"event_id":")" + std::string(64, 'b') + R"("})",
       "event_id names another event than the one sent"},
      {std::string(513, '[') + std::string(513, ']'), "recursion limit exceeded at line 1 column 513"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_write_reply(c.body, kOwn).problem, c.problem) << c.body;
}

// A WebSocket OK is taken as ours without an id check, so fault stays None even for a refusal, and
// object and names_write are set as if a JSON write reply had been read.
TEST(WriteReply, AWebSocketOkIsAReplyToOurEvent) {
  const WriteReply w = WriteReply::from_ok(kOwn, false, "blocked");
  EXPECT_EQ(w.fault, WriteReply::Fault::None);
  EXPECT_TRUE(w.object && w.names_write);
  EXPECT_FALSE(w.accepted);
  EXPECT_EQ(w.event_id, kOwn);
  EXPECT_EQ(w.message, "blocked");
}

// "error" wins over "message" in either order, but an "error" that is not a string gives none
// rather than falling back to "message". An unfinished object gives none unless the body is marked
// cut.
TEST(RelayErrorMessage, ErrorThenMessage) {
  struct Case {
    std::string text;
    bool cut;
    std::optional<std::string> want;
    // Set only for cases whose member text ran past the cut.
    bool member_cut = false;
  } cases[] = {
      {R"({"error":"e","message":"m"})", false, "e"},
      {R"({"message":"m","error":"e"})", false, "e"},
      {R"({"error":1,"message":"m"})", false, std::nullopt},
      {R"({"message":"m"})", false, "m"},
      {R"({"message":2})", false, std::nullopt},
      {R"({"error":"a","error":"b"})", false, std::nullopt},
      {"text", false, std::nullopt},
      {"[]", false, std::nullopt},
      {R"({"error":"e")", false, std::nullopt},
      // The first bytes of a longer body: what arrived of the member is its message.
      {R"({"x":[1,2],"error":"the relay sa)", true, "the relay sa", true},
      {R"({"message":"m","error":"e","x":"lo)", true, "e"},
      {R"({"message":"m","x":"lo)", true, "m"},
      {R"({"x":"lo)", true, std::nullopt},
      {R"({"error":"e"} trailing)", true, std::nullopt},
      {"<html>", true, std::nullopt},
  };
  for (const auto& c : cases) {
    // Even with cut set, a member that ends before the cut is whole ("e", "m"), and text after a
    // complete value still gives none.
    const auto got = relay_error_message(c.text, c.cut);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->text, *c.want) << c.text;
    EXPECT_EQ(got->cut, c.member_cut) << c.text;
  }
}

// Only top-level members count, so the nested workflow_id is passed over. A repeat, a non-string,
// a non-object or an unfinished object each give none.
TEST(JsonStringMember, OneMemberOfAnObject) {
  EXPECT_EQ(json_string_member(R"( {"workflow_id":"w","x":{"workflow_id":"n"}})", "workflow_id"), "w");
  EXPECT_EQ(json_string_member(R"({"workflow_id":1})", "workflow_id"), std::nullopt);
  EXPECT_EQ(json_string_member(R"({"workflow_id":"a","workflow_id":"b"})", "workflow_id"), std::nullopt);
  EXPECT_EQ(json_string_member(R"(["workflow_id"])", "workflow_id"), std::nullopt);
  EXPECT_EQ(json_string_member(R"({"workflow_id":"w")", "workflow_id"), std::nullopt);
}

// A sequence missing its last bytes is dropped whole, e.g. F0 9F 98 (three of four bytes) leaves
// "a", while complete sequences are kept.
TEST(WholeChars, DropsASequenceCutInTwo) {
  EXPECT_EQ(whole_chars("ab"), "ab");
  EXPECT_EQ(whole_chars("a\xC3\xA9"), "a\xC3\xA9");
  EXPECT_EQ(whole_chars("a\xC3"), "a");
  EXPECT_EQ(whole_chars("a\xF0\x9F\x98"), "a");
  EXPECT_EQ(whole_chars("a\xF0\x9F\x98\x80"), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(whole_chars(""), "");
}

}  // namespace
}  // namespace sorn::client
