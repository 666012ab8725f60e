/*
 * Checks the mention pipeline used when sending messages, along with the markdown produced for
 * uploaded files. The pipeline normalizes --mention values and reads member pubkeys from a
 * member-list event's p tags. It then indexes members' kind-0 profiles by label, resolves @names
 * against that index, merges mention lists under a 50-key cap and reports mentions that are not
 * members. Small helpers build reproducible secret keys from integers and minimal profile objects,
 * so every expectation can be traced to its inputs. One test drives resolve_content_mentions
 * against scripted relay replies and inspects the exact query bodies it sends.
 */
#include "cli/commands/messages/mentions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/messages/send.h"
#include "client/scripted_transport.h"
#include "nostr/event.h"
#include "nostr/keys.h"
#include "nostr/nip19.h"
#include "util/hex.h"

namespace sorn::cli::commands::messages {
namespace {

// Puts i big-endian into the last two bytes and sets the first byte to 1, so each i from 0 to
// 65535 gives distinct bytes. For example, i = 2401 gives b[30] = 9 and b[31] = 97. The
// dereference assumes from_bytes accepts every such array.
nostr::SecretKey secret(int i) {
  std::array<std::uint8_t, 32> b{};
  b[30] = static_cast<std::uint8_t>(i >> 8);
  b[31] = static_cast<std::uint8_t>(i & 0xff);
  b[0] = 1;
  return *nostr::SecretKey::from_bytes(b);
}

// Lowercase hex public key of secret(i), so tests can refer to members by number and compare them
// with exact strings.
std::string key(int i) { return secret(i).public_key().hex(); }

// Casts through unsigned char because std::toupper is undefined for negative char values. Used to
// check that hex keys, ids and channel UUIDs are accepted in upper case.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// On bad JSON it records a failure but still returns a null Value, so the calling test keeps
// running instead of aborting.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Builds only the event fields profile indexing reads; defaults are kind 0, created_at 10 and id
// "00". Content stays a raw string so a test can supply text that is not JSON.
json::Value profile(const std::string& pubkey, std::string_view content, std::int64_t created_at = 10,
                    std::string id = "00", int kind = 0) {
  json::Value ev = json::Value::object();
  ev.set("id", id);
  ev.set("pubkey", pubkey);
  ev.set("kind", kind);
  ev.set("created_at", created_at);
  ev.set("content", std::string(content));
  return ev;
}

// A valid list is trimmed, lower-cased, accepts nostr:npub forms and drops repeats while keeping
// first positions: four inputs naming a, b, b, a give {a, b}. An invalid list reports only its
// first bad value ("bogus", not "also bad"), and the reported value keeps its surrounding spaces.
TEST(MessagesMentions, ExplicitValues) {
  const std::string a = key(1), b = key(2);
  std::array<std::uint8_t, 32> braw{};
  hex::decode_into(b, braw);
  const std::string npub_b = nip19::encode_npub(braw);
  struct Case {
    std::vector<std::string> values;
    std::vector<std::string> keys;
    std::string error;  // empty: accepted
  };
  // Keys 1 to 50 go to fifty and key 51 to fifty_one; putting fifty in front then makes fifty_one
  // 51 distinct values, one more than the cap.
  std::vector<std::string> fifty, fifty_one;
  for (int i = 1; i <= 51; ++i) (i <= 50 ? fifty : fifty_one).push_back(key(i));
  fifty_one.insert(fifty_one.begin(), fifty.begin(), fifty.end());
  // Sixty-four hex digits with the right length are still rejected, as the expected error for this
  // case shows.
  const std::string not_on_curve(64, 'f');
  const Case cases[] = {
      {{upper(a), " " + npub_b + "\n", "nostr:" + npub_b, a}, {a, b}, ""},
      {{a, "bogus", "also bad"}, {}, "invalid --mention pubkey: bogus"},
      {{" x "}, {}, "invalid --mention pubkey:  x "},
      {{not_on_curve},
       {},
       "invalid --mention pubkey: ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
      {{"nostr:" + a}, {}, "invalid --mention pubkey: nostr:" + a},  // nostr: takes an npub, not hex
      {fifty, fifty, ""},
      {fifty_one, {}, "too many --mention values (max 50)"},
  };
  // Every failing case must be a Usage error with the exact message, and every passing case must
  // return exactly the expected keys in order.
  for (const auto& c : cases) {
    auto r = normalize_explicit_mentions(c.values);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, CliError::Kind::Usage);
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.keys);
    }
  }
}

