/*
 * Table-driven tests cover the messages helpers: kind parsing, the get and thread filters, picking
 * an author from name matches, the edit content bound, and the diff cut with its metadata. Filters
 * are compared as json::dump text, so each expected string fixes key order and number formatting
 * as well as values. Most table checks stream their input after the assertion, so a failing row
 * can be told apart. No client is constructed.
 */
#include "cli/commands/messages/reads.h"

#include <gtest/gtest.h>

namespace sorn::cli::commands::messages {
namespace {

// The channel id is lower-case. The get cases expect it back as the "#h" value, so upper-case and
// braced inputs are shown to be rewritten to this form.
const char* kCh = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";

TEST(MessagesKinds, PiecesAsUnsigned64) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> want;
  };
  // Each row pairs an input with the kinds kept. In the "-0" row, a sign fails from_chars, a lone
  // "+" is empty after its prefix is removed, and " + 3" keeps a space after the "+".
  const Case cases[] = {
      {"9, 45001,abc,,+40003", {9, 45001, 40003}},
      {"1,1984", {1, 1984}},
      {"abc", {}},
      {"-1", {}},
      {"-0,+,++2, + 3,3 4", {}},
      {"\t7\n", {7}},
      {"18446744073709551615", {18446744073709551615u}},
      // One past the largest value (and far past it) must not wrap round to small kinds.
      {"18446744073709551616,18446744073709551617,99999999999999999999999,9", {9}},
      {"0x10,1e3,1.5,09", {9}},
      {"", {}},
      {",,,", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_kinds(c.text), c.want) << c.text;
}

TEST(MessagesGet, FilterCanonicalChannelKindsAndLimit) {
  struct Case {
    GetArgs args;
    const char* want;  // after "#h"
  };
  // Every expected filter starts with "#h" and the canonical channel, so only the tail differs per
  // case.
  const std::string h = std::string(R"({"#h":[")") + kCh + R"("],)";
  const std::string upper = "0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B";
  // The rows are: defaults; upper case with limit 1000 capped to 200; braced input with limit 0
  // kept, before 7, since 3, and a --kinds of only "abc" falling back to the default list; and an
  // explicit --kinds.
  const Case cases[] = {
      {{kCh, {}, {}, {}, {}}, R"("kinds":[9,40002,40008,45001,45003],"limit":50})"},
      {{upper, 1000, {}, {}, {}}, R"("kinds":[9,40002,40008,45001,45003],"limit":200})"},
      {{"{" + upper + "}", 0, 7, 3, std::string("abc")},
       R"("kinds":[9,40002,40008,45001,45003],"limit":0,"since":3,"until":7})"},
      {{kCh, 200, {}, {}, std::string("1, 1984")}, R"("kinds":[1,1984],"limit":200})"},
  };
  for (const auto& c : cases) {
    auto f = get_filter(c.args);
    ASSERT_TRUE(f) << c.args.channel;
    EXPECT_EQ(json::dump(*f), h + c.want) << c.args.channel;
  }
  // A channel that is not a UUID fails before any filter is built, and the error carries the
  // validator's message.
  auto bad = get_filter({"nope", {}, {}, {}, {}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid UUID: nope");
}

TEST(MessagesThread, TwoFilters) {
  const std::string root(64, 'a');
  ThreadArgs a;
  // 9999 is over the thread maximum, so the replies filter carries 500. The root filter asks for
  // 1.
  a.limit = 9999;
  auto f = thread_filters(kCh, root, a);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(json::dump(f[0]), R"({"#e":[")" + root + R"("],"#h":[")" + kCh +
                                  R"("],"kinds":[9,40002,40003,40008,45003],"limit":500})");
  EXPECT_EQ(json::dump(f[1]),
            std::string(R"({"#h":[")") + kCh + R"("],"ids":[")" + root + R"("],"limit":1})");
  // Limit 0 is kept rather than replaced by the default, and depth_limit appears only once set.
  // The dump places it before "kinds" even though it was set after, so keys come out in sorted
  // order.
  a.limit = 0;
  a.depth_limit = 2;
  EXPECT_EQ(json::dump(thread_filters(kCh, root, a)[0]),
            R"({"#e":[")" + root + R"("],"#h":[")" + kCh +
                R"("],"depth_limit":2,"kinds":[9,40002,40003,40008,45003],"limit":0})");
}

// Covers no match, one match, and seven matches. A single match returns its key without comparing
// its label to the name.
TEST(MessagesSearch, PickAuthor) {
  auto none = pick_author({}, "ann");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "no user found with name 'ann' \xE2\x80\x94 pass a hex pubkey or npub instead");
  EXPECT_EQ(*pick_author({{"k1", "Ann"}}, "ann"), "k1");
  std::vector<ProfileMatch> many;
  // Each ProfileMatch is {pubkey, label}, so "k" values are keys and "L" values are the labels in
  // the message.
  for (int i = 1; i <= 7; ++i) many.push_back({"k" + std::to_string(i), "L" + std::to_string(i)});
  auto amb = pick_author(many, "ann");
  ASSERT_FALSE(amb);
  EXPECT_EQ(amb.error().kind, CliError::Kind::Usage);
  EXPECT_EQ(amb.error().message,
            "name 'ann' is ambiguous \xE2\x80\x94 matches: L1 (k1), L2 (k2), L3 (k3), L4 (k4), L5 (k5), "
            "\xE2\x80\xA6 and 2 more. Pass a pubkey instead");
  // Two matches are fewer than kAmbiguousShown, so the list has no trailing count.
  many.resize(2);
  EXPECT_EQ(pick_author(many, "ann").error().message,
            "name 'ann' is ambiguous \xE2\x80\x94 matches: L1 (k1), L2 (k2). Pass a pubkey instead");
}

// Exactly 65,536 bytes is accepted. One more byte gives a usage error naming both sizes.
TEST(MessagesEdit, ContentBound) {
  EXPECT_EQ(*read_edit_content(std::string(65536, 'a')), std::string(65536, 'a'));
  auto over = read_edit_content(std::string(65537, 'a'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, CliError::Kind::Usage);
  EXPECT_EQ(over.error().message, "content exceeds maximum size (65537 > 65536 bytes)");
}

// 61,440 bytes comes back unchanged and is not marked truncated.
TEST(MessagesDiff, CutAndMetadata) {
  const std::string fits(61440, 'x');
  auto same = read_diff(fits);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->truncated);
  EXPECT_EQ(same->text, fits);
  // A diff over the limit is cut: only "head\n" survives, followed by a truncation note.
  auto cut = read_diff("head\n@@ -1 +1 @@\n" + std::string(70000, 'y'));
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->text, "head\n\n[diff truncated \xE2\x80\x94 exceeded size limit]");

