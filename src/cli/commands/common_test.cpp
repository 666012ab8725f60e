#include "cli/commands/common.h"

#include <gtest/gtest.h>

#include <limits>

#include "cli/commands/provenance.h"
#include "cli/commands/replies.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands {
namespace {

const std::string kOurs(64, 'a');

json::Value ev(std::string id, json::Value created_at) {
  return json::Value::object().set("id", std::move(id)).set("created_at", std::move(created_at));
}

TEST(Common, RefusalMessagesAreBounded) {
  const std::string other(64, 'b');
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"[\"accepted\",false]", "relay rejected event: "},
      {"{\"accepted\":false,\"message\":\"blocked: spam\"}", "relay rejected event: blocked: spam"},
      {"{\"accepted\":false,\"message\":\"" + std::string(2000, 'm') + "\"}",
       "relay rejected event: " + std::string(1024, 'm') + "\xE2\x80\xA6"},
      {"{\"accepted\":false,\"message\":\"" + std::string(1024, 'm') + "\"}",
       "relay rejected event: " + std::string(1024, 'm')},
      // A refusal is one whatever event it names.
      {R"({"event_id":")" + other + R"(","accepted":false,"message":"blocked: spam"})",
       "relay rejected event: blocked: spam"},
      {R"({"event_id":")" + other + R"(","accepted":"true"})", "relay rejected event: "},
  };
  for (const auto& c : cases) {
    auto reply = client::SubmitReply::of(c.body, false, kOurs);
    auto r = accepted_reply(reply);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_TRUE(is_refusal(r.error()));
  }
}

// A reply that is no JSON, that gives "accepted" twice, or that the relay accepted for another event, is
// no answer about our write: it fails whatever it says, named for what it is (never as a refusal, which
// would invite a resend), with the reply shown as every relay text is (1,024 characters at most).
TEST(Common, UnreadableRepliesFail) {
  const std::string other(64, 'b');
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {R"({"accepted":false,"accepted":true})",
       R"(relay response is not JSON: duplicate key "accepted" at line 1 column 28 ({"accepted":false,"accepted":true}))"},
      {R"({"event_id":")" + other + R"(","accepted":true,"message":""})",
       R"(relay accepted another event than the one sent ({"event_id":")" + other +
           R"(","accepted":true,"message":""}))"},
      {std::string(3'000'000, 'x'), "relay response is not JSON: expected value at line 1 column 1 (" +
                                        std::string(1024, 'x') + "\xE2\x80\xA6)"},
      {std::string(5'000'000, 'x'), "relay response is not JSON: expected value at line 1 column 1 (" +
                                        std::string(1024, 'x') + "\xE2\x80\xA6)"},
      {std::string(600, '[') + std::string(600, ']'),
       "relay response is not JSON: recursion limit exceeded at line 1 column 513 (" + std::string(600, '[') +
           std::string(424, ']') + "\xE2\x80\xA6)"},
      {R"({"accepted":true,"message":"\udc00"})",
       R"(relay response is not JSON: lone surrogate in hex escape at line 1 column 36 ({"accepted":true,"message":"\udc00"}))"},
      {"\xEF\xBB\xBF{\"accepted\":true}",
       "relay response is not JSON: expected value at line 1 column 1 (\xEF\xBB\xBF{\"accepted\":true})"},
      {R"({"accepted":true} {"accepted":true})",
       R"(relay response is not JSON: trailing characters at line 1 column 19 ({"accepted":true} {"accepted":true}))"},
      // Even a duplicate that an earlier attempt of ours would explain.
      {R"({"accepted":true,"message":"duplicate","message":"duplicate"})",
       R"(relay response is not JSON: duplicate key "message" at line 1 column 48 ({"accepted":true,"message":"duplicate","message":"duplicate"}))"},
  };
  for (const auto& c : cases) {
    auto reply = client::SubmitReply::of(c.body, true, kOurs);
    auto r = accepted_reply(reply);
    ASSERT_FALSE(r) << c.body.substr(0, 80);
    EXPECT_EQ(r.error().kind, CliError::Kind::Other);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_FALSE(is_refusal(r.error()));
  }
}

TEST(Common, AcceptedAndOwnDuplicates) {
  auto accepted = client::SubmitReply::of(R"({"accepted":true,"event_id":")" + kOurs + R"("})", false, kOurs);
  ASSERT_TRUE(accepted_reply(accepted));
  EXPECT_EQ(normalize_write_response(accepted.read), R"({"accepted":true,"event_id":")" + kOurs + R"(","message":""})");
  // Our earlier attempt stored it: accepted, with our id when the relay named none.
  auto own = client::SubmitReply::of(R"({"accepted":false,"message":"duplicate: have it"})", true, kOurs);
  ASSERT_TRUE(accepted_reply(own));
  EXPECT_EQ(normalize_write_response(own.read),
            R"({"accepted":true,"event_id":")" + kOurs + R"(","message":"duplicate: have it"})");
  // Without an ambiguous attempt the same reply is a refusal.
  auto theirs = client::SubmitReply::of(R"({"accepted":false,"message":"duplicate: have it"})", false, kOurs);
  auto r = accepted_reply(theirs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "relay rejected event: duplicate: have it");
}

