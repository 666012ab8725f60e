#include <gtest/gtest.h>

#include <limits>

#include "cli/commands/moderation/moderation.h"
#include "cli/commands/social/internal.h"

namespace sorn::cli::commands {
namespace {

TEST(ModerationExpiry, CheckedArithmetic) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::optional<std::int64_t> in, at;
    std::int64_t now;
    std::optional<std::int64_t> want;
    const char* error;  // nullptr: success
  };
  const Case cases[] = {
      {{}, {}, 100, {}, nullptr},
      {3600, {}, 1000, 4600, nullptr},
      {0, {}, 1000, 1000, nullptr},
      {{}, 1783500000, 5, 1783500000, nullptr},
      {-60, {}, 1000, {}, "--expires-in must not be negative (got -60)"},
      {kMax, {}, 1, {}, "--expires-in is too large (got 9223372036854775807)"},
      {{}, -1, 1, {}, "--expires-at must not be negative (got -1)"},
  };
  for (const auto& c : cases) {
    auto r = moderation::resolve_expiry(c.in, c.at, c.now);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(SocialDocuments, ContactsForms) {
  auto both = social::parse_contacts_json(R"([{"pubkey":"a","relay_url":null,"x":1},["b","r",null]])");
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].pubkey, "a");
  EXPECT_FALSE((*both)[0].relay_url.has_value());
  EXPECT_EQ((*both)[1].relay_url, "r");
  EXPECT_FALSE((*both)[1].petname.has_value());
  for (const char* bad :
       {"{}", "[[\"a\",null]]", "[{\"pubkey\":1}]", "[{\"pubkey\":\"a\",\"petname\":2}]", "[null]"}) {
    auto r = social::parse_contacts_json(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().message.rfind("invalid contacts JSON: ", 0), 0u) << bad;
  }
}

TEST(SocialDocuments, TagsKeptAsGiven) {
  auto tags = social::parse_tags_json(R"([["p","AB"],["p","AB"],["d"]])");
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->size(), 3u);
  EXPECT_TRUE(social::has_d_tag(*tags));
  EXPECT_FALSE(social::has_d_tag(*social::parse_tags_json(R"([["D","x"],["dd"]])")));
  EXPECT_EQ(social::parse_tags_json("[[]]").error().message, "invalid tag []: Empty tag");
  EXPECT_EQ(social::parse_tags_json("[[1]]").error().message.rfind("invalid tags JSON: ", 0), 0u);
}

}  // namespace
}  // namespace sorn::cli::commands
