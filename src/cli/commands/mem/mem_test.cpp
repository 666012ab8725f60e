/*
 * Tests the mem family's shared pieces through tables and scenarios: the declared-position hunk
 * check and the patch_value pipeline with their exact messages, head choice, listing rows, the
 * reading of query and submit replies, and option resolution. Parties signs real records with
 * fresh keys, so signature checks and NIP-44 decryption really run. Command tests drive a
 * ClientFixture that answers only registered stubs, and its request log shows that refused input
 * sends nothing.
 */
#include <gtest/gtest.h>

#include <utility>

#include "cli/commands/mem/internal.h"
#include "client/scripted_transport.h"
#include "util/json.h"

namespace sorn::cli::commands::mem {
namespace {

using client::testing::ClientFixture;

// x = 5 has no point on secp256k1.
const std::string kOffCurve = std::string(63, '0') + "5";

// Folds the three outcomes into one string: a parse error prefixed "parse: ", the first
// declared-position failure, or "" when every hunk stands where declared.
std::string patch_error(std::string_view value, std::string_view patch) {
  auto p = unified_diff::parse(patch);
  if (!p) return "parse: " + p.error();
  return verify_hunks_at_declared_position(value, *p).value_or("");
}

TEST(MemPatchVerify, DeclaredPositionsOnly) {
  struct Row {
    const char* name;
    std::string value;
    std::string patch;
    std::string error;  // "" when the check passes
  };
  const Row rows[] = {
      {"at its line", "a\nb\nc\n", "@@ -2 +2 @@\n-b\n+B\n", ""},
      {"one line early is not searched", "a\nb\nc\n", "@@ -1 +1 @@\n-b\n+B\n",
       "hunk #1 preimage mismatch at line 1: patch expects \"b\\n\" but value has \"a\\n\""},
      {"trailing spaces differ", "a  \n", "@@ -1 +1 @@\n-a\n+b\n",
       "hunk #1 preimage mismatch at line 1: patch expects \"a\\n\" but value has \"a  \\n\""},
      {"value without final newline needs the marker", "a\nb", "@@ -2 +2 @@\n-b\n+c\n",
       "hunk #1 preimage mismatch at line 2: patch expects \"b\\n\" but value has \"b\""},
      {"with the marker", "a\nb", "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+c\n", ""},
      {"insertion into empty value", "", "@@ -0,0 +1 @@\n+x\n", ""},
      {"no-context insertion", "a\nb\nc\n", "@@ -3,0 +4 @@\n+d\n",
       "hunk #1 has empty preimage at line 3; pure no-context insertions into non-empty values are not "
       "supported "
       "(regenerate the patch with `diff -u` to include surrounding context)"},
      {"line number 0", "a\n", "@@ -0 +1 @@\n-a\n+b\n", "hunk #1 has invalid line number 0"},
      {"range overflows", "a\n", "@@ -18446744073709551615,2 +1 @@\n-a\n-b\n+c\n",
       "hunk #1 line range overflows"},
      {"largest start without overflow", "a\n", "@@ -18446744073709551615 +1 @@\n-a\n+c\n",
       "hunk #1 expects 1 preimage line(s) starting at line 18446744073709551615, but the value only has 1 "
       "line(s)"},
      {"past the end", "a\nb\n", "@@ -2,2 +2 @@\n-b\n-c\n+d\n",
       "hunk #1 expects 2 preimage line(s) starting at line 2, but the value only has 2 line(s)"},
      {"second hunk at unshifted positions", "1\n2\n3\n", "@@ -1 +1,2 @@\n 1\n+x\n@@ -3 +4 @@\n-3\n+y\n", ""},
      {"second hunk fails", "1\n2\n3\n", "@@ -1 +1 @@\n-1\n+x\n@@ -3 +3 @@\n-4\n+y\n",
       "hunk #2 preimage mismatch at line 3: patch expects \"4\\n\" but value has \"3\\n\""},
      {"control characters quoted", "a\tb\r\n", "@@ -1 +1 @@\n-a b\r\n+c\n",
       "hunk #1 preimage mismatch at line 1: patch expects \"a b\\r\\n\" but value has \"a\\tb\\r\\n\""},
  };
  for (const auto& r : rows) EXPECT_EQ(patch_error(r.value, r.patch), r.error) << r.name;
}

// patch_value runs from the one-file count to the emptiness check, and every refusal in this table
// is a Usage error.
TEST(MemPatchValue, StepsAndMessages) {
  struct Row {
    const char* name;
    std::string value;
    std::string patch;
    bool allow_empty;
    std::string result;  // when error is ""
    std::string error;
  };
  // 65534 bytes plus a newline make a 65535-byte value, the limit itself. The "too large" patch
  // keeps that line and adds "yy\n", giving 65535 + 3 = 65538.
  const std::string big(65534, 'x');
  // Deleting the value line "-- x" writes "--- x" into the patch, and the count takes that for a
  // second file header. The "applier refuses" row passes the declared-position check and fails
  // only when applied, so its message has no line detail.
  const Row rows[] = {
      {"applies", "a\nb\nc\n", "--- a\n+++ b\n@@ -2 +2 @@\n-b\n+B\n", false, "a\nB\nc\n", ""},
      {"two file headers", "a\n", "--- a\n+++ b\n@@ -1 +1 @@\n-a\n+b\n--- c\n+++ d\n", false, "",
       "multi-file patch not supported (found 2 `--- ` headers); a memory slug is a single virtual file"},
      {"a deleted line beginning with two hyphens counts", "a\n-- x\n",
       "--- a\n+++ b\n@@ -2 +2 @@\n--- x\n+y\n", false, "",
       "multi-file patch not supported (found 2 `--- ` headers); a memory slug is a single virtual file"},
      {"malformed", "a\n", "@@ -1 +1\n", false, "",
       "malformed unified diff: error parsing patch at byte 0: hunk header unterminated"},
      // Not a mail signature: the deletion of the line "- " that the header does not count.
      {"deleted \"- \" past the counts", "a\n- \n", "@@ -1,1 +0,0 @@\n-a\n-- \n", false, "",
       "malformed unified diff: error parsing patch at byte 19: expected end of hunk"},
      {"not at declared lines", "a\nb\n", "@@ -1 +1 @@\n-b\n+c\n", false, "",
       "patch did not apply cleanly to slug `mem/x`: hunk #1 preimage mismatch at line 1: patch expects "
       "\"b\\n\" but "
       "value has \"a\\n\". Context must match the current value verbatim at the declared line numbers "
       "\xE2\x80\x94 no "
       "fuzz, no offset."},
      {"applier refuses joining lines", "a\nb\n", "@@ -1 +1 @@\n-a\n+A\n\\ No newline at end of file\n",
       false, "",
       "patch did not apply cleanly to slug `mem/x`: error applying hunk #1. Context must match the current "
       "value "
       "verbatim \xE2\x80\x94 no fuzz, no offset."},
      {"too large", big + "\n", "@@ -1 +1,2 @@\n " + big + "\n+yy\n", false, "",
       "patched value would exceed 65535-byte NIP-44 plaintext limit (got 65538 bytes)"},
      {"empty result refused", "a\n", "@@ -1 +0,0 @@\n-a\n", false, "",
       "refusing to write empty value (patch result is empty). Pass --allow-empty to confirm, or use `sorn "
       "mem rm "
       "<slug>` to tombstone."},
      {"empty result allowed", "a\n", "@@ -1 +0,0 @@\n-a\n", true, "", ""},
  };
  for (const auto& r : rows) {
    auto out = patch_value("mem/x", r.value, r.patch, r.allow_empty);
    if (r.error.empty()) {
      ASSERT_TRUE(out) << r.name << ": " << out.error().message;
      EXPECT_EQ(out->value, r.result) << r.name;
      EXPECT_EQ(out->sha256, sha256_hex(r.result)) << r.name;
    } else {
      ASSERT_FALSE(out) << r.name;
      EXPECT_EQ(out.error().kind, CliError::Kind::Usage) << r.name;
      EXPECT_EQ(out.error().message, r.error) << r.name;
    }
  }
  // "--- a\r\n" counts once its carriage return is dropped, and the final unterminated "--- " also
  // counts. "+++ b", "---x" (no space) and " --- c" (leading space) do not, giving 2.
  EXPECT_EQ(count_file_headers("--- a\r\n+++ b\n---x\n --- c\n--- "), 2u);
}

// Fresh keys for each test. Records are built and signed by the agent for the owner, as a writer
// would produce them.
struct Parties {
  nostr::SecretKey agent = nostr::SecretKey::generate();
  nostr::SecretKey owner = nostr::SecretKey::generate();
  // This is the agent-side reader: the agent authored the records, and the owner is both their p
  // tag and the peer the key is derived with.
  Reader reader() const {
    auto key = engram::conversation_key(agent, owner.public_key());
    return Reader{agent.public_key(), owner.public_key(), owner.public_key(), *key};
  }
  nostr::Event record(const engram::Body& body, std::uint64_t at) const {
    return *engram::build_event(agent, owner.public_key(), body, at);
  }
};

// Flattens a head to one comparable string: core as "core:" plus its profile, and a memory as its
// value. A memory without a value and a missing head each become a fixed marker.
std::string value_of(const std::optional<Head>& h) {
  if (!h) return "(none)";
  if (const auto* c = std::get_if<engram::Body::Core>(&h->body.v)) return "core:" + c->profile;
  const auto& m = std::get<engram::Body::Memory>(h->body.v);
  return m.value ? *m.value : "(tombstone)";
}

// Each bad case pairs a newer faulty record with the valid old one, so "old" shows the newer one
// was skipped.
TEST(MemHeads, NewestValidRecordWins) {
  Parties p;
  const Reader r = p.reader();
  auto old = p.record(engram::Body::memory("mem/a", "old"), 100);
  auto cur = p.record(engram::Body::memory("mem/a", "new"), 200);
  EXPECT_EQ(value_of(choose_head({old, cur}, r)), "new");
  EXPECT_EQ(value_of(choose_head({cur, old}, r)), "new");

  auto forged = cur;
  // Changing the first hex digit keeps the signature well-formed but makes verification fail.
  forged.sig[0] = forged.sig[0] == '0' ? '1' : '0';
  EXPECT_EQ(value_of(choose_head({forged, old}, r)), "old");

  // Copied under another memory's address: the decrypted slug does not re-derive to it.
  auto other = p.record(engram::Body::memory("mem/b", "b"), 300);
  // It is correctly signed, but its content decrypts to slug mem/b, whose d tag is not the one it
  // carries, so it is dropped.
  auto moved = nostr::sign_event(p.agent, 300, engram::kKind,
                                 {{"d", engram::d_tag(r.key, "mem/a")}, {"p", r.owner.hex()}}, other.content);
  EXPECT_EQ(value_of(choose_head({moved, old}, r)), "old");

  // Encrypted for another owner.
  nostr::SecretKey stranger = nostr::SecretKey::generate();
  // It has the same agent and slug, but is encrypted to a stranger, so this reader's key cannot
  // decrypt it.
  auto foreign =
      *engram::build_event(p.agent, stranger.public_key(), engram::Body::memory("mem/a", "x"), 400);
  EXPECT_EQ(value_of(choose_head({foreign, old}, r)), "old");

  auto tomb = p.record(engram::Body::memory("mem/a", std::nullopt), 500);
  // A tombstone newer than a value is the head; reading does not fall back to the older value.
  EXPECT_EQ(value_of(choose_head({old, tomb}, r)), "(tombstone)");
  EXPECT_EQ(value_of(choose_head({}, r)), "(none)");
}

// With equal created_at, the smaller id wins whatever the input order. The expected value comes
// from the ids because the keys change each run.
TEST(MemHeads, TieGoesToTheSmallestId) {
  Parties p;
  const Reader r = p.reader();
  auto a = p.record(engram::Body::memory("mem/a", "one"), 100);
  auto b = p.record(engram::Body::memory("mem/a", "two"), 100);
  const std::string smaller = a.id < b.id ? "one" : "two";
  EXPECT_EQ(value_of(choose_head({a, b}, r)), smaller);
  EXPECT_EQ(value_of(choose_head({b, a}, r)), smaller);
}

TEST(MemHeads, OwnerSideReadsTheSameRecords) {
  Parties p;
  auto key = engram::conversation_key(p.owner, p.agent.public_key());
  // The owner derives the same conversation key from its secret and the agent's public key. With
  // peer set to the agent, the agent-written core record decrypts.
  const Reader owner_side{p.agent.public_key(), p.owner.public_key(), p.agent.public_key(), *key};
  EXPECT_EQ(value_of(choose_head({p.record(engram::Body::core("me"), 1)}, owner_side)), "core:me");
}

TEST(MemListing, HeadsWithoutCoreAndTombstones) {
  Parties p;
  const Reader r = p.reader();
  // mem/b is overwritten at 15 and mem/gone is tombstoned at 14, and core never becomes a row.
  // Only mem/a (11) and mem/b (15) remain, sorted by slug.
  std::vector<nostr::Event> events = {
      p.record(engram::Body::memory("mem/b", "b"), 10),
      p.record(engram::Body::memory("mem/a", "a"), 11),
      p.record(engram::Body::core("profile"), 12),
      p.record(engram::Body::memory("mem/gone", "was"), 13),
      p.record(engram::Body::memory("mem/gone", std::nullopt), 14),
      p.record(engram::Body::memory("mem/b", "b2"), 15),
  };
  // This tagless copy of the first record has no d tag and so maps to no address; it must neither
  // add nor replace a row.
  events.push_back(events[0]);
  events.back().tags.clear();  // no d tag at all
  const auto rows = listing_rows(events, r);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].slug, "mem/a");
  EXPECT_EQ(rows[1].slug, "mem/b");
  EXPECT_EQ(rows[1].created_at, 15u);
  EXPECT_EQ(rows[1].event_id, events[5].id);
  // Each line holds slug, created_at and event id separated by tabs; the JSON keys come in the
  // order slug, event_id, created_at.
  EXPECT_EQ(listing_lines(rows), "mem/a\t11\t" + events[1].id + "\nmem/b\t15\t" + events[5].id + "\n");
  EXPECT_EQ(listing_json(rows), R"([{"slug":"mem/a","event_id":")" + events[1].id +
                                    R"(","created_at":11},{"slug":"mem/b","event_id":")" + events[5].id +
                                    R"(","created_at":15}])");
  EXPECT_EQ(listing_json({}), "[]");
}

