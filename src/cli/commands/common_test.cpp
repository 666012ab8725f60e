#include "cli/commands/common.h"

#include <gtest/gtest.h>

#include <limits>

#include "cli/commands/replies.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands {
namespace {

const std::string kOurs(64, 'a');

json::Value ev(std::string id, json::Value created_at) {
  return json::Value::object().set("id", std::move(id)).set("created_at", std::move(created_at));
}

TEST(Common, RefusalMessagesAreBounded) {
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {std::string(5'000'000, 'x'), "relay rejected event: "},
      {"[\"accepted\",false]", "relay rejected event: "},
      {"{\"accepted\":false,\"message\":\"blocked: spam\"}", "relay rejected event: blocked: spam"},
      {"{\"accepted\":false,\"message\":\"" + std::string(2000, 'm') + "\"}",
       "relay rejected event: " + std::string(1024, 'm') + "\xE2\x80\xA6"},
      {"{\"accepted\":false,\"message\":\"" + std::string(1024, 'm') + "\"}",
       "relay rejected event: " + std::string(1024, 'm')},
  };
  for (const auto& c : cases) {
    auto reply = client::SubmitReply::of(c.body, false, kOurs);
    auto r = accepted_reply(reply);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_TRUE(is_refusal(r.error()));
  }
}

// A reply that gives "accepted" twice, or that names another event, is no answer about our write: it
// fails whatever it says, with the reply shown as every relay text is (1,024 characters at most).
TEST(Common, UnreadableRepliesFail) {
  const std::string other(64, 'b');
  struct Case {
    std::string body;
    NotJson not_json;
    std::string message;
  } cases[] = {
      {R"({"accepted":false,"accepted":true})", NotJson::Refusal,
       R"(relay response is not JSON: duplicate key "accepted" at line 1 column 28 ({"accepted":false,"accepted":true}))"},
      {R"({"event_id":")" + other + R"(","accepted":true,"message":""})", NotJson::Refusal,
       R"(relay response is not JSON: event_id names another event than the one sent ({"event_id":")" + other +
           R"(","accepted":true,"message":""}))"},
      {std::string(3'000'000, 'x'), NotJson::Error,
       "relay response is not JSON: expected value at line 1 column 1 (" + std::string(1024, 'x') +
           "\xE2\x80\xA6)"},
      // Even a duplicate that an earlier attempt of ours would explain.
      {R"({"accepted":true,"message":"duplicate","message":"duplicate"})", NotJson::Refusal,
       R"(relay response is not JSON: duplicate key "message" at line 1 column 48 ({"accepted":true,"message":"duplicate","message":"duplicate"}))"},
  };
  for (const auto& c : cases) {
    auto reply = client::SubmitReply::of(c.body, true, kOurs);
    auto r = accepted_reply(reply, c.not_json);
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
        R"({"id":"e","created_at":18446744073709551615},4])");
    return std::move(r->as_array());
  };
  auto oldest = events();
  sort_events_by_time(oldest, false);
  EXPECT_EQ(event_list_text(oldest, OutputFormat::Compact),
            R"([{"content":"","created_at":0,"id":"c"},{"content":"","created_at":0,"id":"d"},)"
            R"({"content":"","created_at":0,"id":""},{"content":"x","created_at":5,"id":"b"},)"
            R"({"content":"","created_at":5,"id":"a"},)"
            R"({"content":"","created_at":18446744073709551615,"id":"e"}])");
  auto newest = events();
  sort_events_by_time(newest, true);
  std::string ids;
  for (const auto& e : newest) ids += std::string(event_id(e)) + ".";
  EXPECT_EQ(ids, "e.b.a.c.d..") << "equal times keep the relay's order";
  EXPECT_EQ(event_list_text({newest[1]}, OutputFormat::Json),
            R"([{"content":"x","created_at":5,"id":"b","kind":9,"pubkey":"p","tags":[["h","c"]]}])");
  EXPECT_EQ(event_list_text({}, OutputFormat::Compact), "[]");
}

}  // namespace
}  // namespace sorn::cli::commands
