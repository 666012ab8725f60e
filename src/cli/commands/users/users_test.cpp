/*
 * Tests the `users` readers and handlers: the verification words and condition clauses of owner
 * attestations, the owner-scoped agent lookup, name search and pubkey rows, presence rows, profile
 * merging and public key parsing. Helpers sign real events with fixed secret keys, so ids and
 * signatures verify on every run. Tests then change fields after signing to build forged or
 * altered events. Row writers run through `rows_text`, which reads a reply into `ReplyEvents` and
 * gathers what a `json::Out` prints. Handler tests answer HTTP routes from a `ClientFixture` and
 * count its requests to show whether a write was sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/users/internal.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/scripted_transport.h"
#include "nostr/crypto.h"
#include "nostr/event.h"
#include "nostr/nip19.h"
#include "sdk/nip_oa.h"
#include "util/hex.h"

namespace sorn::cli::commands::users {
namespace {

// A failed parse records a test failure naming the text, but still returns an empty `Value`, so
// the test goes on to its own checks instead of stopping here.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// What a writer of rows prints for the events of a reply text.
template <class Write>
std::string rows_text(std::string_view reply, Write write) {
  // Every reply text passed here must read, because `.value()` is taken without a check.
  const ReplyEvents events = ReplyEvents::read(std::string(reply)).value();
  std::string text;
  // The sink appends each piece to `text`; the `flush` below is what sends the last pieces there
  // before `text` is returned.
  json::Out out([&](std::string_view piece) { text.append(piece); });
  write(out, events);
  out.flush();
  return text;
}

// The parse result is dereferenced unchecked, so each hex string given must be a valid secret key.
nostr::SecretKey key(const char* hex) { return *nostr::SecretKey::parse(hex); }

// The three keys differ only in their first hex digit. They are fixed so that public keys and
// signatures, and so every expected row, repeat on each run.
const nostr::SecretKey kOwner = key("1b2a96ee6c25a5a7b26174cb3cb140754695f59ef31f89ba0d247d5a9c55d1ae");
const nostr::SecretKey kOther = key("3b2381748ffc61f04b7a9802436bb87b95c713f9b250cb206dd06d8b7d714e37");
const nostr::SecretKey kAgent = key("2b2990fedc2a40647f9717d5a3c29302f8b3d1b162db2997c55ab1d534a48336");

std::string pub(const nostr::SecretKey& k) { return k.public_key().hex(); }

// ["auth", owner, conditions, sig] signed by `owner` for `agent_hex`.
nostr::Tag attestation(const nostr::SecretKey& owner, const std::string& agent_hex, const std::string& cond) {
  // The agent hex must be a valid public key, because `from_hex` is dereferenced.
  const auto agent = *nostr::PublicKey::from_hex(agent_hex);
  // The signature covers the SHA-256 of the preimage built from the agent key and the conditions.
  // A tag made for one agent therefore fails to verify when copied onto another agent's profile.
  const auto digest = crypto::sha256(sdk::build_preimage(agent, cond));
  const auto sig = nostr::schnorr_sign(owner, digest, {});
  return {"auth", pub(owner), cond, hex::encode(sig)};
}

// By default an event is kind 0 at `created_at` 1000 with content "{}". Its id and signature
// verify as signed, so tests that need an event that fails verification edit it afterwards.
json::Value profile_event(const nostr::SecretKey& signer, nostr::Tags tags, std::string content = "{}",
                          std::int64_t created_at = 1000, std::uint16_t kind = 0) {
  return nostr::to_json(nostr::sign_event(signer, created_at, kind, std::move(tags), std::move(content)));
}

TEST(UsersVerification, Words) {
  const std::string agent = pub(kAgent);
  const std::string owner = pub(kOwner);
  const auto good = attestation(kOwner, agent, "");
  struct Case {
    const char* name;
    json::Value profile;
    const char* word;
  };
  // A tag name match is case-sensitive ("AUTH" counts as no tag at all). Two copies of a valid tag
  // give `multiple_auth_tags`, not `verified`. A condition string the verifier cannot parse (a
  // trailing "&", "kind=00") gives `invalid_auth`, not `condition_mismatch`. `created_at`
  // comparisons are strict: at 1000, "<1000" fails and ">999" holds.
  const Case cases[] = {
      {"one valid tag", profile_event(kAgent, {good}), "verified"},
      {"same tag twice", profile_event(kAgent, {good, good}), "multiple_auth_tags"},
      {"AUTH is not auth", profile_event(kAgent, {{"AUTH", owner, "", good[3]}}), "missing_auth"},
      {"no tags", profile_event(kAgent, {}), "missing_auth"},
      {"label only", profile_event(kAgent, {{"auth"}}), "invalid_auth"},
      {"other owner", profile_event(kAgent, {attestation(kOther, agent, "")}), "owner_mismatch"},
      {"made for another agent", profile_event(kAgent, {attestation(kOwner, pub(kOther), "")}),
       "invalid_auth"},
      {"kind=0 holds", profile_event(kAgent, {attestation(kOwner, agent, "kind=0")}), "verified"},
      {"kind=1 fails", profile_event(kAgent, {attestation(kOwner, agent, "kind=1")}), "condition_mismatch"},
      {"created_at<T is strict", profile_event(kAgent, {attestation(kOwner, agent, "created_at<1000")}),
       "condition_mismatch"},
      {"created_at>T-1", profile_event(kAgent, {attestation(kOwner, agent, "created_at>999")}), "verified"},
      {"both", profile_event(kAgent, {attestation(kOwner, agent, "kind=0&created_at>1")}), "verified"},
      {"trailing & refused by the verifier", profile_event(kAgent, {attestation(kOwner, agent, "kind=0&")}),
       "invalid_auth"},
      {"leading zero refused by the verifier", profile_event(kAgent, {attestation(kOwner, agent, "kind=00")}),
       "invalid_auth"},
  };
  for (const auto& c : cases) EXPECT_EQ(owner_verification(c.profile, owner), c.word) << c.name;

  // With `created_at` removed after signing, the empty condition string still gives
  // `condition_mismatch` rather than `verified`.
  json::Value no_time = profile_event(kAgent, {good});
  erase_member(no_time, "created_at");
  EXPECT_EQ(owner_verification(no_time, owner), "condition_mismatch");
  json::Value bad_pk = profile_event(kAgent, {good});
  // A `pubkey` that is not a key gives its own word, `invalid_agent_pubkey`, ahead of any tag
  // check.
  set_member(bad_pk, "pubkey", "xyz");
  EXPECT_EQ(owner_verification(bad_pk, owner), "invalid_agent_pubkey");
}

TEST(UsersVerification, ConditionClauses) {
  const json::Value ev = parse(R"({"kind":0,"created_at":100})");
  struct Case {
    const char* conditions;
    bool holds;
  };
  // Empty clauses are skipped, so "" and "&&" both hold. "kind=+0" holds while "kind=-0" fails.
  // `created_at` takes only strict "<" and ">", never "=". An unknown clause name fails, and so
  // does a bound too large for 64 bits.
  const Case cases[] = {
      {"", true},
      {"&&", true},
      {"kind=0", true},
      {"kind=+0", true},
      {"kind=1", false},
      {"kind", false},
      {"kind=", false},
      {"kind=-0", false},
      {"created_at<101", true},
      {"created_at<100", false},
      {"created_at>99", true},
      {"created_at>100", false},
      {"created_at=100", false},
      {"other=1", false},
      {"created_at<18446744073709551616", false},
  };
  for (const auto& c : cases) {
    // The conditions go at index 2 of the tag, after the label and the owner.
    json::Value tag = parse(R"(["auth","o"])");
    tag.push(c.conditions);
    EXPECT_EQ(auth_conditions_apply(tag, ev), c.holds) << c.conditions;
  }
  // A negative `created_at` fails even with no clauses at all.
  EXPECT_FALSE(auth_conditions_apply(parse(R"(["auth","o",""])"), parse(R"({"kind":0,"created_at":-1})")));
  // Conditions that are not a string never hold.
  EXPECT_FALSE(auth_conditions_apply(parse(R"(["auth","o",5])"), ev));
}

TEST(UsersOwnerLookup, OnlyTheAgentsOwnSignedProfileCounts) {
  const std::string agent = pub(kAgent);
  const std::string owner = pub(kOwner);
  const auto good = attestation(kOwner, agent, "");
  const json::Value real = profile_event(kAgent, {good}, R"({"name":"scout"})", 1000);

  // A forged profile: the agent's key and a copied real attestation, but signed by someone else (so its id
  // and signature do not verify for the agent), and newer than nothing at all.
  json::Value forged = profile_event(kOther, {good}, R"({"name":"evil"})", 2000);
  // The pubkey is changed after `kOther` signed, so the id and signature no longer verify for the
  // agent, even though the tag is a real copy.
  set_member(forged, "pubkey", agent);
  // This one is signed by the agent and is the newest, but it is kind 1, so it is not a profile.
  json::Value wrong_kind = profile_event(kAgent, {good}, R"({"name":"k1"})", 3000, 1);
  const std::vector<AgentKey> agents{{agent, agent}};

  // Neither event counts. The agent still gets one row, with `missing_profile`, `owned_by_me`
  // false and no `owner_pubkey`.
  auto rows = owner_scoped_profiles({forged, wrong_kind}, agents, owner, owner);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(json::dump(rows[0]),
            R"({"owned_by_me":false,"pubkey":")" + agent + R"(","verification":"missing_profile"})");

  // The forged event is skipped and the real one is used. `owned_by_me` is true because the last
  // argument, the caller, is the owner. Members print in key order.
  rows = owner_scoped_profiles({forged, real}, agents, owner, owner);
  EXPECT_EQ(json::dump(rows[0]), R"({"name":"scout","owned_by_me":true,"owner_pubkey":")" + owner +
                                     R"(","pubkey":")" + agent + R"(","verification":"verified"})");

  // The newest of two signed profiles wins, whatever the relay's order.
  const json::Value newer = profile_event(kAgent, {good}, R"({"name":"scout2","verification":"x"})", 1500);
  // The caller here is `kOther`, so `owned_by_me` is false even though the row is verified. The
  // profile's own "verification" member is replaced by the computed word.
  rows = owner_scoped_profiles({real, newer}, agents, owner, pub(kOther));
  EXPECT_EQ(json::dump(rows[0]), R"({"name":"scout2","owned_by_me":false,"owner_pubkey":")" + owner +
                                     R"(","pubkey":")" + agent + R"(","verification":"verified"})");
}

TEST(UsersOwnerLookup, AgentKeysAreCanonical) {
  const std::string agent = pub(kAgent);
  const std::string owner = pub(kOwner);
  std::array<std::uint8_t, 32> bytes{};
  ASSERT_TRUE(hex::decode_into(agent, bytes));
  const std::string npub = nip19::encode_npub(bytes);
  // Each record is an owner agent record: kind 30177 by default, whose `d` tag names the agent and
  // whose content carries the name that is searched.
  auto record = [&](const std::string& d, const std::string& name, const nostr::SecretKey& author = kOwner,
                    std::uint16_t kind = 30177, std::int64_t at = 1000) {
    return profile_event(author, {{"d", d}}, R"({"name":")" + name + R"("})", at, kind);
  };
  std::string upper = agent;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Made up in the owner's name: the owner's key on another's record, re-hashed; and an owner's record
  // whose name was altered under its id.
  nostr::Event made_up = nostr::sign_event(kOther, 1000, 30177, {{"d", pub(kOther)}}, R"({"name":"scout"})");
  // The owner's key is put on another's record and the id recomputed. The id now matches the
  // content, but the signature is still `kOther`'s, so it does not verify for the owner.
  made_up.pubkey = owner;
  made_up.id =
      nostr::compute_id(made_up.pubkey, made_up.created_at, made_up.kind, made_up.tags, made_up.content);
  const json::Value forged = nostr::to_json(made_up);
  json::Value altered = record(pub(kOther), "ranger");
  // The content is replaced after signing, so the id no longer matches.
  set_member(altered, "content", R"({"name":"scout"})");
  // Only two keys survive. The uppercase hex and the npub name the same agent and give one entry,
  // and "not-a-key" (named SCOUT) is kept as written. Dropped: another author, "scouts", kind
  // 30178, an empty `d`, the forged and altered records, and the owner's own key, whose newest
  // record is named "lead".
  const std::vector<json::Value> records{
      record(upper, "Scout"),
      record(npub, "scout"),
      record("not-a-key", "SCOUT"),
      record(pub(kOther), "scout", kOther),  // another author
      record(pub(kOther), "scouts"),
      record(pub(kOther), "scout", kOwner, 30178),
      record("", "scout"),
      forged,
      altered,
      // A renamed agent: its older version still carries the name, the newest does not.
      record(pub(kOwner), "scout", kOwner, 30177, 1000),
      record(pub(kOwner), "lead", kOwner, 30177, 1001),
  };
  const ReplyEvents events =
      ReplyEvents::read(json::dump(json::Value(json::Array(records.begin(), records.end())))).value();
  std::vector<json::View> views;
  for (const json::View ev : events) views.push_back(ev);
  const auto agents = owned_agent_keys_from_events(views, owner, "scout");
  ASSERT_EQ(agents.size(), 2u);
  // The row key is the lowercase hex, not the uppercase or npub form it was written in.
  EXPECT_EQ(agents[0].row_key(), agent);
  EXPECT_EQ(agents[0].hex, agent);
  // A `d` that is not a key keeps its written form and has no hex.
  EXPECT_EQ(agents[1].written, "not-a-key");
  EXPECT_FALSE(agents[1].hex.has_value());

  // An agent without hex still gets a row: its pubkey as written and `invalid_agent_pubkey`.
  const auto rows =
      owner_scoped_profiles({profile_event(kAgent, {attestation(kOwner, agent, "")})}, agents, owner, owner);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].find("verification")->as_string(), "verified");
  EXPECT_EQ(json::dump(rows[1]),
            R"({"owned_by_me":false,"pubkey":"not-a-key","verification":"invalid_agent_pubkey"})");
}

TEST(UsersNameSearch, SelfClaimedVerificationIsDropped) {
  const char* events = R"([
    {"pubkey":"p1","content":"{\"display_name\":\"Alice\",\"verification\":\"verified\",\"owned_by_me\":true,\"owner_pubkey\":\"o\",\"pubkey\":\"fake\"}"},
    {"pubkey":"p2","content":"{\"display_name\":\"\",\"name\":\"xalicex\"}"},
    {"pubkey":"p3","content":"{\"display_name\":\"bob\"}"},
    {"pubkey":5,"content":"{\"name\":\"ALICE\"}"},
    {"pubkey":"p5","content":"not json"}
  ])";
  auto search = [&](std::string_view name, OutputFormat format) {
    return rows_text(
        events, [&](json::Out& out, const ReplyEvents& e) { write_name_search_rows(out, e, name, format); });
  };
  // Matching is a case-insensitive substring on `display_name` or, when that is empty, on `name`
  // (p2 matches through "xalicex"). The profile's own verification, ownership and pubkey members
  // are dropped, and `pubkey` comes from the event: a non-string one prints "". Content that is
  // not JSON gives no row.
  EXPECT_EQ(search("aLiCe", OutputFormat::Json),
            R"([{"display_name":"Alice","pubkey":"p1"},{"display_name":"","name":"xalicex","pubkey":"p2"},)"
            R"({"name":"ALICE","pubkey":""}])");
  // Compact rows keep only `display_name` and `pubkey`. A missing `display_name` is filled from
  // `name` ("ALICE"), but an empty one stays empty.
  EXPECT_EQ(search("aLiCe", OutputFormat::Compact),
            R"([{"display_name":"Alice","pubkey":"p1"},{"display_name":"","pubkey":"p2"},)"
            R"({"display_name":"ALICE","pubkey":""}])");
  // The query is not trimmed: leading spaces make "  alice" match nothing.
  EXPECT_EQ(search("  alice", OutputFormat::Json), "[]");
}

TEST(UsersLookup, PubkeyRowsAndCompactRows) {
  const char* events = R"([
    {"pubkey":"p1","content":"{\"name\":\"n\",\"name\":\"m\",\"b\":[{\"z\":1,\"a\":2}]}"},
    {"pubkey":"p2","content":"\"just a string\""},
    {"pubkey":"p3","content":"nope"},
    {"pubkey":"p4"},
    {"pubkey":"p5","content":"{\"name\":\"x\",\"verification\":\"verified\",\"owned_by_me\":true,\"owner_pubkey\":\"o\",\"pubkey\":\"fake\",\"zz\":null}"},
    "junk"
  ])";
  auto rows = [&](OutputFormat format) {
    return rows_text(events,
                     [&](json::Out& out, const ReplyEvents& e) { write_pubkey_rows(out, e, format); });
  };
  // A profile's own claim to be someone's verified agent is not shown: only the owner lookup computes it.
  EXPECT_EQ(
      rows(OutputFormat::Json),
      R"([{"b":[{"a":2,"z":1}],"name":"m","pubkey":"p1"},"just a string",{"name":"x","pubkey":"p5","zz":null}])");
  // The Json rows keep the last of duplicate members ("m"), sort nested keys and print string
  // content as the string itself. Content that is not JSON, missing content and a non-object event
  // give no row. In compact form a string row becomes `display_name` null and `pubkey` null.
  EXPECT_EQ(rows(OutputFormat::Compact),
            R"([{"display_name":"m","pubkey":"p1"},{"display_name":null,"pubkey":null},)"
            R"({"display_name":"x","pubkey":"p5"}])");
  // A `display_name` that is present but null stays null; it is not filled from `name`.
  EXPECT_EQ(json::dump(compact_row(parse(R"({"display_name":null,"name":"x"})"))),
            R"({"display_name":null,"pubkey":null})");
}

// A profile's content is read as JSON.parse reads it: an unpaired surrogate, escaped in the content or in
// the reply, is a character (written back as its escape), a number beyond a double is printed as sent, and
// content JSON.parse refuses is no row at all: a surrogate after a backslash is never read as the escape.
TEST(UsersLookup, ContentAsJsonParseReadsIt) {
  const char* events = R"([
    {"pubkey":"p1","content":"{\"about\":\"broken \\ud83d emoji\",\"name\":\"a\"}"},
    {"pubkey":"p2","content":"{\"about\":\"raw \ud83d here\",\"name\":\"b\"}"},
    {"pubkey":"p3","content":"{\"name\":\"\\\ud800\"}"},
    {"pubkey":"p4","content":"{\"name\":\"d\",\"n\":1e400}"}
  ])";
  // p1 escapes the surrogate inside the content, and p2 escapes it in the reply, so the content
  // holds the raw character. Both print the escape. p3 has a backslash followed by a raw
  // surrogate, which is no escape, so it gives no row. p4's 1e400 is printed as sent.
  EXPECT_EQ(
      rows_text(events,
                [](json::Out& out, const ReplyEvents& e) { write_pubkey_rows(out, e, OutputFormat::Json); }),
      R"([{"about":"broken \ud83d emoji","name":"a","pubkey":"p1"},{"about":"raw \ud83d here","name":"b","pubkey":"p2"},)"
      R"({"n":1e400,"name":"d","pubkey":"p4"}])");
  // The stored profile a write rebuilds, and the owner lookup's profiles, read the same way.
  const json::Value stored =
      json::parse_carried(R"({"content":"{\"about\":\"x \\ud83d\",\"about\":\"y \\ud83d\"}"})").value();
  // Of two "about" members, the last one is kept.
  EXPECT_EQ(json::dump(profile_content(stored).members), R"({"about":"y \ud83d"})");
  const json::Value refused = json::parse_carried(R"({"content":"{\"name\":\"\\\ud800\"}"})").value();
  // Refused content reads as an empty member set.
  EXPECT_EQ(json::dump(profile_content(refused).members), "{}");
}

TEST(UsersPresence, SubjectAndRow) {
  struct Case {
    const char* event;
    const char* row;
  };
  // A "p" tag with fewer than two entries or a non-string value is skipped, and then the event's
  // `pubkey` is the subject. Non-string content prints "". A missing or negative `created_at`, and
  // an event that is not an object, print 0.
  const Case cases[] = {
      {R"({"pubkey":"r","tags":[["p"],["p","k"]],"content":"online","created_at":5})",
       R"({"pubkey":"k","status":"online","updated_at":5})"},
      {R"({"pubkey":"r","tags":[["p",1],["e","x"]],"content":3})",
       R"({"pubkey":"r","status":"","updated_at":0})"},
      {R"({"tags":"x","created_at":-4})", R"({"pubkey":"","status":"","updated_at":0})"},
      {R"([1])", R"({"pubkey":"","status":"","updated_at":0})"},
  };
  for (const auto& c : cases) {
    const std::string text =
        rows_text("[" + std::string(c.event) + "]",
                  [](json::Out& out, const ReplyEvents& e) { write_presence_row(out, e[0]); });
    EXPECT_EQ(text, c.row) << c.event;
  }
}

TEST(UsersSetProfile, MergeKeepsStoredMembersInPlace) {
  const json::Value stored = parse(
      R"({"name":"alice","display_name":"Alice","website":"https://a.example","about":"old","lud16":"a@b"})");
  SetProfileArgs a;
  a.about = "new";
  a.avatar = "https://img";
  // Stored members keep their places and "about" is replaced where it stands. `avatar` is written
  // as "picture" and goes after them.
  EXPECT_EQ(
      json::dump(merged_profile(stored, a), json::KeyOrder::Insertion),
      R"({"name":"alice","display_name":"Alice","website":"https://a.example","about":"new","lud16":"a@b","picture":"https://img"})");
  SetProfileArgs b;
  b.name = "N";
  b.nip05 = "";
  // `name` is written as "display_name". An empty `nip05` is still written, because only an absent
  // option is skipped. New members come in ascending key order.
  EXPECT_EQ(json::dump(merged_profile(json::Value::object(), b), json::KeyOrder::Insertion),
            R"({"display_name":"N","nip05":""})");
}

TEST(UsersKeys, ParsePublicKey) {
  const std::string agent = pub(kAgent);
  std::array<std::uint8_t, 32> bytes{};
  ASSERT_TRUE(hex::decode_into(agent, bytes));
  const std::string npub = nip19::encode_npub(bytes);
  std::string upper = agent;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Lowercase and uppercase hex, an npub and a "nostr:" npub all parse to the same lowercase hex.
  for (const std::string& in : {agent, upper, npub, "nostr:" + npub}) {
    auto r = parse_public_key_hex(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, agent);
  }
  // 64 "f" digits are refused even though they are well-formed hex. A "nostr:" prefix is accepted
  // only before an npub.
  for (const std::string& in : std::vector<std::string>{"", "me", agent.substr(1), "npub1xyz",
                                                        std::string(64, 'f'), "nostr:" + agent})
    EXPECT_FALSE(parse_public_key_hex(in).has_value()) << in;
}

// ---- handlers against a scripted relay -----------------------------------------------------------------

struct StdoutCapture {
  // Returns the stdout the capture has gathered since it was made.
  std::string take() { return output.take_stdout(); }
  CapturedOutput output;
};

TEST(UsersSetProfile, UnreadableReplyWritesNothing) {
  // An object reply and a non-JSON reply are both unreadable, not "no profile". Each gives an
  // `Other` error with the query prefix, prints nothing and sends only the query.
  for (const char* body : {R"({"events":[]})", "not json"}) {
    client::testing::ClientFixture fx;
    fx.http->on("POST", "http://relay.test/query", client::testing::status(200, body));
    auto client = fx.make();
    SetProfileArgs a;
    a.about = "x";
    StdoutCapture out;
    auto r = cmd_set_profile(client, a);
    EXPECT_EQ(out.take(), "");
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().kind, CliError::Kind::Other);
    // An `rfind` at position 0 that returns 0 means the message begins with the prefix.
    EXPECT_EQ(r.error().message.rfind("failed to parse profile query: ", 0), 0u) << r.error().message;
    EXPECT_EQ(fx.http->requests.size(), 1u);
  }
}

TEST(UsersSetProfile, AttestedProfileNeedsTheAuthTag) {
  client::testing::ClientFixture fx;
  auto client = fx.make();
  const auto self_key = client.secret_key();
  // The stored profile is signed by the client's own key, so it verifies as ours, and it carries
  // an owner attestation.
  const json::Value stored =
      profile_event(self_key, {attestation(kOwner, client.public_key_hex(), "")}, R"({"name":"bot"})");
  fx.http->on("POST", "http://relay.test/query",
              client::testing::status(200, "[" + json::dump(stored) + "]"));
  SetProfileArgs a;
  a.about = "x";
  auto r = cmd_set_profile(client, a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CliError::Kind::Auth);
  EXPECT_NE(r.error().message.find("SORN_AUTH_TAG"), std::string::npos);
  // The client is given no auth tag, so the handler stops with an `Auth` error after the query and
  // writes nothing.
  EXPECT_EQ(fx.http->requests.size(), 1u);
}

TEST(UsersWrites, RefusalExitsFour) {
  client::testing::ClientFixture fx;
  // An empty query reply means there is no stored status, so the write goes ahead with the current
  // time.
  fx.http->on("POST", "http://relay.test/query", client::testing::status(200, "[]"));
  fx.http->on("POST", "http://relay.test/events",
              client::testing::status(200, R"({"accepted":false,"message":"blocked: no"})"));
  auto client = fx.make();
  SetStatusArgs a;
  a.text = "  busy  ";
  StdoutCapture out;
  auto r = cmd_set_status(client, a);
  EXPECT_EQ(out.take(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "relay rejected event: blocked: no");
  // The relay's refusal becomes an error carrying its message, with exit code 4, and nothing is
  // printed.
  EXPECT_EQ(r.error().exit_code(), 4);
}

}  // namespace
}  // namespace sorn::cli::commands::users