// Only p tags whose second element is a 64-digit hex string count. Upper case is lowered and
// repeats are kept, so a appears twice. The bare ["p"], the numeric value, the e tag, the
// non-array "x", the all-f value and the 63-character value are all skipped. A tags object or a
// top-level array yields an empty list.
TEST(MessagesMentions, MemberListTags) {
  const std::string a = key(1), b = key(2);
  const auto ev = parse(R"({"tags":[["p",")" + upper(a) + R"(","","member"],["p",")" + b + R"("],["p",")" +
                        a + R"("],["p"],["p",5],["e",")" + b + R"("],"x",["p",")" + std::string(64, 'f') +
                        R"("],["p",")" + a.substr(1) + R"("]]})");
  EXPECT_EQ(parse_member_pubkeys(ev), (std::vector<std::string>{a, b, a}));
  EXPECT_TRUE(parse_member_pubkeys(parse(R"({"tags":{}})")).empty());
  EXPECT_TRUE(parse_member_pubkeys(parse("[]")).empty());
}

// The index holds only members' kind-0 profiles and takes each member's newest revision: c's
// time-9 "CY" beats time-5 "Cy", and a's older non-JSON revision is ignored. A present but empty
// display_name leaves b unlabelled instead of falling back to name. The outsider's identical "Ann
// Lee" does not join a under that label, and the profile under the upper-case form of b's key adds
// no label. by_label keys are lower case, while known keeps the original spelling.
TEST(MessagesMentions, ProfileIndex) {
  const std::string a = key(1), b = key(2), c = key(3), outsider = key(4);
  const std::unordered_set<std::string> members{a, b, c};
  std::vector<json::Value> events = {
      profile(a, R"({"display_name":"Ann Lee","name":"ann"})"),
      profile(b, R"({"display_name":"","name":"bob"})"),  // a present display_name decides
      profile(c, R"({"name":"Cy"})", 5, "aa"),
      profile(c, R"({"name":"CY"})", 9, "bb"),  // newest revision wins
      profile(outsider, R"({"name":"Ann Lee"})"),
      profile(a, "not json", 1),  // older, ignored
      profile(upper(b), R"({"name":"loud"})", 99),
      profile(c, R"({"name":"other kind"})", 99, "cc", 1),
  };
  const auto index = index_member_profiles(events, members);
  EXPECT_EQ(index.known, (std::vector<std::string>{"Ann Lee", "CY"}));
  ASSERT_EQ(index.by_label.size(), 2u);
  EXPECT_EQ(index.by_label.at("ann lee"), std::vector<std::string>{a});
  EXPECT_EQ(index.by_label.at("cy"), std::vector<std::string>{c});

  // Equal times: the smallest id decides, whatever the reply order.
  for (bool flip : {false, true}) {
    // Both revisions have created_at 7, so id "01" wins over "02" in both orders, giving "second".
    std::vector<json::Value> tie = {profile(a, R"({"name":"first"})", 7, "02"),
                                    profile(a, R"({"name":"second"})", 7, "01")};
    if (flip) std::swap(tie[0], tie[1]);
    EXPECT_EQ(index_member_profiles(tie, members).known, std::vector<std::string>{"second"});
  }
}

// A profile's content is read as JSON.parse reads it: an unpaired surrogate in a member the name does not
// come from, a number beyond a double, or a repeated key whose last copy is the name, never hide the name.
TEST(MessagesMentions, ProfileContentAsJsonParseReadsIt) {
  // The all-a, all-b and all-c keys only need to be members here. a keeps "Ann" although another
  // member holds an unpaired surrogate, and b's repeated key resolves to the last copy, "Bea",
  // despite 1e400. c's content is refused outright, so it adds no label, and the lower-case query
  // "bea" still finds b.
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  const std::unordered_set<std::string> members{a, b, c};
  const std::vector<json::Value> events = {
      profile(a, "{\"about\":\"\\ud83d\",\"name\":\"Ann\"}"),
      profile(b, "{\"name\":\"old\",\"n\":1e400,\"name\":\"Bea\"}"),
      profile(c, "{\"name\":\"\\\xED\xA0\x80\"}"),  // a surrogate after a backslash: JSON.parse refuses it
  };
  const auto index = index_member_profiles(events, members);
  EXPECT_EQ(index.known, (std::vector<std::string>{"Ann", "Bea"}));
  const auto matches = match_profiles_by_name(events, "bea");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].pubkey, b);
}

