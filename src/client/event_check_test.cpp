/*
 * Tests EventCheck with events signed by two fixed keys, each event a channel message tagged "h"
 * and "d". A table of altered events runs through an id filter and an author filter, with and
 * without signature checks. Each event is checked as a copy, as a compact EventList record and as
 * an EventRef view, and all three must agree. Further tests cover which filter fields count, kinds
 * past 16 bits, duplicate members, unreadable replies and the newest pick.
 */
#include "client/event_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "util/json_doc.h"

namespace sorn::client {
namespace {

// Parses a fixed hex secret key and reports a failed parse as a test failure.
nostr::SecretKey key_of(const char* hex) {
  auto k = nostr::SecretKey::parse(hex);
  EXPECT_TRUE(k.has_value());
  return std::move(*k);
}

// Parsed once on first use and shared by every test.
const nostr::SecretKey& alice() {
  static const nostr::SecretKey k =
      key_of("b2ccf6f8a900b3e13188c6b70cd9fdb6a9b37cd254c95ab618242b0c53c0f9c2");
  return k;
}
const nostr::SecretKey& mallory() {
  static const nostr::SecretKey k =
      key_of("0000000000000000000000000000000000000000000000000000000000000003");
  return k;
}

const std::string kChannel = "6a1f0c3e-9d2b-4c5a-8e7f-0a1b2c3d4e5f";
// A second channel value, so moving the "h" tag to it changes what an author filter answers.
const std::string kOther = "00000000-0000-4000-8000-000000000000";

json::Value filter_of(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  // On a parse failure the case goes on with a default Value and fails on its own expectations.
  return v ? *v : json::Value();
}

std::string reply_of(const std::vector<nostr::Event>& events) {
  json::Array a;
  for (const auto& e : events) a.push_back(nostr::to_json(e));
  return json::dump(json::Value(std::move(a)));
}

// The "h" tag comes first, so tags[0][1] is the channel that the cases below alter.
nostr::Event message(const nostr::SecretKey& key, std::uint16_t kind = 9,
                     const std::string& channel = kChannel, std::int64_t at = 1700000000) {
  return nostr::sign_event(key, at, kind, {{"h", channel}, {"d", "x"}}, "hello");
}

// Recomputes the id from the altered fields, which needs no key; the signature stays the one made
// for the old id.
void rehash(nostr::Event& e) { e.id = nostr::compute_id(e.pubkey, e.created_at, e.kind, e.tags, e.content); }

// The hostile replies a relay can give, against checks with and without trust in the author.
TEST(EventCheck, HostileEventsCountAsAbsent) {
  const nostr::Event good = message(alice());
  const std::string alice_hex = good.pubkey;
  const json::Value by_id = filter_of(R"({"ids":[")" + good.id + R"("],"limit":1})");
  const json::Value by_author =
      filter_of(R"({"authors":[")" + alice_hex + R"("],"kinds":[9],"#h":[")" + kChannel + R"("]})");
  struct Case {
    const char* what;
    std::function<void(nostr::Event&)> change;
    // Expected results for the id filter unchecked, the author filter unchecked, and the author
    // filter verified.
    bool by_id_unsigned, by_author_unsigned, by_author_signed;
  };
  const Case cases[] = {
      {"the event itself", [](nostr::Event&) {}, true, true, true},
      {"wrong id", [](nostr::Event& e) { e.id[0] = e.id[0] == 'a' ? 'b' : 'a'; }, false, false, false},
      {"upper-case id",
       [](nostr::Event& e) {
         // The same digits upper-cased fail is_lower_hex before any hash is made.
         for (char& c : e.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       false, false, false},
      // The fault of a lookup that believed a matching id: another channel under the original id.
      {"altered tag, original id", [](nostr::Event& e) { e.tags[0][1] = kOther; }, false, false, false},
      {"altered content, original id", [](nostr::Event& e) { e.content = "bye"; }, false, false, false},
      {"altered and re-hashed",
       [](nostr::Event& e) {
         // The id matches the fields again, so the unchecked author filter takes the event. The id
         // filter lists the old id, and the signature was made over that old id, so both other
         // checks refuse it.
         e.content = "bye";
         rehash(e);
       },
       false, true, false},
      {"another channel, re-hashed",
       [](nostr::Event& e) {
         // Re-hashing repairs the id, but the "h" value no longer answers the author filter.
         e.tags[0][1] = kOther;
         rehash(e);
       },
       false, false, false},
      {"wrong kind", [](nostr::Event& e) { e = message(alice(), 7); }, false, false, false},
      {"wrong author", [](nostr::Event& e) { e = message(mallory()); }, false, false, false},
      {"author swapped, re-hashed",
       [](nostr::Event& e) {
         // Another key's pubkey with the old signature; the authors condition refuses it before
         // any hash is made.
         e.pubkey = message(mallory()).pubkey;
         rehash(e);
       },
       false, false, false},
      {"bad signature", [](nostr::Event& e) { e.sig[5] = e.sig[5] == '0' ? '1' : '0'; }, true, true, false},
      {"no signature", [](nostr::Event& e) { e.sig.clear(); }, true, true, false},
  };
  const EventCheck id_check({by_id}, Signature::Unchecked);
  const EventCheck unsigned_check({by_author}, Signature::Unchecked);
  const EventCheck signed_check({by_author}, Signature::Verified);
  for (const auto& c : cases) {
    nostr::Event ev = good;
    c.change(ev);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(id_check.passes(ev), c.by_id_unsigned);
    EXPECT_EQ(unsigned_check.passes(ev), c.by_author_unsigned);
    EXPECT_EQ(signed_check.passes(ev), c.by_author_signed);
    // Checked where it stands in a reply, as a compact record and as a view into the reply's tape, the
    // check takes and refuses exactly what it does for the copied event.
    const std::string one = reply_of({ev});
    auto list = EventList::parse(one);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    auto doc = json::Doc::parse(one);
    ASSERT_TRUE(doc);
    // The same one-event reply is read both as compact records and as a view into a parsed
    // document.
    auto ref = nostr::event_ref_from_json(doc->root().at(0));
    for (const EventCheck* check : {&id_check, &unsigned_check, &signed_check}) {
      const bool copied = check->passes(ev);
      EXPECT_EQ(check->passes((*list)[0]), copied);
      EXPECT_EQ(check->take((*list)[0]).has_value(), copied);
      // With a single record, newest_passing finds one exactly when that record passes.
      EXPECT_EQ(newest_passing(*list, *check).has_value(), copied);
      // The view reader refuses what is no NIP-01 event (an upper-case id, no signature): it never passes.
      EXPECT_EQ(ref && check->passes(*ref), copied && static_cast<bool>(ref));
    }
    if (ref) {
      // The round trip through the view reader gives identical JSON, so the view and the copy are
      // checked on the same fields.
      EXPECT_EQ(nostr::to_json(nostr::to_event(*ref)), nostr::to_json(ev));
    }
    // The same through a reply, beside a non-object and an ill-typed element.
    std::string reply = one;
    // Inserted right after the opening bracket: values that are not events, and an object whose id
    // is a number. All of them are skipped without error.
    reply.insert(1, R"("text",5,null,[],{"id":1},)");
    auto got = passing_events(reply, signed_check);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), c.by_author_signed ? 1u : 0u);
  }
}

// Each case holds a properly signed event to its filters under Verified, so only the filter
// conditions decide. An empty list refuses, every tag condition must hold, filters are
// alternatives, and a filter with nothing checkable accepts.
TEST(EventCheck, WhatFiltersAsk) {
  const nostr::Event ev = message(alice());
  struct Case {
    std::vector<std::string> filters;
    bool passes;
  } cases[] = {
      {{R"({"kinds":[9]})"}, true},
      {{R"({"kinds":[1,9],"limit":1,"search":"x","since":1,"until":2})"}, true},
      {{R"({"kinds":[]})"}, false},
      {{R"({"#h":[")" + kChannel + R"("]})"}, true},
      {{R"({"#h":[")" + kOther + R"("]})"}, false},
      {{R"({"#h":[")" + kChannel + R"("],"#d":["y"]})"}, false},
      {{R"({"#d":["y"]})", R"({"#d":["x"]})"}, true},
      {{R"({"authors":[")" + ev.pubkey + R"("]})"}, true},
      {{R"({"authors":[")" + message(mallory()).pubkey + R"("]})"}, false},
      {{R"({"ids":[]})"}, false},
      // A filter that constrains nothing checkable: every sound event answers it.
      {{R"({"limit":3})"}, true},
      // No filter, or one that is no object, asks for nothing an event could answer.
      {{}, false},
      {{R"([1])"}, false},
  };
  for (const auto& c : cases) {
    std::vector<json::Value> filters;
    for (const auto& f : c.filters) filters.push_back(filter_of(f));
    EXPECT_EQ(EventCheck(filters, Signature::Verified).passes(ev), c.passes)
        << json::dump(json::Value(filters));
  }
}

TEST(EventCheck, KindsBeyondSixteenBitsNeverPass) {
  // An event of kind 65545 hashed as if it were kind 9 (65545 mod 65536) must not pass as kind 9.
  nostr::Event ev = message(alice());
  std::string reply = reply_of({ev});
  const std::string kind9 = R"("kind":9)";
  // Only the text changes, so the id and signature stay those of the kind-9 event. Both kinds are
  // listed, which leaves the 16-bit limit as the only reason to refuse.
  reply.replace(reply.find(kind9), kind9.size(), R"("kind":65545)");
  const EventCheck check({filter_of(R"({"kinds":[9,65545]})")}, Signature::Unchecked);
  auto got = passing_events(reply, check);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(EventCheck, DuplicateMembersAreReadOnceForTheCheckAndTheUse) {
  // The last "tags" member counts for the check; the event handed on carries exactly what was checked.
  const nostr::Event ev = message(alice());
  std::string reply = reply_of({ev});
  const std::string tags = R"("tags":)";
  // An earlier "tags" member names the other channel. The original member after it is the one
  // read, so the id and signature still match.
  reply.insert(reply.find(tags), R"("tags":[["h",")" + kOther + R"("]],)");
  const EventCheck check({filter_of(R"({"ids":[")" + ev.id + R"("]})")}, Signature::Verified);
  auto got = passing_events(reply, check);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front().tags, ev.tags);
}

TEST(EventCheck, UnreadableRepliesAreErrorsNotEmptyAnswers) {
  const EventCheck check({filter_of(R"({"kinds":[9]})")}, Signature::Unchecked);
  const nostr::Event ev = message(alice());
  for (const std::string& reply :
       {std::string("{}"), std::string("not json"), std::string("["), std::string(R"([{"id":"a"}] x)")}) {
    EXPECT_FALSE(passing_events(reply, check)) << reply.substr(0, 80);
  }
  // A member no field uses spoils nothing, however deep it nests: the event is read as JSON.parse reads it.
  std::string deep = reply_of({ev});
  // A member nesting 600 arrays goes before the closing brace. Dropping the final bracket then
  // lets the second event be appended inside the same array.
  deep.insert(deep.size() - 2, R"(,"x":)" + std::string(600, '[') + std::string(600, ']'));
  deep.pop_back();
  auto both = passing_events(deep + "," + reply_of({ev}).substr(1), check);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  // An empty array is a readable answer with no events, unlike the errors above.
  auto empty = passing_events("[]", check);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(EventCheck, NewestPassingSkipsWhatFailsWhereItStands) {
  // The newest that passes, as newest_event over passing_events picks it, whatever stands around it:
  // newer forgeries and strangers' events never win over an older sound event.
  const nostr::Event old_one = message(alice(), 9, kChannel, 10);
  const nostr::Event same_a = message(alice(), 9, kChannel, 20);
  nostr::Event same_b = same_a;
  same_b.tags.push_back({"x", "y"});
  // Re-signed at the same created_at with an extra tag: a second sound event with a different id,
  // for the tie cases.
  same_b = nostr::sign_event(alice(), 20, 9, same_b.tags, same_b.content);
  nostr::Event forged = message(alice(), 9, kChannel, 30);
  // Content changed after signing, so the id no longer matches the fields.
  forged.content = "altered";
  nostr::Event bad_sig = message(alice(), 9, kChannel, 40);
  // One signature character changed: the event passes unchecked and fails verified.
  bad_sig.sig[3] = bad_sig.sig[3] == '0' ? '1' : '0';
  const nostr::Event stranger = message(mallory(), 9, kChannel, 50);
  const nostr::Event other_channel = message(alice(), 9, kOther, 60);
  const json::Value filter =
      filter_of(R"({"authors":[")" + old_one.pubkey + R"("],"#h":[")" + kChannel + R"("]})");
  struct Case {
    const char* what;
    std::vector<nostr::Event> reply;
    std::optional<std::string> unsigned_pick, signed_pick;
  };
  // At equal created_at the smaller id is the version kept.
  const std::string tie = same_a.id < same_b.id ? same_a.id : same_b.id;
  // In "newer failures first", the unchecked pick is bad_sig at 40, because the stranger fails the
  // author and other_channel fails the channel. The verified pick falls back to old_one.
  const Case cases[] = {
      {"empty", {}, std::nullopt, std::nullopt},
      {"only failures", {stranger, other_channel, forged}, std::nullopt, std::nullopt},
      {"newer failures first", {other_channel, stranger, bad_sig, forged, old_one}, bad_sig.id, old_one.id},
      {"sound event first", {old_one, forged, bad_sig, stranger}, bad_sig.id, old_one.id},
      {"tie: smallest id", {same_a, old_one, same_b}, tie, tie},
      {"tie reversed", {same_b, same_a, old_one}, tie, tie},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = EventList::parse(reply_of(c.reply));
    ASSERT_TRUE(list);
    for (const auto signature : {Signature::Unchecked, Signature::Verified}) {
      const EventCheck check({filter}, signature);
      const auto& want = signature == Signature::Verified ? c.signed_pick : c.unsigned_pick;
      const auto got = newest_passing(*list, check);
      // A reference computed separately, by copying every passing event, to compare against.
      const auto reference = newest_event(passing_events(*list, check));
      ASSERT_EQ(got.has_value(), want.has_value());
      ASSERT_EQ(reference.has_value(), want.has_value());
      if (!want) continue;
      EXPECT_EQ(got->id, *want);
      EXPECT_EQ(reference->id, *want);
    }
  }
}

TEST(EventCheck, NewestIsLatestThenSmallestId) {
  const nostr::Event a = message(alice(), 9, kChannel, 10);
  // Same created_at as a but another channel, so its id differs, and the tie goes to the smaller
  // id whatever the input order.
  const nostr::Event b = message(alice(), 9, kOther, 10);
  const nostr::Event older = message(alice(), 9, kChannel, 9);
  const nostr::Event& smaller = a.id < b.id ? a : b;
  EXPECT_EQ(newest_event({a, b, older})->id, smaller.id);
  EXPECT_EQ(newest_event({older, b, a})->id, smaller.id);
  EXPECT_EQ(newest_event({older})->id, older.id);
  EXPECT_FALSE(newest_event({}));
  EXPECT_TRUE(is_newer(a, older));
  EXPECT_FALSE(is_newer(older, a));
  // An event is not newer than itself: the comparison is strict.
  EXPECT_FALSE(is_newer(a, a));
}

}  // namespace
}  // namespace sorn::client