TEST(MemListing, HeadsGatheredReplyByReply) {
  Parties p;
  const Reader r = p.reader();
  const auto reply_of = [](const std::vector<nostr::Event>& events) {
    std::string text = "[";
    for (const auto& ev : events)
      text += (text.size() > 1 ? "," : "") + json::dump(nostr::to_json(ev), json::KeyOrder::Insertion);
    auto list = parse_listing_reply(text + "]");
    EXPECT_TRUE(list);
    return std::move(*list);
  };
  const auto a_new = p.record(engram::Body::memory("mem/a", "a2"), 20);
  const auto a_old = p.record(engram::Body::memory("mem/a", "a1"), 10);
  const auto b = p.record(engram::Body::memory("mem/b", "b"), 15);
  const auto b_gone = p.record(engram::Body::memory("mem/b", std::nullopt), 30);
  auto forged = p.record(engram::Body::memory("mem/a", "forged"), 40);
  forged.sig[0] = forged.sig[0] == 'a' ? 'b' : 'a';
  ListingHeads heads(r);
  // The first reply gives mem/a a_new (20) and mem/b b (15). The second reply holds an older mem/a
  // (10), which is ignored, and a tombstone for mem/b at 30, which removes its row. It also holds
  // a forgery at 40, which would win on time but fails verification.
  heads.add(reply_of({a_new, b}));
  heads.add(reply_of({a_old, b_gone, forged}));  // an older head, a newer tombstone, a forgery
  const auto rows = heads.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].slug, "mem/a");
  EXPECT_EQ(rows[0].event_id, a_new.id);

  // Only the prefix of an invalid-JSON message is fixed, because parser detail follows it; the
  // empty string counts as invalid JSON.
  EXPECT_EQ(parse_listing_reply(" {}").error().message, "relay response is not an array");
  EXPECT_EQ(parse_listing_reply("nope").error().message.rfind("relay returned invalid JSON: ", 0), 0u);
  EXPECT_EQ(parse_listing_reply("[1,").error().message.rfind("relay returned invalid JSON: ", 0), 0u);
  EXPECT_EQ(parse_listing_reply("").error().message.rfind("relay returned invalid JSON: ", 0), 0u);
  // A valid array whose elements are a number and an object without event fields yields no events,
  // and both elements are counted as unreadable.
  const auto none = parse_listing_reply(" [5, {\"id\":1}]");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->events.empty());
  EXPECT_EQ(none->unreadable, 2u);
}

