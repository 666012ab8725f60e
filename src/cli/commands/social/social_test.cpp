/*
 * Checks the social family's readers of the --contacts and --tags documents, its list-kind check
 * and the JSON of the notes filter. It also runs cmd_set_list against a scripted relay. The table
 * tests give each case its input and the part of the error it must produce. The two write tests
 * check what reaches standard output, the exit code, and the order and bodies of the query and
 * publish requests.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/social/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"
#include "nostr/event.h"

namespace sorn::cli::commands::social {
namespace {

TEST(SocialContacts, ParseCases) {
  const std::string k(64, 'A');
  struct Case {
    std::string text;
    const char* error;  // substring of the usage error; nullptr: parses
    // Only read for cases that parse; it is the number of contacts expected.
    std::size_t count = 0;
  };
  // The second case mixes both element forms in one array. It has an ignored extra key and null
  // optional fields, and still yields 3 contacts.
  const Case cases[] = {
      {"[]", nullptr, 0},
      {R"([{"pubkey":"x","relay_url":null,"petname":"p","extra":{"a":1}},["y",null,"q"],["z","r",null]])",
       nullptr, 3},
      {"not json", "invalid contacts JSON: "},
      {R"({"pubkey":"x"})", "invalid contacts JSON: invalid type: map, expected a sequence"},
      {R"([{"relay_url":"r"}])", "missing field `pubkey` (element 0)"},
      {R"([{"pubkey":"x","pubkey":"y"}])", "duplicate key"},
      {R"([{"pubkey":1}])", "expected a string for `pubkey`"},
      {R"([{"pubkey":"x","petname":5}])", "expected a string for `petname`"},
      {R"([["x","r"]])", "expected struct ContactEntry with 3 elements (element 0)"},
      {R"([{"pubkey":"x"},7])", "invalid type: number, expected struct ContactEntry (element 1)"},
  };
  // A failing case must be a Usage error whose message starts with the fixed prefix and contains
  // the case's own reason.
  for (const auto& c : cases) {
    auto r = parse_contacts_json(c.text);
    if (!c.error) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(r->size(), c.count);
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, CliError::Kind::Usage);
    // rfind at position 0 returns 0 only when the message begins with the prefix, so this is a
    // starts-with check.
    EXPECT_EQ(r.error().message.rfind("invalid contacts JSON: ", 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
  }
  // An object that omits petname leaves it unset, just as an explicit null does. An array element
  // keeps its relay_url string.
  auto r = parse_contacts_json(R"([{"pubkey":"x","relay_url":null},["y","r",null]])");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].pubkey, "x");
  EXPECT_FALSE((*r)[0].relay_url.has_value());
  EXPECT_FALSE((*r)[0].petname.has_value());
  EXPECT_EQ((*r)[1].relay_url, "r");
}

TEST(SocialTags, ParseCases) {
  struct Case {
    const char* text;
    const char* error;  // exact message or prefix; nullptr: parses
  };
  // Repeated tags and a one-element ["d"] tag are accepted; only a tag with no elements is refused
  // as empty.
  const Case cases[] = {
      {"[]", nullptr},
      {R"([["p","ABC"],["p","ABC"],["d"]])", nullptr},
      {"[[]]", "invalid tag []: Empty tag"},
      {"{", "invalid tags JSON: "},
      {R"([["p",1]])", "invalid tags JSON: invalid type: number, expected a string (element 0)"},
      {R"(["p"])", "invalid tags JSON: invalid type: string, expected a sequence (element 0)"},
  };
  for (const auto& c : cases) {
    auto r = parse_tags_json(c.text);
    if (!c.error) {
      EXPECT_TRUE(r) << c.text;
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    // Each expected text must be a prefix of the message, so the full messages above match exactly
    // and "invalid tags JSON: " matches any reason.
    EXPECT_EQ(r.error().message.rfind(c.error, 0), 0u) << r.error().message;
  }
  auto r = parse_tags_json(R"([["p","ABC"],["p","ABC"],["d"]])");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0][1], "ABC");
  EXPECT_TRUE(has_d_tag(*r));
  // The check is case-sensitive: a "D" tag does not count, and a tag holding only "p" is no d tag.
  EXPECT_FALSE(has_d_tag(sdk::Tags{{"D", "x"}, {"p"}}));
}

TEST(SocialLists, Kinds) {
  for (std::uint32_t k : {10000u, 10001u, 10002u, 10003u, 30000u, 30003u})
    EXPECT_TRUE(validate_social_list_kind(k));
  // Neighbours of the supported kinds are refused, and so is 65536, one past the range of the
  // uint16 kind in SetListArgs. The message lists all six supported kinds.
  for (std::uint32_t k : {0u, 10004u, 30001u, 65536u}) {
    auto r = validate_social_list_kind(k);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "unsupported social list kind " + std::to_string(k) +
                                     "; supported kinds: 10000, 10001, 10002, 10003, 30000, 30003");
  }
}

TEST(SocialNotes, FilterOrder) {
  // The keys come out in sorted order, a negative until is passed through unchanged, and before_id
  // appears only when given.
  EXPECT_EQ(json::dump(notes_filter("aa", 100, -5, std::string("bb"))),
            R"({"authors":["aa"],"before_id":"bb","kinds":[1],"limit":100,"until":-5})");
  // A zero limit is kept, and unset until and before_id leave their keys out entirely.
  EXPECT_EQ(json::dump(notes_filter("aa", 0, std::nullopt, std::nullopt)),
            R"({"authors":["aa"],"kinds":[1],"limit":0})");
}

// The query finds no stored list, and the relay answers the publish with accepted:false. Nothing
// may be printed, the relay's message becomes the error, and the exit code is 4.
TEST(SocialWrites, RefusedListPrintsNothing) {
  client::testing::ClientFixture fx;
  fx.http->on("POST", "http://relay.test/query", client::testing::status(200, "[]"));
  fx.http->on("POST", "http://relay.test/events",
              client::testing::status(
                  200, R"({"accepted":false,"message":"blocked: lists are closed"})"));
  auto client = fx.make();
  SetListArgs a;
  a.kind = 10000;
  a.tags = "[]";
  CapturedOutput output;
  auto r = cmd_set_list(client, a);
  EXPECT_EQ(output.take_stdout(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "relay rejected event: blocked: lists are closed");
  EXPECT_EQ(r.error().exit_code(), 4);
}

// A list replaces our stored one: it is dated after the newest stored version that is ours and signed,
// never after one the relay made up, and the query asks for exactly that address.
TEST(SocialWrites, ListIsDatedAfterOurStoredVersion) {
  client::testing::ClientFixture fx;
  auto client = fx.make();
  const auto& me = client.secret_key();
  // Dates 100 seconds ahead of the clock, so created_at can only reach ahead+1 if it is taken from
  // the stored event rather than from the current time.
  const std::int64_t ahead = nostr::unix_now() + 100;
  const nostr::Event stored = nostr::sign_event(me, ahead, 30000, {{"d", "friends"}}, "");
  nostr::Event planted = nostr::sign_event(me, ahead + 500, 30000, {{"d", "friends"}}, "");
  // Flipping one character of the signature makes this newer event invalid, so it must not set the
  // date even though it is 500 seconds newer.
  planted.sig[0] = planted.sig[0] == '0' ? '1' : '0';
  // Signed and newest, but under another d value, so it belongs to a different address and must be
  // ignored too.
  const nostr::Event other_d = nostr::sign_event(me, ahead + 900, 30000, {{"d", "foes"}}, "");
  const std::string reply = "[" + json::dump(nostr::to_json(planted)) + "," +
                            json::dump(nostr::to_json(other_d)) + "," + json::dump(nostr::to_json(stored)) +
                            "]";
  fx.http->on("POST", "http://relay.test/query", client::testing::status(200, reply));
  fx.http->on("POST", "http://relay.test/events",
              client::testing::status(200, R"({"accepted":true,"message":""})"));
  SetListArgs a;
  a.kind = 30000;
  a.tags = R"([["d","friends"],["p","x"]])";
  CapturedOutput output;  // the printed reply is not what this test checks
  auto r = cmd_set_list(client, a);
  ASSERT_TRUE(r) << r.error().message;
  // Exactly one query followed by one publish; requests[0] is the lookup and requests[1] the
  // event.
  ASSERT_EQ(fx.http->requests.size(), 2u);
  EXPECT_EQ(*fx.http->requests[0].body, R"([{"#d":["friends"],"authors":[")" + client.public_key_hex() +
                                            R"("],"kinds":[30000],"limit":1}])");
  auto sent = json::parse(*fx.http->requests[1].body);
  ASSERT_TRUE(sent);
  // ahead+1 is one second after the valid stored version. The forged event at ahead+500 and the
  // other address at ahead+900 were both passed over.
  EXPECT_EQ(sent->find("created_at")->as_int(), ahead + 1);
}

}  // namespace
}  // namespace sorn::cli::commands::social
