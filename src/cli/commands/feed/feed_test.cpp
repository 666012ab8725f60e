/*
 * Tests parse_feed_types and feed_filter against tables of cases: which --types texts are accepted
 * and in what order, the exact usage message on refusal, and the filter produced for each
 * combination of limit, since and types.
 */
#include <gtest/gtest.h>

#include "cli/commands/feed/internal.h"

namespace sorn::cli::commands::feed {
namespace {

// A 64-character key that the filter's "#p" entry must echo back unchanged.
const std::string kMe(64, 'a');

TEST(FeedTypes, ExactNamesInGivenOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> want;  // empty: refused
    const char* error;
  };
  // Whitespace around each piece, tab and newline included, is trimmed; duplicates are kept in
  // order; a trailing comma or empty text gives an empty piece, which is refused; names are
  // case-sensitive, and the first bad piece is the one reported.
  const Case cases[] = {
      {"mentions", {"mentions"}, nullptr},
      {"mentions, agent_activity", {"mentions", "agent_activity"}, nullptr},
      {" activity ,activity", {"activity", "activity"}, nullptr},
      {"needs_action,\tmentions\n", {"needs_action", "mentions"}, nullptr},
      {"mentions,", {}, "invalid feed type \"\""},
      {"", {}, "invalid feed type \"\""},
      {"Mentions", {}, "invalid feed type \"Mentions\""},
      {"mentions,bogus,Activity", {}, "invalid feed type \"bogus\""},
      {"a\"b", {}, "invalid feed type \"a\\\"b\""},
  };
  for (const auto& c : cases) {
    auto r = parse_feed_types(c.text);
    if (!c.error) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, c.want) << c.text;
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, CliError::Kind::Usage);
    // The bad piece is quoted with debug_quote, so an embedded quote appears escaped, and all four
    // names follow in their fixed order.
    EXPECT_EQ(r.error().message, std::string(c.error) +
                                     " \xE2\x80\x94 must be one of: mentions, needs_action, activity, "
                                     "agent_activity")
        << c.text;
  }
}

TEST(FeedFilter, KeysLimitAndCap) {
  struct Case {
    GetArgs args;
    const char* want;
  };
  const std::string p = R"({"#p":[")" + kMe + R"("],)";
  // Limit is 20 when absent and capped at 50 (80 becomes 50); 0 passes through unchanged; since
  // keeps the full unsigned 64-bit range.
  const Case cases[] = {
      {{}, R"("limit":20})"},
      {{std::nullopt, 80, std::nullopt}, R"("limit":50})"},
      {{std::nullopt, 0, std::nullopt}, R"("limit":0})"},
      {{std::nullopt, 50, std::nullopt}, R"("limit":50})"},
      {{std::uint64_t{18446744073709551615u}, 7, std::string("mentions,activity")},
       R"("feed_types":["mentions","activity"],"limit":7,"since":18446744073709551615})"},
  };
  for (const auto& c : cases) {
    auto f = feed_filter(kMe, c.args);
    ASSERT_TRUE(f);
    // Sorted key order makes the expected text fixed: "#p", then feed_types, limit and since.
    EXPECT_EQ(json::dump(*f, json::KeyOrder::Sorted), p + c.want);
  }
  GetArgs bad;
  // One bad piece in --types fails the whole filter rather than being dropped.
  bad.types = "mentions,";
  EXPECT_FALSE(feed_filter(kMe, bad));
}

}  // namespace
}  // namespace sorn::cli::commands::feed