TEST(MemReadableEvents, SkipsNonEvents) {
  Parties p;
  auto ev = p.record(engram::Body::memory("mem/a", "a"), 1);
  // The event sits between two elements that are not events. Only the event becomes a candidate,
  // with its id and created_at read where it stands.
  const std::string reply =
      "[5," + json::dump(nostr::to_json(ev), json::KeyOrder::Insertion) + ",{\"id\":1}]";
  const client::EventCheck check({*json::parse(R"({"kinds":[30174]})")}, client::Signature::Unchecked);
  auto events = readable_events(reply, check);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->events.size(), 1u);
  EXPECT_EQ(events->events[0].id, ev.id);
  EXPECT_EQ(events->events[0].created_at, 1);
  // Not asked for: read, but not a candidate.
  const client::EventCheck other({*json::parse(R"({"kinds":[1]})")}, client::Signature::Unchecked);
  EXPECT_TRUE(readable_events(reply, other)->events.empty());
  EXPECT_EQ(readable_events("{", check).error().message.rfind("relay returned invalid JSON: ", 0), 0u);
  EXPECT_EQ(readable_events("{}", check).error().message, "relay response is not an array");
}

TEST(MemResolve, OptionsCheckedBeforeAnyRequest) {
  ClientFixture f;  // no stubs: any request fails the test
  auto client = f.make();
  const std::string other = nostr::SecretKey::generate().public_key().hex();
  struct Row {
    std::optional<std::string> owner, agent;
    CliError::Kind kind;
    std::string message;
  };
  // Each row is refused during option resolution: no owner and no attestation owner, input that is
  // not 64 hex digits or not a curve point, both options together, or an agent equal to the CLI
  // identity.
  const Row rows[] = {
      {std::nullopt, std::nullopt, CliError::Kind::Usage,
       "owner pubkey required (set SORN_AUTH_TAG with a NIP-OA attestation or pass --owner)"},
      {"abc", std::nullopt, CliError::Kind::Usage,
       "--owner must be a 64-hex pubkey: invalid length: expected 64 hex digits, found 3"},
      {kOffCurve, std::nullopt, CliError::Kind::Usage,
       "--owner is not a valid public key: " + kOffCurve + " is not the x coordinate of a secp256k1 point"},
      {other, other, CliError::Kind::Usage, "--owner and --agent are mutually exclusive for read commands"},
      {std::nullopt, std::string(64, 'g'), CliError::Kind::Usage,
       "--agent must be a 64-hex pubkey: invalid hex"},
      {std::nullopt, kOffCurve, CliError::Kind::Usage,
       "--agent is not a valid public key: " + kOffCurve + " is not the x coordinate of a secp256k1 point"},
      {std::nullopt, client.public_key_hex(), CliError::Kind::Usage,
       "--agent must differ from the CLI identity; omit --agent for agent-side reads"},
  };
  for (const auto& r : rows) {
    auto got = resolve_reader(client, r.owner, r.agent);
    ASSERT_FALSE(got) << r.message;
    EXPECT_EQ(got.error().kind, r.kind);
    EXPECT_EQ(got.error().message, r.message);
  }
  // Upper-case input goes out in lower case.
  std::string upper = other;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto side = resolve_reader(client, std::nullopt, upper);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->agent.hex(), other);
  EXPECT_EQ(side->owner, client.public_key());
}