  // Each row sets file, language and description, and expects the language and alt text that
  // diff_meta produces. The branches are fixed to "a" and "b".
  struct Case {
    std::optional<std::string> file, lang, description;
    std::optional<std::string> want_lang;
    std::string want_alt;
  };
  // With no file, the alt is "Diff" even when a description is given. A language comes from a
  // known extension ("rust" for .rs) unless --lang overrides it, and "src/app" gives none.
  const Case cases[] = {
      {{}, {}, {}, {}, "Diff"},
      {{}, {}, "fix", {}, "Diff"},
      {"src/app", {}, "fix", {}, "Diff: src/app \xE2\x80\x94 fix"},
      {"src/app.rs", {}, {}, "rust", "Diff: src/app.rs"},
      {"src/app.rs", "text", {}, "text", "Diff: src/app.rs"},
      {{}, "go", {}, "go", "Diff"},
  };
  for (const auto& c : cases) {
    SendDiffParams p;
    p.file = c.file;
    p.lang = c.lang;
    p.description = c.description;
    p.source_branch = "a";
    p.target_branch = "b";
    // truncated is passed through as given, and branch is filled from the source and target
    // branches.
    const auto m = diff_meta(p, true);
    EXPECT_EQ(m.language, c.want_lang);
    EXPECT_EQ(m.alt, c.want_alt);
    EXPECT_TRUE(m.truncated);
    ASSERT_TRUE(m.branch);
    EXPECT_EQ(m.branch->first, "a");
  }
}

}  // namespace
}  // namespace sorn::cli::commands::messages