// In strict mode the first unknown or ambiguous name fails the whole call; a label mapped to an
// empty list counts as unknown. Repeated names repeat their key ("ann", "ann" gives A, A). In
// lenient mode, unknown, empty and ambiguous names are dropped and only A is left. An empty index
// fails strict mode and passes lenient mode.
TEST(MessagesMentions, NamesToKeys) {
  NameIndex index;
  index.by_label["ann"] = {"A"};
  index.by_label["sam"] = {"S1", "S2"};
  index.by_label["empty"] = {};
  struct Case {
    std::vector<std::string> names;
    bool allow;
    std::vector<std::string> keys;
    const char* error;
  };
  const Case cases[] = {
      {{}, false, {}, nullptr},
      {{"ann", "ann"}, false, {"A", "A"}, nullptr},
      {{"ann", "zed"},
       false,
       {},
       "mention '@zed' does not match a current channel member; retry with --mention <pubkey>"},
      {{"empty"},
       false,
       {},
       "mention '@empty' does not match a current channel member; retry with --mention <pubkey>"},
      {{"sam"}, false, {}, "mention '@sam' is ambiguous; candidates: S1, S2. Retry with --mention <pubkey>"},
      {{"zed", "sam", "ann", "empty"}, true, {"A"}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = resolve_names_to_pubkeys(c.names, index, c.allow);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.keys);
    }
  }
  EXPECT_FALSE(resolve_names_to_pubkeys({"x"}, NameIndex{}, false));
  EXPECT_TRUE(resolve_names_to_pubkeys({"x"}, NameIndex{}, true));
}

// The merge is an ordered union in first-seen order across the three lists: b and a from the
// first, c from the second, d from the third. The cap counts unique keys: 50 keys given three
// times pass, but those 50 plus "extra" make 51 and fail.
TEST(MessagesMentions, MergeAndMemberCheck) {
  std::vector<std::string> many;
  for (int i = 0; i < 50; ++i) many.push_back("k" + std::to_string(i));
  auto merged = merge_message_mentions({"b", "a"}, {"a", "c"}, {"c", "d", "b"});
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_TRUE(merge_message_mentions(many, many, many));
  auto over = merge_message_mentions(many, {}, {"extra"});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "too many unique message mentions (max 50)");

  // Both keys and key_set are filled by hand because the member check reads key_set.
  // missing_members keeps input order. The error text is JSON, with the channel argument copied
  // verbatim into the add-member command.
  Members m;
  m.keys = {"a", "c"};
  m.key_set = {"a", "c"};
  EXPECT_EQ(missing_members({"b", "a", "d"}, m), (std::vector<std::string>{"b", "d"}));
  const auto e = missing_members_error("{X}", {"b", "d"});
  EXPECT_EQ(e.kind, CliError::Kind::Usage);
  EXPECT_EQ(
      e.message,
      R"({"add_member_command":"sorn channels add-member --channel {X} --pubkey <pubkey> --role <member|bot>",)"
      R"("message":"mentioned pubkeys are not channel members; add them explicitly before retrying",)"
      R"("missing_member_pubkeys":["b","d"]})");
}