// An accepted duplicate to a first attempt, once the relay was asked for our event by its id: held is our
// write stored; not held is another version that won, a conflict and never success. Families with words
// of their own for a conflict keep them.
TEST(Common, CheckedDuplicates) {
  const std::string lost =
      "conflict: another version written in the same second won at the relay, and this "
      "write did not take effect; the command may be run again";
  struct Case {
    const char* name;
    std::optional<bool> held;
    std::string accepted;  // accepted_reply: "" for success, else the error line
    std::string family;    // parse_write_response with the family's conflict text
    std::string printed;   // the normalised reply on success
  } cases[] = {
      {"held", true, "", "",
       R"({"accepted":true,"event_id":")" + kOurs + R"(","message":"duplicate: exists"})"},
      {"not held", false, lost, "conflict: ours lost", ""},
      // Not checked (an ephemeral event): accepted, but a family that reads duplicates calls it a conflict.
      {"unchecked", std::nullopt, "", "conflict: ours lost",
       R"({"accepted":true,"event_id":"","message":"duplicate: exists"})"},
  };
  for (const auto& c : cases) {
    for (bool family : {false, true}) {
      auto reply =
          client::SubmitReply::of(R"({"accepted":true,"message":"duplicate: exists"})", false, kOurs);
      reply.held_by_relay = c.held;
      const std::string& want = family ? c.family : c.accepted;
      std::string printed;
      CliResult<void> r;
      if (family) {
        auto text = parse_write_response(reply, "ours lost");
        if (text) printed = *text;
        r = text ? CliResult<void>() : CliResult<void>(unexpected(text.error()));
      } else {
        r = accepted_reply(reply);
        if (r) printed = normalize_write_response(reply.read);
      }
      if (want.empty()) {
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(printed, c.printed) << c.name;
      } else {
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, CliError::Kind::Conflict) << c.name;
        EXPECT_EQ(r.error().text(), want) << c.name;
      }
    }
  }
}

TEST(Common, PickNewest) {
  struct Case {
    const char* name;
    std::vector<json::Value> events;
    std::string want;  // "" for none
  };
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"newest wins whatever the order", {ev("aa", 1), ev("bb", 3), ev("cc", 2)}, "bb"},
      {"tie goes to the smallest id", {ev("cc", 5), ev("aa", 5), ev("bb", 5)}, "aa"},
      {"missing or negative time counts as 0", {ev("aa", -4), ev("bb", "7"), ev("cc", 0)}, "aa"},
      {"a non-object never wins over an event", {json::Value(3), ev("zz", 0)}, "zz"},
  };
  for (const auto& c : cases) {
    const json::Value* got = pick_newest(c.events);
    if (c.want.empty()) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_EQ(event_id(*got), c.want) << c.name;
    }
  }
  const std::vector<json::Value> two = {ev("aa", 9), ev("bb", 1)};
  const json::Value* kept = pick_newest(two, [](const json::Value& e) { return event_id(e) != "aa"; });
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(event_id(*kept), "bb");
}

TEST(Common, SupersedeTime) {
  EXPECT_EQ(supersede_time(100, 50), 101);
  EXPECT_EQ(supersede_time(100, 100), 101);
  EXPECT_EQ(supersede_time(100, 500), 500);
  EXPECT_EQ(supersede_time(std::numeric_limits<std::int64_t>::max(), 5),
            std::numeric_limits<std::int64_t>::max());
}

TEST(Common, EventListOrderAndForms) {
  auto events = [] {
    auto r = json::parse(
        R"([{"id":"b","created_at":5,"content":"x","kind":9,"pubkey":"p","tags":[["h","c"]],"sig":"s"},)"
        R"({"id":"a","created_at":5},{"id":"c","created_at":-3,"content":7},{"id":"d","created_at":1.5},)"
        R"({"id":"e","created_at":1.8e9},{"id":"f","created_at":18446744073709551615},4])");
    return std::move(r->as_array());
  };
  auto oldest = events();
  sort_events_by_time(oldest, false);
  EXPECT_EQ(event_list_text(oldest, OutputFormat::Compact),
            R"([{"content":"","created_at":0,"id":"c"},{"content":"","created_at":0,"id":"d"},)"
            R"({"content":"","created_at":0,"id":"f"},{"content":"","created_at":0,"id":""},)"
            R"({"content":"x","created_at":5,"id":"b"},{"content":"","created_at":5,"id":"a"},)"
            R"({"content":"","created_at":1800000000,"id":"e"}])");
  auto newest = events();
  sort_events_by_time(newest, true);
  std::string ids;
  for (const auto& e : newest) ids += std::string(event_id(e)) + ".";
  EXPECT_EQ(ids, "e.b.a.c.d.f..") << "equal times keep the relay's order";
  EXPECT_EQ(event_list_text({newest[1]}, OutputFormat::Json),
            R"([{"content":"x","created_at":5,"id":"b","kind":9,"pubkey":"p","tags":[["h","c"]]}])");
  EXPECT_EQ(event_list_text({}, OutputFormat::Compact), "[]");
}

}  // namespace
}  // namespace sorn::cli::commands
