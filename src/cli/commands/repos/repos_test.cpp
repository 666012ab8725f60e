/*
 * Tests the repository helpers that need no relay: rebuilding on update, re-creating over a stored
 * revision, picking the current revision, and building and reporting protection tags. Each table
 * case pairs an input with either an exact error message or the exact resulting tag list, so tag
 * order is part of every check. Stored events come from one helper that fixes the author, kind and
 * content, which lets every check confirm that these are carried through unchanged.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "cli/commands/repos/internal.h"

namespace sorn::cli::commands::repos {
namespace {

const std::string kOwn(64, 'a');
// Canonical form of the channel. Brace-wrapped, upper-case or hyphen-less spellings of it must
// canonicalise to exactly this text.
const std::string kCh = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";

// Content is "kept", so tests can confirm that a rebuild reuses the stored content.
nostr::Event stored(nostr::Tags tags, std::int64_t at = 1000, std::string id = std::string(64, '1')) {
  nostr::Event ev;
  ev.id = std::move(id);
  ev.pubkey = kOwn;
  ev.created_at = at;
  ev.kind = kRepoKind;
  ev.tags = std::move(tags);
  ev.content = "kept";
  return ev;
}

// Builds d "r" plus n distinct no-delete rules. With n = 50 the repository sits at the limit, so
// one more rule fails.
nostr::Tags protect_tags(std::size_t n) {
  nostr::Tags tags{{"d", "r"}};
  for (std::size_t i = 0; i < n; ++i)
    tags.push_back({"sorn-protect", "refs/heads/b" + std::to_string(i), "no-delete"});
  return tags;
}

TEST(RepoUpdate, RebuildTable) {
  struct Case {
    const char* name;
    nostr::Event stored;
    RepoUpdate update;
    std::string error;  // "" when it must succeed
    // Compared only when error is empty; it is the full tag list expected after the rebuild.
    nostr::Tags tags = {};
  };
  const Case cases[] = {
      {"bind moves one canonical binding to the end and drops auth",
       stored({{"sorn-channel", "x"},
               {"d", "r"},
               {"auth", "a", "b", "c"},
               {"sorn-channel", "y"},
               {"name", "n"}}),
       BindChannel{"{0F8E2A4C-1B3D-4E5F-8A9B-0C1D2E3F4A5B}"},
       "",
       {{"d", "r"}, {"name", "n"}, {"sorn-channel", kCh}}},
      {"bind refuses a bad channel", stored({{"d", "r"}}), BindChannel{"nope"}, "invalid UUID: nope"},
      {"set replaces every tag of the same pattern text, keeps others in order",
       stored({{"d", "r"},
               {"sorn-protect", "refs/heads/main", "no-delete"},
               {"sorn-protect", "refs/heads/*", "x"},
               {"sorn-protect", "refs/heads/main", "push:owner"}}),
       SetRule{{"sorn-protect", "refs/heads/main", "require-patch"}},
       "",
       {{"d", "r"},
        {"sorn-protect", "refs/heads/*", "x"},
        {"sorn-protect", "refs/heads/main", "require-patch"}}},
      {"set is not a protection tag", stored({{"d", "r"}}), SetRule{{"sorn-channel", "x"}},
       "replacement is not a protection tag"},
      {"51st rule refused", stored(protect_tags(50)),
       SetRule{{"sorn-protect", "refs/heads/new", "no-delete"}},
       "repository contains invalid protection rules; refusing update: exceeds max 50 rules per repo"},
      {"a stored guest rule blocks a bind",
       stored({{"d", "r"}, {"sorn-protect", "refs/heads/main", "push:guest"}}), BindChannel{kCh},
       "repository contains invalid protection rules; refusing update: invalid role in push rule: \"guest\""},
      {"set of the broken pattern repairs it",
       stored({{"d", "r"}, {"sorn-protect", "refs/heads/main", "push:guest"}}),
       SetRule{{"sorn-protect", "refs/heads/main", "push:admin"}},
       "",
       {{"d", "r"}, {"sorn-protect", "refs/heads/main", "push:admin"}}},
      {"remove of an invalid pattern stored byte for byte",
       stored({{"d", "r"},
               {"sorn-protect", "heads/main", "no-delete"},
               {"sorn-protect", "refs/x", "no-delete"}}),
       RemoveRule{"heads/main"},
       "",
       {{"d", "r"}, {"sorn-protect", "refs/x", "no-delete"}}},
      {"remove of an invalid pattern not stored", stored({{"d", "r"}}), RemoveRule{"heads/main"},
       "invalid ref pattern: pattern must start with 'refs/'"},
      {"no d tag", stored({{"name", "n"}, {"d"}}), BindChannel{kCh},
       "repository announcement is missing its d tag"},
      {"timestamp at its maximum", stored({{"d", "r"}}, std::numeric_limits<std::int64_t>::max()),
       BindChannel{kCh}, "repository timestamp cannot be advanced"},
  };
  // Each case checks either the exact error message, or the kind, content, full tag list and
  // stored + 1 date.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = build_updated_repo_announcement(c.stored, c.update);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->event.kind, kRepoKind);
    EXPECT_EQ(r->event.content, "kept");
    EXPECT_EQ(r->event.tags, c.tags);
    EXPECT_EQ(r->created_at, c.stored.created_at + 1);
  }
}

TEST(RepoCreate, CarriesRulesAndBindingOverAStoredRevision) {
  CreateArgs a;
  a.id = "r";
  a.name = "new";
  const auto old = stored({{"d", "r"},
                           {"name", "old"},
                           {"sorn-channel", "c1"},
                           {"sorn-protect", "refs/x", "bad:item"},
                           {"web", "https://old"}},
                          5000);
  // Without a stored revision only the given fields appear, and no date is set.
  auto fresh = build_create_announcement(a, nullptr);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->event.tags, (nostr::Tags{{"d", "r"}, {"name", "new"}}));
  EXPECT_FALSE(fresh->created_at);

  auto over = build_create_announcement(a, &old);
  ASSERT_TRUE(over);
  EXPECT_EQ(
      over->event.tags,
      (nostr::Tags{
          {"d", "r"}, {"name", "new"}, {"sorn-channel", "c1"}, {"sorn-protect", "refs/x", "bad:item"}}));
  // stored + 1 whatever the clock says: a revision another writer stored since must win over this one.
  EXPECT_EQ(over->created_at, 5001);

  // A hyphen-less upper-case UUID. The new binding replaces "c1" in canonical form, and the rules
  // are still carried.
  a.channel = "0F8E2A4C1B3D4E5F8A9B0C1D2E3F4A5B";
  auto rebound = build_create_announcement(a, &old);
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->event.tags,
            (nostr::Tags{
                {"d", "r"}, {"name", "new"}, {"sorn-channel", kCh}, {"sorn-protect", "refs/x", "bad:item"}}));
}

// Two revisions tie at 10, so the smaller id "2" wins. Newer events with another d value, another
// author or another kind are ignored, and an unknown id gives nullptr.
TEST(RepoCurrent, NewestOwnRevisionTiesToTheSmallestId) {
  std::vector<nostr::Event> evs = {
      stored({{"d", "r"}}, 10, std::string(64, '3')),
      stored({{"d", "r"}}, 10, std::string(64, '2')),
      stored({{"d", "other"}}, 99, std::string(64, '4')),
      stored({{"d", "r"}}, 9, std::string(64, '1')),
  };
  evs.push_back(stored({{"d", "r"}}, 50, std::string(64, '5')));
  evs.back().pubkey = std::string(64, 'b');  // another author
  evs.push_back(stored({{"d", "r"}}, 60, std::string(64, '6')));
  evs.back().kind = 1;
  const auto* cur = pick_current(evs, kOwn, "r");
  ASSERT_NE(cur, nullptr);
  EXPECT_EQ(cur->id, std::string(64, '2'));
  EXPECT_EQ(pick_current(evs, kOwn, "none"), nullptr);
}

TEST(RepoProtection, TagFromOptionsAndReport) {
  auto all = build_protection_tag("refs/heads/main", "owner", true, true, true);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (nostr::Tag{"sorn-protect", "refs/heads/main", "push:owner", "no-force-push", "no-delete",
                              "require-patch"}));
  // A pattern with no rule at all is refused with this message.
  EXPECT_EQ(build_protection_tag("refs/heads/main", std::nullopt, false, false, false).error().message,
            "invalid protection rule: sorn-protect tag needs pattern + at least one rule");
  // A pattern that fails the grammar is reported as a usage error.
  EXPECT_EQ(build_protection_tag("refs/*/*/*/*", std::nullopt, true, false, false).error().kind,
            CliError::Kind::Usage);

  struct Case {
    nostr::Tags tags;
    const char* report;
  };
  // Unknown rules such as "zap" are reported, not refused. An invalid role or an empty tag fills
  // validation_error while the report itself still succeeds.
  const Case cases[] = {
      {{{"d", "r"}}, R"({"protections":[],"repo_id":"r","unknown_rules":[],"validation_error":null})"},
      {{{"d", "r"}, {"sorn-protect", "refs/heads/main", "no-delete", "zap"}},
       R"({"protections":[{"ref":"refs/heads/main","rules":["no-delete","zap"]}],"repo_id":"r","unknown_rules":["zap"],"validation_error":null})"},
      {{{"d", "r"}, {"sorn-protect", "refs/heads/main", "push:guest", "zap"}},
       R"({"protections":[{"ref":"refs/heads/main","rules":["push:guest","zap"]}],"repo_id":"r","unknown_rules":[],"validation_error":"invalid role in push rule: \"guest\""})"},
      {{{"d", "r"}, {"sorn-protect"}},
       R"({"protections":[{"ref":"","rules":[]}],"repo_id":"r","unknown_rules":[],"validation_error":"sorn-protect tag needs pattern + at least one rule"})"},
  };
  for (const auto& c : cases) {
    auto r = protection_rules_json(stored(c.tags));
    ASSERT_TRUE(r);
    EXPECT_EQ(json::dump(*r), c.report);
  }
  // Only a missing d tag makes the report fail.
  EXPECT_EQ(protection_rules_json(stored({{"name", "x"}})).error().message,
            "repository announcement is missing its d tag");
}

}  // namespace
}  // namespace sorn::cli::commands::repos
