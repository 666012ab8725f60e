/*
 * Tests for the emoji helpers and one write path. They cover the palette union rules and the
 * choice of the own set among the revisions a relay returns, including signature and filter
 * checks. They also cover parsing and merging of import documents, and a set command whose write
 * the relay reports as superseded. The helpers are checked directly on JSON text, while the write
 * test uses a ClientFixture whose scripted transport answers the query and events POSTs in the
 * order they are queued.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/emoji/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"
#include "nostr/event.h"

namespace sorn::cli::commands::emoji {
namespace {

// Parses JSON text, recording a test failure on bad input and returning a default Value so the
// test can keep going.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Renders a CustomEmoji list through set_document so expected values can be compared as whole
// documents.
std::string doc(const std::vector<sdk::CustomEmoji>& list) {
  std::vector<EmojiEntry> entries;
  for (const auto& e : list) entries.push_back({e.shortcode, e.url});
  return set_document(entries);
}

TEST(EmojiPalette, UnionNewestThenSmallerUrl) {
  const auto events = parse(R"([
    {"created_at":10,"tags":[["emoji","wave","https://b"],["emoji","Wave","https://W"]]},
    {"created_at":20,"tags":[["emoji","wave","https://z"],["emoji","x","https://x",7],["emoji",1,"u"],["emoji","y"]]},
    {"created_at":20,"tags":[["emoji","wave","https://a"]]},
    {"created_at":"30","tags":[["emoji","x","https://late"]]},
    {"created_at":-5,"tags":[["emoji","neg","https://n"]]},
    "junk", {"tags":{}}
  ])");
  EXPECT_EQ(set_document(union_custom_emoji(ReplyEvents::read(json::dump(events)).value())),
            R"({"emojis":[{"shortcode":"Wave","url":"https://W"},{"shortcode":"neg","url":"https://n"},)"
            R"({"shortcode":"wave","url":"https://a"},{"shortcode":"x","url":"https://x"}]})");
}

// Whatever order the relay returns revisions in, the newest own set is the one edited; only our own signed
// set of the right kind and d tag counts.
TEST(EmojiOwnSet, NewestOwnRevision) {
  auto key_of = [](const char* hex) { return *nostr::SecretKey::parse(hex); };
  const nostr::SecretKey mine = key_of("b2c240f99c7b58414efdb006f7e07dccbafb1f7299d7769347d9cb49497b3ef9");
  const nostr::SecretKey theirs = key_of("0000000000000000000000000000000000000000000000000000000000000003");
  const std::string me = mine.public_key().hex();
  // Signs a set event with one emoji tag; by default it uses our key, kind 30030 and the "d" tag
  // own_set_of filters on.
  auto set = [&](int at, const char* code, const nostr::SecretKey* key = nullptr, std::uint16_t kind = 30030,
                 const char* d = "sorn:custom-emoji") {
    return nostr::sign_event(key ? *key : mine, at, kind, {{"d", d}, {"emoji", code, "https://u"}}, "");
  };
  auto text = [](const nostr::Event& e) { return json::dump(nostr::to_json(e)); };
  const nostr::Event tie_a = set(5, "tie-a"), tie_b = set(5, "tie-b");
  // altered has a tag changed after signing, so its id and signature no longer match its content.
  nostr::Event altered = set(9, "altered");
  altered.tags[1][1] = "planted";
  // resigned is recomputed under our public key and id but still carries the other key's
  // signature.
  nostr::Event resigned = set(9, "resigned", &theirs);
  resigned.pubkey = me;
  resigned.id = nostr::compute_id(resigned.pubkey, resigned.created_at, resigned.kind, resigned.tags, "");
  struct Case {
    std::string reply;
    const char* shortcode;  // nullptr: no set
    std::int64_t head;
  };
  // Revisions are picked by created_at whatever their order, and equal times go to the smaller id.
  // A newer event by another key, one of another kind or "d" tag, a tampered event and non-event
  // elements are all ignored, and an empty reply gives no set.
  const Case cases[] = {
      {"[" + text(set(1, "old")) + "," + text(set(5, "new")) + "]", "new", 5},
      {"[" + text(set(5, "new")) + "," + text(set(1, "old")) + "]", "new", 5},
      {"[" + text(tie_a) + "," + text(tie_b) + "]", tie_a.id < tie_b.id ? "tie-a" : "tie-b", 5},
      {"[" + text(set(9, "theirs", &theirs)) + "," + text(set(2, "mine")) + "]", "mine", 2},
      {"[" + text(set(9, "other-kind", nullptr, 30031)) + "," + text(set(9, "other-d", nullptr, 30030, "x")) +
           "]",
       nullptr, 0},
      // Altered under its id, or re-hashed in our name without our signature: not our set.
      {"[" + text(altered) + "," + text(set(2, "mine")) + "]", "mine", 2},
      {"[" + text(resigned) + "]", nullptr, 0},
      {R"(["x",{"kind":30030}])", nullptr, 0},
      {"[]", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto r = own_set_of(c.reply, me);
    ASSERT_TRUE(r) << c.reply;
    if (!c.shortcode) {
      EXPECT_TRUE(r->emojis.empty()) << c.reply;
      EXPECT_FALSE(r->head.has_value());
      continue;
    }
    ASSERT_EQ(r->emojis.size(), 1u) << c.reply;
    EXPECT_EQ(r->emojis[0].shortcode, c.shortcode);
    EXPECT_EQ(r->head, c.head);
  }
  // Neither non-JSON text nor a JSON object is an event list, so both are parse errors.
  EXPECT_EQ(own_set_of("nope", me).error().message.rfind("failed to parse own emoji set: ", 0), 0u);
  EXPECT_EQ(own_set_of("{}", me).error().message.rfind("failed to parse own emoji set: ", 0), 0u);
}

TEST(EmojiImport, DocumentCases) {
  struct Case {
    const char* text;
    const char* result;  // the document of the entries, or the error message
    bool ok;
  };
  const Case cases[] = {
      {R"({"emojis":[]})", R"({"emojis":[]})", true},
      {R"({"x":1,"emojis":[{"shortcode":" :A: ","url":"u","y":2},{"shortcode":"a","url":"v"},{"shortcode":"b","url":""}]})",
       R"({"emojis":[{"shortcode":"a","url":"u"},{"shortcode":"b","url":""}]})", true},
      {"[]", "input must be a JSON object with an \"emojis\" array", false},
      {R"({"emojis":{}})", "input must be a JSON object with an \"emojis\" array", false},
      {R"({"emojis":["x"]})", "emojis[0]: missing \"shortcode\" field", false},
      {R"({"emojis":[{"shortcode":"a","url":"u"},{"shortcode":"b","url":5}]})",
       "emojis[1]: missing \"url\" field", false},
      {R"({"emojis":[{"shortcode":"a-b_c!","url":"u"}]})",
       "emojis[0]: invalid shortcode: invalid input: emoji shortcode may only contain ASCII letters, digits, "
       "hyphens, and underscores",
       false},
  };
  for (const auto& c : cases) {
    auto r = parse_import(c.text);
    if (c.ok) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(doc(*r), c.result);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().kind, CliError::Kind::Usage);
      EXPECT_EQ(r.error().message, c.result);
    }
  }
  EXPECT_EQ(parse_import("{").error().message.rfind("invalid JSON: ", 0), 0u);
}

TEST(EmojiImport, MergeComparesNormalisedShortcodes) {
  // Stored "Party" compares as "party", so the imported "party" is skipped and the stored entry
  // stays as written; "bad code" does not normalise and is compared as is; "new" is appended last.
  const std::vector<sdk::CustomEmoji> stored = {{"Party", "https://P"}, {"bad code", "https://x"}};
  const std::vector<sdk::CustomEmoji> imported = {{"party", "https://p"}, {"new", "https://n"}};
  EXPECT_EQ(
      doc(merge_import(stored, imported)),
      R"({"emojis":[{"shortcode":"Party","url":"https://P"},{"shortcode":"bad code","url":"https://x"},)"
      R"({"shortcode":"new","url":"https://n"}]})");
  EXPECT_EQ(comparable_shortcode(":PARTY:"), "party");
  EXPECT_EQ(comparable_shortcode("bad code"), "bad code");
}

TEST(EmojiWrites, SupersededWriteIsAConflict) {
  // The scripted replies are used in order: the first query finds no stored set, then the submit
  // is answered as a duplicate.
  const std::string me_reply = "[]";
  client::testing::ClientFixture f;
  f.http->on("POST", "http://relay.test/query", client::testing::status(200, me_reply));
  f.http->on("POST", "http://relay.test/events",
             client::testing::status(
                 200, R"({"accepted":true,"message":"duplicate: have a newer event"})"));
  // Asked for our event by its id, the relay holds none: a newer revision won.
  f.http->on("POST", "http://relay.test/query", client::testing::status(200, "[]"));
  auto client = f.make();
  CapturedOutput output;
  // cmd_set must end with a Conflict error and print nothing to standard output.
  auto r = cmd_set(client, SetArgs{"wave", "https://w"});
  EXPECT_EQ(output.take_stdout(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CliError::Kind::Conflict);
}

}  // namespace
}  // namespace sorn::cli::commands::emoji
