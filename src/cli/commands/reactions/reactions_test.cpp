/*
 * Runs the reactions helpers and handlers on built replies and on a scripted relay.
 * `grouped_output` is checked for how it merges like contents, orders groups by bytes and keeps
 * pubkeys in relay order. `find_own_reaction` is fed signed events, some forged or altered, and
 * must return only an own, verified kind 7 reaction to the target whose content matches byte for
 * byte. The handlers run through a client fixture, where each relay request body is checked along
 * with what is printed and the error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/reactions/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"
#include "nostr/event.h"

namespace sorn::cli::commands::reactions {
namespace {

// The lower-case form, which every filter sent to the relay must carry.
constexpr const char* kTarget = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
// The same id in upper case: accepted as `--event`, sent lower-cased, and quoted back as typed in
// messages.
constexpr const char* kTargetUpper = "A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F90";

// Each reply maps to one exact output string, so group order, counts and pubkey order are all
// checked at once.
TEST(ReactionsGet, Grouping) {
  struct Case {
    const char* reply;
    const char* out;
  };
  const Case cases[] = {
      {R"([{"content":"👍","pubkey":"a"},{"content":"👍","pubkey":"b"},{"content":"👍","pubkey":"a"}])",
       R"({"reactions":[{"count":3,"emoji":"👍","pubkeys":["a","b","a"]}]})"},
      // Empty, missing and "+" content are one like; a non-object adds an empty key to it.
      {R"([{"content":"","pubkey":"a"},{"content":"+","pubkey":"b"},{"pubkey":"c"},7,{"content":5}])",
       R"({"reactions":[{"count":5,"emoji":"+","pubkeys":["a","b","c","",""]}]})"},
      // Byte order: "+" < ":" < "A" < bytes of 0x80 and up.
      {R"([{"content":"🎉","pubkey":"a"},{"content":"A","pubkey":"b"},{"content":":party:","pubkey":"c","tags":[["emoji","party","https://x"]]},{"content":"+","pubkey":"d"},{"content":"AB","pubkey":"e"}])",
       R"({"reactions":[{"count":1,"emoji":"+","pubkeys":["d"]},{"count":1,"emoji":":party:","pubkeys":["c"]},{"count":1,"emoji":"A","pubkeys":["b"]},{"count":1,"emoji":"AB","pubkeys":["e"]},{"count":1,"emoji":"🎉","pubkeys":["a"]}]})"},
  };
  // Every reply here is a JSON array, so the result is dereferenced without checking for an error.
  for (const auto& c : cases) EXPECT_EQ(*grouped_output(c.reply), c.out) << c.reply;
}

TEST(ReactionsRemove, FindOwn) {
  const nostr::SecretKey mine = *nostr::SecretKey::parse(std::string(63, '0') + "5");
  const nostr::SecretKey theirs = *nostr::SecretKey::parse(std::string(63, '0') + "7");
  const std::string me = mine.public_key().hex();
  const std::string other_target(64, 'f');
  // Defaults give an own kind 7 reaction tagged with `kTarget`; the distinct `at` values keep ids
  // distinct among equal contents.
  auto ev = [&](const char* content, std::int64_t at, const nostr::SecretKey* key = nullptr,
                std::uint16_t kind = 7, const std::string& target = kTarget) {
    return nostr::sign_event(key ? *key : mine, at, kind, {{"e", target}}, content);
  };
  auto list = [](std::initializer_list<nostr::Event> events) {
    json::Array a;
    for (const auto& e : events) a.push_back(nostr::to_json(e));
    return json::dump(json::Value(std::move(a)));
  };
  const nostr::Event x = ev("x", 1), like1 = ev("👍", 2), like2 = ev("👍", 3), party = ev(":party:", 4),
                     empty = ev("", 5), spaced = ev(" x", 6);
  // The tag is changed after signing, so the id and signature no longer cover the event.
  nostr::Event altered = ev("x", 7);
  altered.tags[0][1] = other_target;
  // Signed with the other key, then given our pubkey and a recomputed id: the id holds but the
  // signature fails under our key.
  nostr::Event made_up = ev("👍", 8, &theirs);
  made_up.pubkey = me;
  made_up.id =
      nostr::compute_id(made_up.pubkey, made_up.created_at, made_up.kind, made_up.tags, made_up.content);
  struct Case {
    std::string reply;
    const char* emoji;
    std::string found;
  };
  const Case cases[] = {
      // The first of the user's own in the relay's order.
      {list({x, like1, like2}), "👍", like1.id},
      // Someone else's reaction, another kind, a reaction to another event, one made up in our name or
      // altered under its id: never the one deleted.
      {list({ev("👍", 9, &theirs), ev("👍", 9, nullptr, 5), ev("👍", 9, nullptr, 7, other_target), made_up,
             like2}),
       "👍", like2.id},
      {list({altered}), "x", ""},
      // Byte-equal content only: no trimming, no shortcode normalisation, "" is not "+".
      {list({party}), "party", ""},
      {list({party}), ":party:", party.id},
      {list({empty}), "+", ""},
      {list({spaced}), "x", ""},
      {R"([{"pubkey":")" + me + R"(","kind":7,"content":"x"},5])", "x", ""},
  };
  // Every case is a readable array, so each call must succeed, with "" when nothing qualifies.
  for (const auto& c : cases) {
    auto r = find_own_reaction(c.reply, kTarget, me, c.emoji);
    ASSERT_TRUE(r) << c.reply;
    EXPECT_EQ(*r, c.found) << c.reply;
  }
  // Text that is not JSON fails with the parse prefix and its reason.
  EXPECT_EQ(find_own_reaction("nope", kTarget, me, "x")
                .error()
                .message.rfind("failed to parse reactions query: ", 0),
            0u);
  // Valid JSON that is not an array gets the fixed message.
  EXPECT_EQ(find_own_reaction("{}", kTarget, me, "x").error().message,
            "reactions query response is not an array");
}

// An upper-case --event is sent in the canonical lower-case form; the error quotes it as typed.
TEST(ReactionsRemove, CanonicalTargetAndMessage) {
  client::testing::ClientFixture f;
  // One empty reply each for the two queries below: the one made by remove, then the one made by
  // get.
  f.http->on("POST", "http://relay.test/query", client::testing::status(200, "[]"));
  f.http->on("POST", "http://relay.test/query", client::testing::status(200, "[]"));
  auto client = f.make();
  // An empty reply means nothing is found, so remove ends in an error before building any
  // deletion.
  auto r = cmd_remove_reaction(client, {kTargetUpper, "👍"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            std::string("no reaction with emoji '👍' found for your pubkey on event ") + kTargetUpper);
  // Remove's filter names our own pubkey as the only author and carries the target lower-cased.
  EXPECT_EQ(*f.http->requests[0].body, std::string(R"([{"#e":[")") + kTarget + R"("],"authors":[")" +
                                           client.public_key_hex() + R"("],"kinds":[7]}])");
  {
    CapturedOutput output;
    // An empty reply still prints the object with an empty reactions array.
    ASSERT_TRUE(cmd_get_reactions(client, {kTargetUpper}));
    EXPECT_EQ(output.take_stdout(), "{\"reactions\":[]}\n");
  }
  // Get's filter has no authors, so every reaction on the message is asked for.
  EXPECT_EQ(*f.http->requests[1].body, std::string(R"([{"#e":[")") + kTarget + R"("],"kinds":[7]}])");
}

TEST(ReactionsAdd, RefusedAndBuilderErrors) {
  client::testing::ClientFixture f;
  // The relay answers the submission with a refusal, not an HTTP error.
  f.http->on("POST", "http://relay.test/events",
             client::testing::status(200, R"({"accepted":false,"message":"blocked: muted"})"));
  auto client = f.make();
  CapturedOutput output;
  auto refused = cmd_add_reaction(client, {kTarget, "👍", std::nullopt});
  // A refused event prints nothing.
  EXPECT_EQ(output.take_stdout(), "");
  EXPECT_EQ(refused.error().message, "relay rejected event: blocked: muted");

  // This emoji is one that `build_reaction` refuses, and its error keeps the builder's prefix.
  EXPECT_EQ(cmd_add_reaction(client, {kTarget, std::string(65, 'x'), std::nullopt})
                .error()
                .message.rfind("build_reaction failed: ", 0),
            0u);
  auto bad_url = cmd_add_reaction(client, {kTarget, "party", std::string("ftp://x")});
  EXPECT_EQ(bad_url.error().kind, CliError::Kind::Other);
  EXPECT_EQ(bad_url.error().message.rfind("build_custom_emoji_reaction failed: ", 0), 0u);
  // A malformed id fails validation before anything is built or sent.
  EXPECT_EQ(cmd_add_reaction(client, {"xyz", "👍", std::nullopt}).error().message,
            "must be a 64-character hex string: xyz");
  // Only the refused add reached the relay; every other call failed before submitting.
  EXPECT_EQ(f.http->requests.size(), 1u);
}

}  // namespace
}  // namespace sorn::cli::commands::reactions
