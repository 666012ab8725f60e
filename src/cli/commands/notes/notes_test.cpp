/*
 * Tests the notes helpers from internal.h directly, with no relay: slug rules and their exact
 * messages, snapshots read from hand-built events, skipping and counting of notes in listings,
 * building the set and rm events, candidate lines, the get argument rules and profile name
 * matching. Events come from the event() helper and pass through its fields unchecked, so these
 * tests exercise tags, times and content, not signatures; ReadableLists alone goes through JSON
 * and ReplyEvents the way a relay reply would.
 */
#include <gtest/gtest.h>

#include "cli/commands/notes/internal.h"

namespace sorn::cli::commands::notes {
namespace {

const std::string kPk = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";

TEST(NotesSlug, Rules) {
  struct Row {
    std::string text;
    std::string error;  // "" when accepted
  };
  // Two bytes, so 41 copies are 82 bytes and fail the length check, while 40 copies are 80 bytes,
  // pass it and then fail on the character itself.
  const std::string e_acute = "\xC3\xA9";
  std::string long41, long40;
  for (int i = 0; i < 41; ++i) long41 += e_acute;
  for (int i = 0; i < 40; ++i) long40 += e_acute;
  // The length message counts bytes, not characters, and the rejected character is quoted whole,
  // both bytes, with ' backslash-escaped but " left bare.
  const Row rows[] = {
      {"a-z_0.9", ""},
      {std::string(80, 'a'), ""},
      {"", "slug cannot be empty"},
      {std::string(81, 'a'), "slug too long (81 > 80 chars)"},
      {long41, "slug too long (82 > 80 chars)"},
      {long40, "slug contains invalid character '" + e_acute + "'; allowed: a-z 0-9 - _ ."},
      {"aBc", "slug contains invalid character 'B'; allowed: a-z 0-9 - _ ."},
      {"a b", "slug contains invalid character ' '; allowed: a-z 0-9 - _ ."},
      {"a'b", "slug contains invalid character '\\''; allowed: a-z 0-9 - _ ."},
      {"a\"b", "slug contains invalid character '\"'; allowed: a-z 0-9 - _ ."},
      {"a\\b", "slug contains invalid character '\\\\'; allowed: a-z 0-9 - _ ."},
      {"a\nb", "slug contains invalid character '\\n'; allowed: a-z 0-9 - _ ."},
  };
  for (const auto& r : rows) {
    auto s = parse_slug(r.text);
    if (r.error.empty()) {
      EXPECT_TRUE(s) << r.text;
    } else {
      ASSERT_FALSE(s) << r.text;
      // Every rejected slug is a usage error, not an internal one.
      EXPECT_EQ(s.error().kind, CliError::Kind::Usage);
      EXPECT_EQ(s.error().message, r.error);
    }
  }
}

// Defaults give a note at time 100; content is "c" so ReadableLists can check that full_snapshot
// brings back the content a listing clears.
nostr::Event event(nostr::Tags tags, std::int64_t at = 100, std::uint16_t kind = kNoteKind) {
  nostr::Event ev;
  ev.id = std::string(64, 'a');
  ev.pubkey = kPk;
  ev.created_at = at;
  ev.kind = kind;
  ev.tags = std::move(tags);
  ev.content = "c";
  ev.sig = std::string(128, 'b');
  return ev;
}

TEST(NotesSnapshot, FromEvent) {
  // The empty tag is skipped, "t" with no value or an empty one adds no topic, the second d
  // replaces the first, and "+12" is accepted because parse_u64 allows a leading plus.
  auto s = NoteSnapshot::from_event(event(
      {{"t"}, {"t", ""}, {"t", "x"}, {"d", "a"}, {"d", "b"}, {"published_at", "+12"}, {"title", "T"}, {}}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->slug, "b");
  EXPECT_EQ(s->tags, std::vector<std::string>{"x"});
  EXPECT_EQ(s->published_at, 12u);
  EXPECT_EQ(s->title, "T");
  EXPECT_FALSE(s->summary);
  // Twenty nines overflow a u64, so published_at is left empty while the snapshot itself still
  // succeeds.
  auto bad = NoteSnapshot::from_event(event({{"d", "a"}, {"published_at", "99999999999999999999"}}));
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->published_at);
  EXPECT_EQ(NoteSnapshot::from_event(event({{"title", "x"}})).error().message,
            "kind:30023 event is missing the required `d` tag");
  // The kind is checked before any tag, so this event with a d tag still fails on kind 1.
  EXPECT_EQ(NoteSnapshot::from_event(event({{"d", "a"}}, 1, 1)).error().message,
            "expected kind:30023, got 1");
}

// The notes of a listing (ls, get by name): a note without a d tag, or with one that no naddr can name, is
// skipped and counted, whoever wrote it; the line on standard error names the causes.
TEST(NotesSnapshot, ReadableLists) {
  struct Row {
    const char* name;
    std::vector<nostr::Tags> notes;
    std::vector<std::string> slugs;  // of the notes kept
    std::string line;                // on standard error
  };
  // A d of 256 bytes fails naddr encoding and counts as long_d while 255 bytes is kept; an
  // uppercase "D" is not a d tag; with two causes each gets its count, in the fixed cause order.
  const Row rows[] = {
      {"a d tag over 255 bytes is skipped",
       {{{"d", "ok"}}, {{"d", std::string(256, 'x')}}, {{"d", std::string(255, 'x')}}},
       {"ok", std::string(255, 'x')},
       "skipped 1 unreadable note(s): a d tag over 255 bytes that no naddr can carry\n"},
      {"an empty d tag, or one with no value, is a d tag", {{{"d", ""}}, {{"d"}}}, {"", ""}, ""},
      {"no d tag after good notes",
       {{{"d", "ok"}}, {{"title", "no d"}}},
       {"ok"},
       "skipped 1 unreadable note(s): no d tag\n"},
      {"no d tag and a d tag too long",
       {{{"title", "no d"}}, {{"d", std::string(256, 'x')}}, {{"D", "ok"}}, {{"d", "ok"}}},
       {"ok"},
       "skipped 3 unreadable note(s): no d tag (2), a d tag over 255 bytes that no naddr can carry (1)\n"},
  };
  for (const auto& r : rows) {
    json::Value list = json::Value::array();
    for (const auto& tags : r.notes) list.push(nostr::to_json(event(tags)));
    // Each event goes through JSON text and ReplyEvents, as a relay reply would, so readable_notes
    // gets the same views a listing gets.
    const ReplyEvents reply = ReplyEvents::read(json::dump(list, json::KeyOrder::Insertion)).value();
    std::vector<json::View> events;
    for (const json::View e : reply) events.push_back(e);
    const Readable got = readable_notes(events);
    std::vector<std::string> slugs;
    for (const auto& n : got.notes) slugs.push_back(n.snapshot.slug);
    EXPECT_EQ(slugs, r.slugs) << r.name;
    EXPECT_EQ(skipped_line(got), r.line) << r.name;
    // Kept snapshots have empty content; full_snapshot reads the event again and must bring back
    // the "c" set by event().
    for (const auto& n : got.notes) EXPECT_EQ(full_snapshot(n).content, "c") << r.name;
  }
  Readable elements;
  // Set by hand because these tests build no element that fails to read as an event; with one
  // cause the line carries no count.
  elements.unreadable = 2;
  EXPECT_EQ(skipped_line(elements), "skipped 2 unreadable note(s): not a well-formed event\n");
  // A second cause switches the line to per-cause counts, with the total 3 up front.
  elements.long_d = 1;
  EXPECT_EQ(skipped_line(elements),
            "skipped 3 unreadable note(s): not a well-formed event (2), a d tag over 255 bytes that no naddr "
            "can carry (1)\n");
}

TEST(NotesBuild, CarriesAndReplaces) {
  NoteSnapshot cur;
  cur.title = "Old";
  cur.summary = "S";
  cur.tags = {"b", "a"};
  cur.published_at = 7;
  // With every argument absent, title, summary, topics and published_at all come from the current
  // note, in tag order d, title, summary, t, published_at.
  auto ev = build_set_event(cur, "s", std::nullopt, std::nullopt, std::nullopt, "body", 100);
  ASSERT_TRUE(ev);
  EXPECT_EQ(
      ev->tags,
      (nostr::Tags{
          {"d", "s"}, {"title", "Old"}, {"summary", "S"}, {"t", "b"}, {"t", "a"}, {"published_at", "7"}}));
  auto cleared =
      build_set_event(cur, "s", std::string(""), std::string(""), std::vector<std::string>{}, "", 100);
  EXPECT_EQ(cleared->tags, (nostr::Tags{{"d", "s"}, {"title", ""}, {"summary", ""}, {"published_at", "7"}}));
  cur.summary.reset();
  cur.published_at.reset();
  // Without a published_at on the current note, now (100) is stamped instead.
  auto stamped = build_set_event(cur, "s", std::nullopt, std::nullopt, std::nullopt, "", 100);
  EXPECT_EQ(stamped->tags,
            (nostr::Tags{{"d", "s"}, {"title", "Old"}, {"t", "b"}, {"t", "a"}, {"published_at", "100"}}));
  auto first = build_set_event(std::nullopt, "s", std::nullopt, std::nullopt, std::nullopt, "", 100);
  EXPECT_EQ(first.error().message, "--title is required on first publish (NIP-23)");
  // Deletion is kind 5 with one a tag holding "30023:<pubkey>:<slug>" and empty content.
  auto rm = build_rm_event(coord_for(*nostr::PublicKey::from_hex(kPk), "s"));
  EXPECT_EQ(rm.kind, 5);
  EXPECT_EQ(rm.tags, (nostr::Tags{{"a", "30023:" + kPk + ":s"}}));
  EXPECT_EQ(rm.content, "");
}

TEST(NotesOutput, CandidatesAndOrder) {
  std::vector<NoteSnapshot> list(3);
  list[0].pubkey = "p0";
  list[0].updated_at = 5;
  list[0].title = "A";
  list[1].pubkey = "p1";
  list[1].updated_at = 9;
  list[2].pubkey = "p2";
  list[2].updated_at = 5;
  // p1 (9) comes first; p0 and p2 tie at 5 and keep their input order; an empty title prints
  // "(untitled)".
  EXPECT_EQ(format_note_candidates(list), "  p1 9 (untitled)\n  p0 5 A\n  p2 5 (untitled)\n");
  EXPECT_EQ(format_note_candidates({}), "");
}

TEST(NotesArgs, GetRulesAndNames) {
  struct Row {
    bool naddr, name, author, latest;
    std::string error;
  };
  // The row with both --author and --latest under --naddr expects the --author message, so that
  // check comes first.
  const Row rows[] = {
      {false, false, false, false, "exactly one of --naddr or --name is required"},
      {true, true, false, false, "exactly one of --naddr or --name is required"},
      {true, false, true, true, "--author only applies with --name; --naddr already identifies the author"},
      {true, false, false, true, "--latest only applies with --name; --naddr already identifies one note"},
      {false, true, true, true, "--latest and --author are mutually exclusive"},
      {false, true, true, false, ""},
      {true, false, false, false, ""},
  };
  for (const auto& r : rows) {
    auto ok = validate_get_args(r.naddr, r.name, r.author, r.latest);
    EXPECT_EQ(ok ? std::string() : ok.error().message, r.error);
  }
  auto profile = [](std::string content) {
    nostr::Event ev;
    ev.content = std::move(content);
    return ev;
  };
  EXPECT_TRUE(profile_matches(profile(R"({"name":"Ada"})"), "aDA"));
  // An empty display_name is still present, so name is never consulted and "Ada" does not match.
  EXPECT_FALSE(profile_matches(profile(R"({"display_name":"","name":"Ada"})"), "Ada"));
  EXPECT_TRUE(profile_matches(profile(R"({"display_name":5,"name":"Ada"})"), ""));
  // Read as JSON.parse reads it: an unpaired surrogate elsewhere, or a repeated key, never hides the name.
  EXPECT_TRUE(profile_matches(profile(R"({"about":"\ud83d","name":"Ada"})"), "ada"));
  // A repeated key keeps its last value and an out-of-range number does not fail the parse, so
  // "Ada" is the name compared.
  EXPECT_TRUE(profile_matches(profile(R"({"name":"Bo","n":1e400,"name":"Ada"})"), "ada"));
  // Case folding is ASCII only, so the non-ASCII letters here are compared as they are and do not
  // match.
  EXPECT_FALSE(profile_matches(profile(R"({"name":"\u00c9va"})"), "\xC3\xA9va"));
  // Content that is not JSON matches nothing, not even an empty search.
  EXPECT_FALSE(profile_matches(profile("not json"), ""));
}

}  // namespace
}  // namespace sorn::cli::commands::notes