// Matching is case-insensitive and exact, so "Bob" and the empty profile do not match "bO". Each
// pubkey gives at most one match, labelled by its newest revision: a's time-5 "Bo" over its time-4
// "BO", and b's time-8 revision, whose empty display_name falls back to name "BO". key(5) matches
// through display_name because its name is a number. want is sorted because the results come
// ordered by pubkey.
TEST(MessagesMentions, SearchNameMatchesOnePersonOnce) {
  const std::string a = key(1), b = key(2);
  std::vector<json::Value> events = {
      profile(b, R"({"name":"bo"})", 3, "01"),
      profile(a, R"({"display_name":"Bo"})", 5, "02"),
      profile(a, R"({"display_name":"BO"})", 4, "03"),
      profile(b, R"({"display_name":"","name":"BO"})", 8, "04"),
      profile(key(3), R"({"display_name":"Bob"})"),
      profile(key(4), "{}"),
      profile(key(5), R"({"name":7,"display_name":"bo"})"),
  };
  const auto matches = match_profiles_by_name(events, "bO");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : matches) got.emplace_back(m.pubkey, m.label);
  std::vector<std::pair<std::string, std::string>> want = {{a, "Bo"}, {b, "BO"}, {key(5), "bo"}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(MessagesMentions, ProfilesAreAskedForInBatchesOfAThousand) {
  const std::string ch = "6fa459ea-ee8a-3ca4-894e-db77e160355e";
  // The channel is given in lower case here, while the call below passes it upper-cased.
  nostr::Tags tags{{"d", ch}};
  std::vector<std::string> keys;
  for (int i = 1; i <= 2500; ++i) {
    keys.push_back(key(i));
    tags.push_back({"p", keys.back()});
    // The repeat raises members.keys to 2501, but key(1) is still queried only once.
    if (i == 7) tags.push_back({"p", keys.front()});  // listed twice, asked for once
  }
  // The member list is signed by a key outside the 2500 members.
  const nostr::Event list = nostr::sign_event(secret(9999), 1, 39002, std::move(tags), "");
  // A profile altered under its id claims the name too: it must not make the mention ambiguous.
  nostr::Event made_up = nostr::sign_event(secret(11), 20, 0, {}, R"({"name":"Ann"})");
  // Changing content after signing leaves the id and signature from the "Ann" profile. Key 11 lies
  // in the first batch, so this altered event reaches the resolver.
  made_up.content = R"({"name":"Zed"})";
  // Key 2401 is keys[2400], which falls in the third batch.
  const nostr::Event zed = nostr::sign_event(secret(2401), 10, 0, {}, R"({"name":"Zed"})");
  client::testing::ClientFixture f;
  // The list reply is registered first, then one reply per profile batch, in request order.
  f.http->on("POST", "http://relay.test/query",
             client::testing::status(200, "[" + json::dump(nostr::to_json(list)) + "]"));
  for (int i = 0; i < 3; ++i) {
    const std::string reply = i == 0   ? "[" + json::dump(nostr::to_json(made_up)) + "]"
                              : i == 2 ? "[" + json::dump(nostr::to_json(zed)) + "]"
                                       : "[]";
    f.http->on("POST", "http://relay.test/query", client::testing::status(200, reply));
  }
  auto client = f.make();
  // Text with "@zed" triggers the member-list query and then the profile lookups.
  auto r = resolve_content_mentions(client, upper(ch), "hi @zed", false);
  ASSERT_TRUE(r) << r.error().message;
  // Only the genuinely signed "Zed" resolves, so the altered copy neither adds a candidate nor
  // makes the name ambiguous.
  EXPECT_EQ(r->resolved, std::vector<std::string>{keys[2400]});
  EXPECT_EQ(r->members.keys.size(), 2501u);
  ASSERT_EQ(f.http->requests.size(), 4u);
  // The first query asks for the newest kind-39002 list whose d tag is the channel, lower-cased
  // although the caller passed it in upper case.
  EXPECT_EQ(*f.http->requests[0].body, R"([{"#d":[")" + ch + R"("],"kinds":[39002],"limit":1}])");
  std::vector<std::string> asked;
  for (int i = 1; i <= 3; ++i) {
    auto filters = parse(*f.http->requests[i].body);
    const auto& filter = filters.as_array().at(0);
    const auto& authors = filter.find("authors")->as_array();
    EXPECT_EQ(filter.find("limit")->as_uint(), authors.size());
    // The 2500 distinct authors go out as 1000, 1000 and 500, each with limit equal to its batch
    // size, and in member-list order, which the comparison with keys below confirms.
    EXPECT_EQ(authors.size(), i < 3 ? 1000u : 500u);
    for (const auto& a : authors) asked.push_back(a.as_string());
  }
  EXPECT_EQ(asked, keys);
}

// Text with no '@', and false as the last argument, must finish without any HTTP request and with
// an empty member list.
TEST(MessagesMentions, NoQueryWithoutAtOrExplicitIdentity) {
  client::testing::ClientFixture f;
  auto client = f.make();
  auto r = resolve_content_mentions(client, "x", "no names here", false);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->members.keys.empty());
  EXPECT_TRUE(f.http->requests.empty());
}

// Types beginning with image/ or video/ embed as ![image] or ![video] unless the disposition is
// "attachment". The prefix test is case-sensitive, so "Image/png" becomes a plain link. An inline
// video ignores its filename. Other links use the filename, with backslashes and square brackets
// escaped, or "file" when there is none.
TEST(MessagesSend, AttachmentMarkdown) {
  struct Case {
    const char* type;
    std::optional<std::string> disposition;
    std::optional<std::string> filename;
    const char* markdown;
  };
  const Case cases[] = {
      {"image/png", std::nullopt, std::nullopt, "![image](U)"},
      {"video/mp4", std::nullopt, "v.mp4", "![video](U)"},
      {"Image/png", std::nullopt, std::nullopt, "[file](U)"},
      {"image/png", "attachment", "a.png", "[a.png](U)"},
      {"application/pdf", "inline", "a\\b[c]].pdf", "[a\\\\b\\[c\\]\\].pdf](U)"},
      {"application/pdf", std::nullopt, std::nullopt, "[file](U)"},
  };
  for (const auto& c : cases) {
    client::BlobDescriptor d;
    d.url = "U";
    d.type = c.type;
    d.disposition = c.disposition;
    d.filename = c.filename;
    EXPECT_EQ(uploaded_file_markdown(d), c.markdown) << c.type;
  }
}

}  // namespace
}  // namespace sorn::cli::commands::messages
