/*
 * Tests how the archive snapshot is fetched and verified, against a scripted HTTP transport. Each
 * case scripts a GET of the relay's info document naming "self", followed by a POST query answered
 * with a JSON array of events, and then calls fetch_archived_snapshot. Events are signed by a
 * fixed relay key unless a case chooses another kind or signer, or edits the event after signing
 * to break its id or signature. Failures are matched by kind and by message prefix, except for
 * KindAndAuthorChecks, which calls verify_archived_event directly and compares full texts.
 */
#include "cli/commands/agents/snapshot.h"

#include <gtest/gtest.h>

#include "client/scripted_transport.h"
#include "util/hex.h"

namespace sorn::cli::commands::agents {
namespace {

using client::testing::ClientFixture;
using client::testing::status;

// A fixed secret key whose public key plays the relay's "self"; it is parsed once and kept static.
const nostr::SecretKey& relay_key() {
  static const nostr::SecretKey k =
      *nostr::SecretKey::parse("a1bffb08c0beebc8e35418727932fc267e3d62d26239496ddbe7a2b8670d8ac0");
  return k;
}
std::string relay_hex() { return relay_key().public_key().hex(); }

// P1 is 64 lower-case hex digits and P2 is 64 mixed-case ones. Both pass the 64-hex check, and P2
// comes back exactly as written, not lowered.
const std::string P1(64, '1'), P2 = std::string(63, 'A') + "b";

// Signs with the relay key unless another key is given, using a fixed created_at and empty
// content, so only the tags, kind and signer vary between cases.
nostr::Event snapshot(nostr::Tags tags, std::uint16_t kind = 13535, const nostr::SecretKey* key = nullptr) {
  return nostr::sign_event(key ? *key : relay_key(), 1700000000, kind, std::move(tags), "");
}

std::string info(const std::string& self) { return R"({"name":"relay","self":")" + self + R"("})"; }
// Wraps one event in a JSON array, the shape of a query reply.
std::string reply(const nostr::Event& ev) {
  return "[" + json::dump(nostr::to_json(ev), json::KeyOrder::Insertion) + "]";
}

TEST(Snapshot, VerifiedKeysInTagOrder) {
  ClientFixture f;
  // The tags "P" (wrong name), 63 'c's (not 64 hex), and a bare "p" are skipped. The two "p" tags
  // holding P1 are both kept, so the result is P1, P2, P1, in tag order.
  auto ev = snapshot({{"-"}, {"p", P1}, {"P", P1}, {"p", std::string(63, 'c')}, {"p", P2}, {"p"}, {"p", P1}});
  f.http->on("GET", "http://relay.test/", status(200, info(relay_hex())))
      .on("POST", "http://relay.test/query", status(200, reply(ev)));
  auto c = f.make();
  auto r = fetch_archived_snapshot(c);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (std::vector<std::string>{P1, P2, P1}));
  // requests[1] is the query: its body must be one filter naming only the relay as author, kind
  // 13535 and limit 1.
  auto filter = json::parse(*f.http->requests[1].body);
  EXPECT_EQ(json::dump(*filter), R"([{"authors":[")" + relay_hex() + R"("],"kinds":[13535],"limit":1}])");
  // The info document request carries exactly one header.
  EXPECT_EQ(f.http->requests[0].headers.size(), 1u);
}

TEST(Snapshot, UpperCaseSelfAccepted) {
  ClientFixture f;
  std::string upper = relay_hex();
  // An upper-cased "self" must be accepted and lowered before it is used in the query filter.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  f.http->on("GET", "http://relay.test/", status(200, info(upper)))
      .on("POST", "http://relay.test/query", status(200, "[]"));
  auto c = f.make();
  auto r = fetch_archived_snapshot(c);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->empty());
  // The lower-case hex found in the query body shows that the normalized key was used; the empty
  // reply array gives an empty list.
  EXPECT_NE(f.http->requests[1].body->find(relay_hex()), std::string::npos);
}

