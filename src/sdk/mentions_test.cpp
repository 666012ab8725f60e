/*
 * Table tests for stripping code regions, extracting nostr:npub1 keys and extracting @mentions,
 * plus one large run over thousands of mentions and names. Each case pairs an input with its exact
 * expected output and streams the input on failure, so a failing row names itself.
 */
#include "sdk/mentions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorn::sdk {
namespace {

using Strings = std::vector<std::string>;

TEST(StripCodeRegions, Table) {
  // Code regions become one space and an unmatched backtick stays. For "x ```y``` z" the ticks
  // pair up inline at 2–3, 4–6 and 7–8, giving three spaces between "x " and " z".
  const std::pair<std::string, std::string> cases[] = {
      {"see `@qa` now", "see   now"},
      {"```text\n@qa\n```\nafter", " after"},
      {"  ```\ncode\n  ```  tail\nnext", "   next"},  // indented fences; the closing line's rest goes too
      {"x ```y``` z", "x     z"},                     // not at a line start: inline spans, tick by tick
      {"```\nnever closed @qa", " "},
      {"a ` b", "a ` b"},
      {"a `b\nc` d", "a `b\nc` d"},
      {"``", " "},
      {"`", "`"},
      {"a``b", "a b"},
      {"```a```\n@x\n```\nz", " z"},  // the "```" inside the opening line is no closing fence
      {"intro\n\t```js\nlet a\n x ```\n```", "intro\n\t "},
      {"```\nbody\n```", " "},
      {"\r\n```\nb\n```\r\n@ok", "\r\n @ok"},
      {"caf\xc3\xa9 `\xe2\x82\xac` \xf0\x9f\x98\x80", "caf\xc3\xa9   \xf0\x9f\x98\x80"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_code_regions(in), out) << in;
}

// The tables expect extracting kNpub to give kHex and kNpub2 to give kHex2.
const std::string kHex = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
const std::string kNpub = "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6";
const std::string kHex2 = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
const std::string kNpub2 = "npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg";

// Upper-cases everything from index 5, past "npub1". Extraction must accept an upper-case data
// part; the prefix itself must stay lower-case, as the "NPUB1" row shows.
std::string upper_rest(const std::string& npub) {
  std::string s = npub;
  for (std::size_t i = 5; i < s.size(); ++i)
    s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  return s;
}

TEST(ExtractNostrUris, Table) {
  // A one-character change at the end, which the tables expect decoding to reject.
  std::string corrupted = kNpub;
  corrupted.back() = corrupted.back() == 'q' ? 'p' : 'q';
  std::string with_dash = kNpub;
  // Index 20 lies inside the 63-character candidate, so the dash makes it non-alphanumeric and it
  // is skipped before decoding.
  with_dash[20] = '-';
  // "nostr:nostr:" still matches because the search finds the inner "nostr:npub1". A 61-character
  // prefix plus a two-byte character is 63 bytes but not alphanumeric, so it gives nothing.
  struct Case {
    std::string text;
    Strings keys;
  } cases[] = {
      {"hi nostr:" + kNpub + " there", {kHex}},
      {"nostr:" + kNpub + "trailing-text-is-not-looked-at", {kHex}},
      {"nostr:" + upper_rest(kNpub), {kHex}},
      {"nostr:" + corrupted, {}},
      {"nostr:" + kNpub.substr(0, 62), {}},
      {"nostr:" + with_dash, {}},
      {"nostr:" + kNpub + " nostr:" + kNpub2 + " nostr:" + kNpub, {kHex, kHex2}},
      {"NOSTR:" + kNpub, {}},
      {"nostr:NPUB1" + kNpub.substr(5), {}},
      {"nostr:nostr:" + kNpub, {kHex}},
      {"nostr:npub1", {}},
      {"nostr:" + kNpub.substr(0, 61) + "\xc3\xa9", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_nostr_uris(c.text), c.keys) << c.text;
}

TEST(ExtractAtMentions, Table) {
  // "@Ops Leader" gives "ops" because "Ops Lead" is followed by 'e'. In "@ab\xc3\xa9" the name
  // "ab\xc3" would end inside a character, so the run "ab" wins. In "@J\xc3\xa9r" the known name
  // is followed by 'r', and the run stops at the first non-ASCII byte.
  struct Case {
    std::string text;
    Strings known;
    Strings mentions;
  } cases[] = {
      {"a@b", {}, {}},
      {"hi @", {}, {}},
      {"@ops lead, hi", {"Ops", "Ops Lead"}, {"ops lead"}},
      {"@Ops Leader", {"Ops", "Ops Lead"}, {"ops"}},
      {"@Build.Bot! @build.bot", {}, {"build.bot"}},
      {"@Bot.", {}, {"bot."}},
      {"@@qa", {}, {}},
      {"@qa", {"   "}, {"qa"}},
      {"@ops", {"  Ops  "}, {"ops"}},
      {"@opsx", {"ops"}, {"opsx"}},  // the known name is followed by a letter: fall back to the run
      {"@ops) @ops] @ops} @ops? @ops; @ops: @ops,", {"Ops"}, {"ops"}},
      {"x\t@a\n@b\f@c\r@d @e\v@f", {}, {"a", "b", "c", "d", "e"}},
      {"@Zo\xc3\xab here", {"zo\xc3\xab"}, {"zo\xc3\xab"}},
      {"@Zo\xc3\xab here", {}, {"zo"}},
      {"@J\xc3\xa9r\xc3\xb4me hi", {"J\xc3\xa9"}, {"j"}},  // non-ASCII bytes are compared exactly
      {"@a-b_c.d/e", {}, {"a-b_c.d"}},
      {"@Alice @bob @ALICE", {}, {"alice", "bob"}},
      {"@Ops Lead", {"ops lead", "OPS LEAD"}, {"ops lead"}},
      {"no mention here", {"x"}, {}},
      {"", {"x"}, {}},
      // The known name must end on a character boundary of the text.
      {"@ab\xc3\xa9", {std::string("ab\xc3")}, {"ab"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_at_mentions_with_known(c.text, c.known), c.mentions) << c.text;
  }
}

TEST(ExtractAtMentions, LongTextsStayBounded) {
  // Many eligible "@" against many names, each walking only as far as the names reach.
  std::string text;
  // i % 300 cycles user0 through user299, so deduplication leaves 300 mentions in first-appearance
  // order. Each is followed by a space, which ends a known-name match.
  for (int i = 0; i < 4096; ++i) text += "@user" + std::to_string(i % 300) + " ";
  Strings known;
  // The names are capitalised; matching folds ASCII case and the mention is lower-cased.
  for (int i = 0; i < 2000; ++i) known.push_back("User" + std::to_string(i));
  auto mentions = extract_at_mentions_with_known(text, known);
  ASSERT_EQ(mentions.size(), 300u);
  EXPECT_EQ(mentions.front(), "user0");
  EXPECT_EQ(mentions.back(), "user299");
}

}  // namespace
}  // namespace sorn::sdk