TEST(MemReply, DuplicatesAndRefusals) {
  struct Row {
    std::string body;
    bool ambiguous;
    std::optional<CliError::Kind> kind;  // none: success
    std::string message;
  };
  // "duplicate: already have this event" succeeds only when the reply is ambiguous, while the
  // other "duplicate" messages are conflicts. A refusal appends the relay's message, which is
  // empty when absent.
  const Row rows[] = {
      {R"({"accepted":true,"message":""})", false, std::nullopt, ""},
      {R"({"accepted":true,"message":"duplicated"})", false, std::nullopt, ""},
      {R"({"accepted":true,"message":"duplicate: have a newer event"})", false, CliError::Kind::Conflict,
       "relay reported event as duplicate / dominated by a newer head"},
      {R"({"accepted":true,"message":"duplicate"})", false, CliError::Kind::Conflict,
       "relay reported event as duplicate / dominated by a newer head"},
      // Our own earlier attempt (a lost reply) stored it.
      {R"({"accepted":true,"message":"duplicate: already have this event"})", true, std::nullopt, ""},
      {R"({"accepted":false})", false, CliError::Kind::Other, "relay rejected event: "},
      {R"({"accepted":false,"message":"blocked: no"})", true, CliError::Kind::Other,
       "relay rejected event: blocked: no"},
      {"nope", false, CliError::Kind::Other, ""},
  };
  for (const auto& r : rows) {
    auto reply = client::SubmitReply::of(r.body, r.ambiguous, "");
    auto got = read_engram_reply(reply);
    if (!r.kind) {
      EXPECT_TRUE(got) << r.body << ": " << got.error().message;
      continue;
    }
    ASSERT_FALSE(got) << r.body;
    EXPECT_EQ(got.error().kind, *r.kind) << r.body;
    if (!r.message.empty()) EXPECT_EQ(got.error().message, r.message) << r.body;
  }
}