TEST(Snapshot, EventChecks) {
  const auto other = *nostr::SecretKey::parse(std::string(63, '0') + "7");
  // The content is changed after signing, so the recomputed id no longer matches, which triggers
  // the "Invalid event ID" failure.
  auto tampered = snapshot({{"-"}, {"p", P1}});
  tampered.content = "changed";
  auto bad_sig = snapshot({{"-"}, {"p", P1}});
  // One signature character is flipped to a different digit: the id still matches, so only the
  // signature check fails.
  bad_sig.sig[0] = bad_sig.sig[0] == '0' ? '1' : '0';
  auto second = snapshot({{"-"}, {"p", P2}});
  struct Case {
    const char* name;
    std::string reply;
    std::string text;  // empty: success
  } cases[] = {
      {"two protected tags", reply(snapshot({{"-"}, {"-"}})),
       "archived-identities event must have exactly one NIP-70 '-' tag, found 2"},
      {"no protected tag", reply(snapshot({{"p", P1}})),
       "archived-identities event must have exactly one NIP-70 '-' tag, found 0"},
      {"protected tag with a value", reply(snapshot({{"-"}, {"-", "x"}})),
       "archived-identities event has a malformed NIP-70 '-' tag (expected arity 1)"},
      {"tampered", reply(tampered),
       "archived-identities event failed cryptographic verification: Invalid event ID"},
      {"bad signature", reply(bad_sig),
       "archived-identities event failed cryptographic verification: Invalid signature"},
      {"only the first is examined", "[" + reply(second).substr(1, reply(second).size() - 2) + "," + "{}]",
       ""},
      {"malformed", R"([{"kind":13535,"pubkey":")" + relay_hex() + R"("}])",
       "archived-identities event is malformed: "},
      // An event the query did not ask for is a failure of the proof, never an empty list.
      {"wrong kind", reply(snapshot({{"-"}}, 13534)), "archived-identities event has wrong kind: 13534"},
      {"other author", reply(snapshot({{"-"}}, 13535, &other)),
       "archived-identities event author " + other.public_key().hex() + " does not match relay self "},
      {"not an event", R"(["x"])", "archived-identities event is malformed: "},
      {"not an array", "{}", "invalid query response: "},
  };
  // Each case gets a fresh fixture, so the scripted replies and recorded requests of one case
  // never reach another.
  for (const auto& c : cases) {
    ClientFixture f;
    f.http->on("GET", "http://relay.test/", status(200, info(relay_hex())))
        .on("POST", "http://relay.test/query", status(200, c.reply));
    auto client = f.make();
    auto r = fetch_archived_snapshot(client);
    // An empty expected text means the call must succeed, as in the case where a trailing "{}"
    // after the valid snapshot is never read.
    if (c.text.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      continue;
    }
    if (c.text == "-") {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_TRUE(r->empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, CliError::Kind::Other) << c.name;
    // rfind(text, 0) == 0 checks the message as a prefix, so parser reasons and key hex after it
    // are not pinned.
    EXPECT_EQ(r.error().text().rfind(c.text, 0), 0u) << c.name << ": " << r.error().text();
  }
}

// The first check is the kind and the second is the author; each message is compared in full,
// including the relay key.
TEST(Snapshot, KindAndAuthorChecks) {
  const auto other = nostr::SecretKey::parse(std::string(63, '0') + "7");
  ASSERT_TRUE(other);
  auto wrong_kind = verify_archived_event(snapshot({{"-"}}, 13534), relay_hex());
  ASSERT_FALSE(wrong_kind);
  EXPECT_EQ(wrong_kind.error().text(), "archived-identities event has wrong kind: 13534");
  auto other_author = verify_archived_event(snapshot({{"-"}}, 13535, &*other), relay_hex());
  ASSERT_FALSE(other_author);
  EXPECT_EQ(other_author.error().text(), "archived-identities event author " + other->public_key().hex() +
                                             " does not match relay self " + relay_hex());
}

// Each failing info document must stop the call before any query, and the fixture must record no
// waits.
TEST(Snapshot, DocumentProblems) {
  struct Case {
    client::testing::Reply doc;
    std::string text;
  } cases[] = {
      {status(404, "not here"), "failed to fetch relay info document: relay error 404: not here"},
      {status(200, "<html>"), "relay info document is not valid JSON: "},
      {status(200, R"({"name":"x"})"), "relay info document missing 'self' field"},
      {status(200, R"({"self":5})"), "relay info document missing 'self' field"},
      {status(200, R"(["self"])"), "relay info document missing 'self' field"},
      {status(200, R"({"self":"abc"})"), "relay 'self' field is not a valid 64-hex pubkey: abc"},
  };
  for (auto& c : cases) {
    ClientFixture f;
    f.http->on("GET", "http://relay.test/", c.doc);
    auto client = f.make();
    auto r = fetch_archived_snapshot(client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind(c.text, 0), 0u) << r.error().text();
    EXPECT_TRUE(f.waits.empty());
  }
  // When the info document is fine but the query is refused, the relay's error text appears after
  // the query prefix, with kind Other.
  ClientFixture f;
  f.http->on("GET", "http://relay.test/", status(200, info(relay_hex())))
      .on("POST", "http://relay.test/query", status(401, R"({"error":"auth required"})"));
  auto client = f.make();
  auto r = fetch_archived_snapshot(client);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "failed to query archived-identities list: relay error 401: auth required");
  EXPECT_EQ(r.error().kind, CliError::Kind::Other);
}

}  // namespace
}  // namespace sorn::cli::commands::agents
