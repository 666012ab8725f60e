#include <gtest/gtest.h>

#include <string>

#include "cli/commands/reactions/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"

namespace sorn::cli::commands::reactions {
namespace {

constexpr const char* kTarget = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
constexpr const char* kTargetUpper = "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F90";

TEST(ReactionsGet, Grouping) {
  struct Case {
    const char* reply;
    const char* out;
  };
  const Case cases[] = {
      {"not json", R"({"reactions":[]})"},
      {"{}", R"({"reactions":[]})"},
      {R"([{"content":"👍","pubkey":"a"},{"content":"👍","pubkey":"b"},{"content":"👍","pubkey":"a"}])",
       R"({"reactions":[{"count":3,"emoji":"👍","pubkeys":["a","b","a"]}]})"},
      // Empty, missing and "+" content are one like; a non-object adds an empty key to it.
      {R"([{"content":"","pubkey":"a"},{"content":"+","pubkey":"b"},{"pubkey":"c"},7,{"content":5}])",
       R"({"reactions":[{"count":5,"emoji":"+","pubkeys":["a","b","c","",""]}]})"},
      // Byte order: "+" < ":" < "A" < bytes of 0x80 and up.
      {R"([{"content":"🎉","pubkey":"a"},{"content":"A","pubkey":"b"},{"content":":party:","pubkey":"c","tags":[["emoji","party","https://x"]]},{"content":"+","pubkey":"d"},{"content":"AB","pubkey":"e"}])",
       R"({"reactions":[{"count":1,"emoji":"+","pubkeys":["d"]},{"count":1,"emoji":":party:","pubkeys":["c"]},{"count":1,"emoji":"A","pubkeys":["b"]},{"count":1,"emoji":"AB","pubkeys":["e"]},{"count":1,"emoji":"🎉","pubkeys":["a"]}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(grouped_output(c.reply), c.out) << c.reply;
}

TEST(ReactionsRemove, FindOwn) {
  const std::string me(64, 'b');
  const std::string other(64, 'c');
  const std::string id1(64, '1'), id2(64, '2'), id3(64, '3');
  auto ev = [](const std::string& id, const std::string& pubkey, const char* content, int kind = 7) {
    return R"({"id":")" + id + R"(","pubkey":")" + pubkey + R"(","kind":)" + std::to_string(kind) +
           R"(,"content":)" + content + "}";
  };
  struct Case {
    std::string reply;
    const char* emoji;
    std::string found;
  };
  const Case cases[] = {
      // The first of the user's own in the relay's order.
      {"[" + ev(id1, me, "\"x\"") + "," + ev(id2, me, "\"👍\"") + "," + ev(id3, me, "\"👍\"") + "]", "👍", id2},
      // Someone else's reaction, or another kind, is never the one deleted.
      {"[" + ev(id1, other, "\"👍\"") + "," + ev(id2, me, "\"👍\"", 5) + "," + ev(id3, me, "\"👍\"") + "]", "👍",
       id3},
      // Byte-equal content only: no trimming, no shortcode normalisation, "" is not "+".
      {"[" + ev(id1, me, "\":party:\"") + "]", "party", ""},
      {"[" + ev(id1, me, "\":party:\"") + "]", ":party:", id1},
      {"[" + ev(id1, me, "\"\"") + "]", "+", ""},
      {"[" + ev(id1, me, "\" x\"") + "]", "x", ""},
      {R"([{"pubkey":")" + me + R"(","kind":7,"content":"x"}])", "x", ""},
  };
  for (const auto& c : cases) {
    auto r = find_own_reaction(c.reply, me, c.emoji);
    ASSERT_TRUE(r) << c.reply;
    EXPECT_EQ(*r, c.found) << c.reply;
  }
  EXPECT_EQ(find_own_reaction("nope", me, "x").error().message.rfind("failed to parse reactions query: ", 0),
            0u);
  EXPECT_EQ(find_own_reaction("{}", me, "x").error().message, "reactions query response is not an array");
}

// An upper-case --event is sent in the canonical lower-case form; the error quotes it as typed.
TEST(ReactionsRemove, CanonicalTargetAndMessage) {
  client::testing::ClientFixture f;
  f.http->on("POST", "http://relay.test/query", client::testing::status(200, "[]"));
  f.http->on("POST", "http://relay.test/query", client::testing::status(200, "[]"));
  auto client = f.make();
  auto r = cmd_remove_reaction(client, {kTargetUpper, "👍"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            std::string("no reaction with emoji '👍' found for your pubkey on event ") + kTargetUpper);
  EXPECT_EQ(*f.http->requests[0].body, std::string(R"([{"#e":[")") + kTarget + R"("],"authors":[")" +
                                           client.public_key_hex() + R"("],"kinds":[7]}])");
  {
    CapturedOutput output;
    ASSERT_TRUE(cmd_get_reactions(client, {kTargetUpper}));
    EXPECT_EQ(output.take_stdout(), "{\"reactions\":[]}\n");
  }
  EXPECT_EQ(*f.http->requests[1].body, std::string(R"([{"#e":[")") + kTarget + R"("],"kinds":[7]}])");
}

TEST(ReactionsAdd, RefusedAndBuilderErrors) {
  client::testing::ClientFixture f;
  f.http->on("POST", "http://relay.test/events",
             client::testing::status(200, R"({"event_id":"e","accepted":false,"message":"blocked: muted"})"));
  auto client = f.make();
  CapturedOutput output;
  auto refused = cmd_add_reaction(client, {kTarget, "👍", std::nullopt});
  EXPECT_EQ(output.take_stdout(), "");
  EXPECT_EQ(refused.error().message, "relay rejected event: blocked: muted");

  EXPECT_EQ(cmd_add_reaction(client, {kTarget, std::string(65, 'x'), std::nullopt})
                .error()
                .message.rfind("build_reaction failed: ", 0),
            0u);
  auto bad_url = cmd_add_reaction(client, {kTarget, "party", std::string("ftp://x")});
  EXPECT_EQ(bad_url.error().kind, CliError::Kind::Other);
  EXPECT_EQ(bad_url.error().message.rfind("build_custom_emoji_reaction failed: ", 0), 0u);
  EXPECT_EQ(cmd_add_reaction(client, {"xyz", "👍", std::nullopt}).error().message,
            "must be a 64-character hex string: xyz");
  EXPECT_EQ(f.http->requests.size(), 1u);
}

}  // namespace
}  // namespace sorn::cli::commands::reactions
