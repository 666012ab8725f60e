/*
 * Checks that next_timestamp adds exactly one second and refuses the maximum value. It also checks
 * that expand_repo_coord widens bare ids with the own key while passing full coordinates to the
 * parser, and that validate_visibility is case-sensitive.
 */
#include <gtest/gtest.h>

#include <limits>

#include "cli/commands/projects/internal.h"

namespace sorn::cli::commands::projects {
namespace {

TEST(Projects, NextTimestampIsOneSecondAfterTheHead) {
  nostr::Event head;
  head.created_at = 1000;
  EXPECT_EQ(*next_timestamp(head), 1001) << "never the clock: a rival from any later second must win";
  head.created_at = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(next_timestamp(head).error().message, "project timestamp cannot be advanced");
}

TEST(Projects, RepoCoordinates) {
  const std::string own(64, 'a');
  struct Case {
    const char* text;
    const char* want;  // coordinate, or "" for a refusal
  };
  // ".." is accepted because it uses only allowed characters. A full coordinate keeps a colon
  // inside the repo id. Empty text, text with a space, and an upper-case owner key are refused by
  // the parser.
  const Case cases[] = {
      {"my.repo", "30617:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:my.repo"},
      {"..", "30617:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:.."},
      {"30617:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb:a:b",
       "30617:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb:a:b"},
      {"", ""},
      {"has space", ""},
      {"30617:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB:r", ""},
  };
  for (const auto& c : cases) {
    auto r = expand_repo_coord(c.text, own);
    if (*c.want) {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(r->coordinate, c.want);
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      // A refusal must begin with the usage prefix that expand_repo_coord adds to the parser's
      // message.
      EXPECT_EQ(r.error().message.rfind("invalid repo coordinate: ", 0), 0u) << c.text;
    }
  }
  EXPECT_EQ(validate_visibility("Listed").error().message,
            "visibility must be 'listed' or 'unlisted' (got \"Listed\")");
}

}  // namespace
}  // namespace sorn::cli::commands::projects
