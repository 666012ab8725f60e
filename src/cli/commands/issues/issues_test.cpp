/*
 * Tests the issue-assignment code, from its pure functions up to a whole command. A table of logs
 * drives reduce_assignment_operations, and label building, note timing and the reading of context
 * replies are each tested against their limits. Two tests run cmd_assign against a scripted relay
 * through client::testing::ClientFixture. The responses are queued in order and the requests the
 * command sends are inspected: the query body, the number of round trips, the final prior tag and
 * the note's created_at.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/commands/issues/internal.h"
#include "cli/output.h"
#include "client/scripted_transport.h"
#include "nostr/event.h"
#include "util/json.h"

namespace sorn::cli::commands::issues {
namespace {

const std::string kIssue(64, 'e');
const std::string kOtherIssue(64, 'f');
const std::string kAuthor(64, 'a');
const std::string kOwner(64, 'b');
const std::string kMe(64, 'c');
const std::string kYou(64, 'd');

std::string id(char c) { return std::string(64, c); }

// One assignment note in the table's terms: op is the t word (empty for none), extra tags are
// appended after the standard ones, and the issue defaults to kIssue.
struct Note {
  std::string id;
  std::string by;
  std::uint64_t at;
  std::vector<std::string> keys;
  const char* op = "assignment";
  std::vector<std::vector<std::string>> extra = {};
  std::string issue = kIssue;
};

// Builds an unsigned kind 1 record with the e root tag, one p tag per key, the t tag and then the
// extras, in that order; the reducer is given these records directly.
AssignmentEvent event(const Note& n) {
  AssignmentEvent ev;
  ev.id = n.id;
  ev.pubkey = n.by;
  ev.kind = 1;
  ev.created_at = n.at;
  ev.tags.push_back({"e", n.issue, "", "root"});
  for (const auto& k : n.keys) ev.tags.push_back({"p", k});
  if (n.op[0]) ev.tags.push_back({"t", n.op});
  for (const auto& t : n.extra) ev.tags.push_back(t);
  return ev;
}

TEST(AssignmentReplay, TableOfLogs) {
  struct Case {
    const char* name;
    std::vector<Note> log;
    std::set<std::string> assigned;
    std::map<std::string, std::string> heads;
  };
  // The caller's key in upper case, to show that keys and authors are folded before they are
  // compared.
  const std::string upper_me(64, 'C');
  // In the self-note case the owner's unassignment is at 10 and the self note at 20, yet self
  // notes without a prior replay first: the self note assigns kMe, then the trusted unassignment
  // removes kMe and leaves id('1') as head. In the chain case id('2') names id('1') and unassigns,
  // so id('3'), still naming id('1'), is stale and skipped.
  const Case cases[] = {
      {"trusted author and owner assign anyone",
       {{id('1'), kAuthor, 10, {kMe, kYou}}, {id('2'), kOwner, 11, {kAuthor}}},
       {kMe, kYou, kAuthor},
       {{kMe, id('1')}, {kYou, id('1')}, {kAuthor, id('2')}}},
      {"untrusted notes naming others or two keys are ignored",
       {{id('1'), kMe, 10, {kYou}}, {id('2'), kMe, 11, {kMe, kYou}}},
       {},
       {}},
      {"a self note without a prior never overrides a trusted one, whatever the time",
       {{id('1'), kOwner, 10, {kMe}, "unassignment"}, {id('2'), kMe, 20, {kMe}}},
       {},
       {{kMe, id('1')}}},
      {"a self note naming the current head applies and becomes the head",
       {{id('1'), kOwner, 10, {kMe}, "unassignment"},
        {id('2'), kMe, 20, {kMe}, "assignment", {{"prior", id('1')}}}},
       {kMe},
       {{kMe, id('2')}}},
      {"a chain of priors, and a stale prior skipped",
       {{id('1'), kMe, 5, {kMe}},
        {id('2'), kMe, 6, {kMe}, "unassignment", {{"prior", id('1')}}},
        {id('3'), kMe, 7, {kMe}, "assignment", {{"prior", id('1')}}}},
       {},
       {{kMe, id('2')}}},
      {"priors must be one well-formed tag",
       {{id('1'), kMe, 5, {kMe}, "assignment", {{"prior", id('9')}, {"prior", id('9')}}},
        {id('2'), kMe, 6, {kMe}, "assignment", {{"prior", "short"}}}},
       {},
       {}},
      {"both or neither t word, another issue, empty p values",
       {{id('1'), kAuthor, 5, {kMe}, "assignment", {{"t", "unassignment"}}},
        {id('2'), kAuthor, 6, {kMe}, ""},
        {id('3'), kAuthor, 7, {kMe}, "assignment", {}, kOtherIssue},
        {id('4'), kMe, 8, {kMe}, "assignment", {{"p", ""}}}},
       {kMe},
       {{kMe, id('4')}}},
      {"equal times replay in id order, not reply order; case of keys and authors folded",
       {{id('9'), kAuthor, 5, {kMe}, "unassignment"},
        {id('2'), kAuthor, 5, {upper_me}},
        {id('3'), upper_me, 9, {kMe}, "unassignment", {{"prior", id('9')}}}},
       {},
       {{kMe, id('3')}}},
      {"a trusted note's prior is ignored; duplicates replay without effect",
       {{id('1'), kAuthor, 5, {kYou}, "assignment", {{"prior", "junk"}}},
        {id('1'), kAuthor, 5, {kYou}, "assignment", {{"prior", "junk"}}}},
       {kYou},
       {{kYou, id('1')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AssignmentEvent> events;
    for (const auto& n : c.log) events.push_back(event(n));
    // The author is passed in upper case while the notes carry kAuthor. In the equal-times case
    // id('2') replays before id('9'): kMe is assigned, then unassigned with head id('9'), and the
    // upper-case self note id('3') names that head, so it applies; in reply order id('2') would be
    // the head and id('3') would be stale.
    const auto s = reduce_assignment_operations(kIssue, std::string(64, 'A'), kOwner, events);
    EXPECT_EQ(s.assigned, c.assigned);
    // In the both-or-neither case only id('4') applies: two t words, no t word and another issue's
    // root each drop a note, while an empty p value does not stop a self note from counting.
    EXPECT_EQ(s.heads, c.heads);
  }
}

TEST(AssignmentLabel, RulesAndLimits) {
  // The keys differ only in their last digit, so every short form is "aaaaaaaa…", 9 characters.
  auto keys = [](std::size_t n) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(std::string(63, 'a') + static_cast<char>('0' + i % 10));
    return v;
  };
  const std::string s = "aaaaaaaa\u2026";
  EXPECT_EQ(*assignment_note_label({std::string(64, 'A')}, std::nullopt), "AAAAAAAA\u2026");
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += (i ? ", " : "") + s;
  // Eleven short forms joined take 11 × 9 + 10 × 2 = 119 characters, within 128; twelve would take
  // 130.
  EXPECT_EQ(*assignment_note_label(keys(11), std::nullopt), eleven);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += (i ? ", " : "") + s;
  // Ten forms take 108 characters and ", and 2 others" 14 more, 122 in all; eleven forms plus ",
  // and 1 others" would reach 133, so ten are kept.
  EXPECT_EQ(*assignment_note_label(keys(12), std::nullopt), ten + ", and 2 others");
  // With 50 keys, ten forms plus ", and 40 others" make 123 characters.
  EXPECT_EQ(*assignment_note_label(keys(50), std::nullopt), ten + ", and 40 others");
  EXPECT_EQ(assignment_note_label({}, std::nullopt).error().message,
            "Unable to generate an assignee label between 1 and 128 characters");
  // Trimming removes the ideographic space U+3000 as well as the ASCII spaces.
  EXPECT_EQ(*assignment_note_label({}, std::string("  Ann \u3000")), "Ann");
  EXPECT_EQ(*assignment_note_label({}, std::string(128, 'x')), std::string(128, 'x'));
  std::string e128;
  for (int i = 0; i < 128; ++i) e128 += "\u00e9";
  EXPECT_EQ(*assignment_note_label({}, e128), e128) << "characters, not bytes";
  // 129 characters is one over the limit, and three spaces trim to nothing, so both fail with the
  // same message.
  for (const std::string& bad : {std::string(129, 'x'), std::string("   ")}) {
    EXPECT_EQ(assignment_note_label({}, bad).error().message, "--label must be between 1 and 128 characters");
  }
  EXPECT_EQ(assignment_note_content(AssignmentOp::Assign, "Ann"), "Assigned this issue to Ann");
  EXPECT_EQ(assignment_note_content(AssignmentOp::Unassign, "Ann"), "Unassigned Ann from this issue");
}

TEST(AssignmentTime, AfterTheCallersNotesNotBeforeTheClock) {
  std::vector<AssignmentEvent> log = {event({id('1'), kMe, 105, {kMe}}), event({id('2'), kYou, 500, {kYou}}),
                                      event({id('3'), std::string(64, 'C'), 90, {kMe}})};
  // kYou's note at 500 is not the caller's and does not count; the caller's latest is at 105, so
  // at clock 100 the note is dated 106, and at clock 200 the clock wins.
  EXPECT_EQ(assignment_note_time(log, kMe, 100), 106u);
  EXPECT_EQ(assignment_note_time(log, kMe, 200), 200u);
  // An empty log at clock 0 still gives 1.
  EXPECT_EQ(assignment_note_time({}, kMe, 0), 1u);
  log.push_back(event({id('4'), kMe, UINT64_MAX, {kMe}}));
  // A caller note at UINT64_MAX leaves the time there instead of wrapping round to 0.
  EXPECT_EQ(assignment_note_time(log, kMe, 5), UINT64_MAX);
}

// Each element is an event with the five members or absent; only a reply that is no JSON array is an error.
TEST(AssignmentContext, Reading) {
  const std::string ok =
      R"({"id":"x","pubkey":"p","kind":1,"created_at":5,"tags":[["e","y"]],"sig":"s","content":"c"})";
  auto r = parse_assignment_context("[" + ok + "]");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->at(0).tags, (std::vector<std::vector<std::string>>{{"e", "y"}}));
  // Each of these reads as absent: no id, a kind past uint16_t, a negative, fractional or
  // overflowing created_at, a tag value that is no string, and an element that is no object.
  const char* absent[] = {
      R"({"pubkey":"p","kind":1,"created_at":5,"tags":[]})",
      R"({"id":"x","pubkey":"p","kind":65536,"created_at":5,"tags":[]})",
      R"({"id":"x","pubkey":"p","kind":1,"created_at":-1,"tags":[]})",
      R"({"id":"x","pubkey":"p","kind":1,"created_at":5.5,"tags":[]})",
      R"({"id":"x","pubkey":"p","kind":1,"created_at":5,"tags":[[1]]})",
      R"({"id":"x","pubkey":"p","kind":1,"created_at":5e400,"tags":[]})",
      R"(1)",
  };
  for (const char* a : absent) {
    auto e = parse_assignment_context(std::string("[") + a + "," + ok + "]");
    ASSERT_TRUE(e) << a;
    ASSERT_EQ(e->size(), 1u) << a;
    EXPECT_EQ(e->at(0).id, "x") << a;
  }
  // Of a member given twice the last counts, as JSON.parse reads it.
  auto twice =
      parse_assignment_context(R"([{"id":7,"id":"y","pubkey":"p","kind":1,"created_at":5,"tags":[]}])");
  // The first id, 7, is not a string; had it counted, the element would be absent.
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->size(), 1u);
  EXPECT_EQ(twice->at(0).id, "y");
  // An object, text that is not JSON, and a truncated array are the ways the reply itself fails;
  // each gives an Other error with the fixed prefix.
  for (const char* b : {R"({})", "not json", R"([{"id":)"}) {
    auto e = parse_assignment_context(b);
    ASSERT_FALSE(e) << b;
    EXPECT_EQ(e.error().kind, CliError::Kind::Other);
    EXPECT_EQ(e.error().message.rfind("parse issue assignment context: ", 0), 0u) << e.error().message;
  }
}

// A self operation's first read holds the root and the newest page of the log. The page is full by the
// relay's count of elements, whatever they read as: one ill-typed element among 500 still leads to the read
// of the log from the keys that count, where the owner's older note is the caller's head.
TEST(AssignmentLog, FullFirstPageCountsTheRelaysElements) {
  // Fixed secret keys give the owner and the author known public keys for the filter checked
  // below.
  const auto owner =
      *nostr::SecretKey::parse("1b2a96ee6c25a5a7b26174cb3cb140754695f59ef31f89ba0d247d5a9c55d1ae");
  const auto author =
      *nostr::SecretKey::parse("2b2990fedc2a40647f9717d5a3c29302f8b3d1b162db2997c55ab1d534a48336");
  const std::string owner_hex = owner.public_key().hex();
  const std::string stranger(64, '5');
  const json::Value root =
      nostr::to_json(nostr::sign_event(author, 1000, 1621, {{"a", "30617:" + owner_hex + ":sorn"}}, "bug"));
  const std::string issue = root.find("id")->as_string();
  // One log element as the relay could send it, with `member` (a raw "key":value) written last.
  auto element = [&](int n, const std::string& member) {
    char id[65];
    // Ids are n + 1 in 64 hex digits, so the ill-typed element and each of the 500 others get an
    // id of their own.
    std::snprintf(id, sizeof id, "%064x", n + 1);
    std::string e = R"({"id":")" + std::string(id) + R"(","pubkey":")" + stranger +
                    R"(","created_at":2000,"kind":1,"tags":[["e",")" + issue + R"(","","root"],["p",")" +
                    stranger + R"("],["t","assignment"]],"content":"","sig":")" + std::string(128, '0') +
                    R"(")";
    // The member goes last so that, since the last of repeated members counts, it replaces the
    // well-typed one written earlier.
    return e + (member.empty() ? "" : "," + member) + "}";
  };
  struct Case {
    const char* name;
    std::string ill_typed;  // the element that does not read as an event
    std::size_t at;         // its place among the 500
  };
  const Case cases[] = {
      {"a kind given as a string", element(0, R"("kind":"1")"), 250},
      {"a fractional created_at", element(0, R"("created_at":1.5)"), 250},
      {"tags that are no array", element(0, R"("tags":"x")"), 0},
      {"a number", "7", 499},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client::testing::ClientFixture fx;
    auto client = fx.make();
    const std::string me = client.public_key_hex();
    // An owner note at 1500 naming the caller; it comes only from the second query, the log read
    // by keys.
    const json::Value head = nostr::to_json(
        nostr::sign_event(owner, 1500, 1, {{"e", issue, "", "root"}, {"p", me}, {"t", "assignment"}},
                          "Assigned this issue to me"));
    std::string first = "[" + json::dump(root);
    // The first reply holds the root and then exactly kLogLimit elements, 501 in all.
    for (std::size_t i = 0; i < kLogLimit; ++i)
      first += "," + (i == c.at ? c.ill_typed : element(static_cast<int>(i) + 1, ""));
    first += "]";
    fx.http->on("POST", "http://relay.test/query", client::testing::status(200, first))
        .on("POST", "http://relay.test/query", client::testing::status(200, "[" + json::dump(head) + "]"))
        .on("POST", "http://relay.test/events",
            client::testing::status(200, R"({"accepted":true,"message":""})"));
    AssignmentArgs a;
    a.issue = issue;
    a.repo_owner = owner_hex;
    a.repo_id = "sorn";
    a.assignee = {me};
    CapturedOutput out;
    // The caller unassigns itself, a self operation, so its note must carry a prior.
    auto r = cmd_assign(client, a, AssignmentOp::Unassign);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(out.take_stderr(), "");
    ASSERT_EQ(fx.http->requests.size(), 3u);
    const auto log = json::parse(*fx.http->requests[1].body);
    ASSERT_TRUE(log);
    // The log filter asks for kind 1 notes on the issue with either t word, by the author, the
    // owner and the caller only, capped at kLogLimit.
    EXPECT_EQ(json::dump(*log), R"([{"#e":[")" + issue +
                                    R"("],"#t":["assignment","unassignment"],"authors":[")" +
                                    author.public_key().hex() + R"(",")" + owner_hex + R"(",")" + me +
                                    R"("],"kinds":[1],"limit":500}])");
    const auto note = json::parse(*fx.http->requests[2].body);
    ASSERT_TRUE(note);
    const json::Value* tags = note->find("tags");
    ASSERT_TRUE(tags && tags->is_array() && !tags->as_array().empty());
    // The prior is the last tag and names the owner's note, the caller's head after replay.
    EXPECT_EQ(json::dump(tags->as_array().back()), R"(["prior",")" + head.find("id")->as_string() + R"("])");
  }
}

// The first read is looked at where its events stand, and only checked events are acted on, wherever they
// stand in the reply: a forged root before the genuine one, the caller's newest note failing its check
// before an older one that passes, a note that moves the caller's head before the root that names its
// author's key as one that counts.
TEST(AssignmentContext, ActsOnCheckedEventsWhereverTheyStand) {
  const auto author =
      *nostr::SecretKey::parse("2b2990fedc2a40647f9717d5a3c29302f8b3d1b162db2997c55ab1d534a48336");
  const auto owner =
      *nostr::SecretKey::parse("1b2a96ee6c25a5a7b26174cb3cb140754695f59ef31f89ba0d247d5a9c55d1ae");
  const auto me =
      *nostr::SecretKey::parse("7f7214f54b9d3cf6fc3f0d55392826736fa01f5109ea820a83ec9812bfbac0a9");
  const std::string owner_hex = owner.public_key().hex(), me_hex = me.public_key().hex();
  const nostr::Event root =
      nostr::sign_event(author, 1000, 1621, {{"a", "30617:" + owner_hex + ":sorn"}}, "bug");
  // Past the clock, so that the caller's notes date the note.
  const std::int64_t later = nostr::unix_now() + 100000;
  auto op = [&](const nostr::SecretKey& by, std::int64_t at) {
    return nostr::sign_event(by, at, 1, {{"e", root.id, "", "root"}, {"p", me_hex}, {"t", "assignment"}},
                             "Assigned this issue to me");
  };
  // The event at another time, its id recomputed and its signature not made again.
  auto redated = [](nostr::Event ev, std::int64_t at) {
    ev.created_at = at;
    ev.id = nostr::compute_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content);
    return ev;
  };
  const std::string stranger = nostr::SecretKey::parse(std::string(63, '3') + "1")->public_key().hex();
  const nostr::Event by_author = op(author, 1500), mine_old = op(me, later), mine_new = op(me, later + 10);
  // Changing only the pubkey keeps root.id, which is then no longer the hash of the fields, so
  // this copy fails its check.
  nostr::Event root_elsewhere = root;  // the root's id under another author
  root_elsewhere.pubkey = stranger;
  struct Case {
    const char* name;
    std::vector<nostr::Event> reply;
    std::string prior;
    std::optional<std::int64_t> at;  // none: dated by the clock
  };
  // In the second case the copy of mine_new redated to later + 500 has a fresh id but the old
  // signature, so it fails; the newest checked note of the caller is at later + 10, giving later +
  // 11 and mine_new as the prior. In the other cases the only dated note is the author's at 1500,
  // well before the clock.
  const Case cases[] = {
      {"a root under another key before the genuine root",
       {root_elsewhere, root, by_author},
       by_author.id,
       std::nullopt},
      {"the caller's newest note failing its check before older ones",
       {root, mine_old, redated(mine_new, later + 500), mine_new},
       mine_new.id,
       later + 11},
      {"the author's note before the root", {by_author, root}, by_author.id, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client::testing::ClientFixture fx;
    auto client = fx.make();
    ASSERT_EQ(client.public_key_hex(), me_hex);
    json::Array reply;
    for (const auto& ev : c.reply) reply.push_back(nostr::to_json(ev));
    // Only the first query and the submission are scripted, and two requests are asserted below,
    // so this reply alone decides the prior.
    fx.http
        ->on("POST", "http://relay.test/query", client::testing::status(200, json::dump(json::Value(reply))))
        .on("POST", "http://relay.test/events",
            client::testing::status(200, R"({"accepted":true,"message":""})"));
    AssignmentArgs a;
    a.issue = root.id;
    a.repo_owner = owner_hex;
    a.repo_id = "sorn";
    a.assignee = {me_hex};
    CapturedOutput out;
    const std::int64_t before = nostr::unix_now();
    auto r = cmd_assign(client, a, AssignmentOp::Assign);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(fx.http->requests.size(), 2u);
    const auto note = json::parse(*fx.http->requests[1].body);
    ASSERT_TRUE(note);
    const json::Value& tags = *note->find("tags");
    EXPECT_EQ(json::dump(tags.as_array().back()), R"(["prior",")" + c.prior + R"("])");
    const std::int64_t at = note->find("created_at")->as_int();
    if (c.at) {
      EXPECT_EQ(at, *c.at);
    } else {
      EXPECT_GE(at, before);
      EXPECT_LE(at, nostr::unix_now());
    }
  }
}

}  // namespace
}  // namespace sorn::cli::commands::issues