TEST(MemWrite, OffCurveOwnerSendsNothing) {
  ClientFixture f;
  auto client = f.make();
  // The off-curve owner, the core slug and the malformed slug are each refused with the request
  // log still empty.
  auto got = cmd_rm(client, RmArgs{"notes", kOffCurve});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, CliError::Kind::Usage);
  EXPECT_TRUE(f.http->requests.empty());
  auto core = cmd_rm(client, RmArgs{"core", std::nullopt});
  EXPECT_EQ(core.error().message,
            "core cannot be tombstoned; overwrite it with `sorn mem set core ''` instead");
  auto slug = cmd_rm(client, RmArgs{"Bad", std::nullopt});
  EXPECT_EQ(slug.error().message, "invalid slug: segment 1 (\"Bad\"): first byte must be [a-z0-9]");
  EXPECT_TRUE(f.http->requests.empty());
}

TEST(MemWrite, LostReplyThenDuplicateIsSuccess) {
  ClientFixture f;
  auto client = f.make();
  const std::string owner = nostr::SecretKey::generate().public_key().hex();
  // The head query finds nothing, the first submit times out, and the retry learns the event is
  // stored. Because the first reply was lost, that duplicate is success.
  f.http->on("POST", "http://relay.test/query", client::testing::status(200, "[]"))
      .on("POST", "http://relay.test/events", client::testing::timed_out())
      .on("POST", "http://relay.test/events",
          client::testing::status(
              200, R"({"accepted":true,"message":"duplicate: already have this event"})"));
  auto got = cmd_rm(client, RmArgs{"notes", owner});
  EXPECT_TRUE(got) << got.error().message;
  // The filter names the owner and the agent in lower case, with the slug's d tag.
  auto filters = json::parse(*f.http->requests[0].body);
  ASSERT_TRUE(filters);
  const auto& flt = filters->as_array()[0];
  EXPECT_EQ(flt.find("#p")->as_array()[0].as_string(), owner);
  EXPECT_EQ(flt.find("authors")->as_array()[0].as_string(), client.public_key_hex());
  EXPECT_EQ(flt.find("limit")->as_uint(), 16u);
}

}  // namespace
}  // namespace sorn::cli::commands::mem
