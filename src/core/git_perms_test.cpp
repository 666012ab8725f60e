/*
 * Table-driven tests of the protection-rule grammar. RefPattern::parse is checked for the segments
 * it yields or the message of its error. The two single-tag parsers are checked for flags, push
 * role and warnings. parse_protection_tags is checked for which tags it picks, the rule limit and
 * which error comes first. Each table row carries an empty error string on success, so one loop
 * covers both outcomes.
 */
#include "core/git_perms.h"

#include <gtest/gtest.h>

namespace sorn::core::git_perms {
namespace {

using Kind = PatternSegment::Kind;

// Helpers for expected segments. kStar and kDouble carry empty text because the defaulted segment
// equality compares text as well as kind.
PatternSegment lit(std::string s) { return {Kind::Literal, std::move(s)}; }
const PatternSegment kStar{Kind::Star, {}};
const PatternSegment kDouble{Kind::DoubleStar, {}};

TEST(RefPattern, Parse) {
  // One row per input: the segments are used only when the error is empty, and the error is
  // compared as message text.
  struct Case {
    std::string text;
    std::vector<PatternSegment> segments;  // on success
    std::string error;                     // message of the PatternError
  } cases[] = {
      {"refs/heads/main", {lit("refs"), lit("heads"), lit("main")}, ""},
      {"refs/heads/*", {lit("refs"), lit("heads"), kStar}, ""},
      {"refs/*/*/*", {lit("refs"), kStar, kStar, kStar}, ""},
      {"refs/*/*/**", {lit("refs"), kStar, kStar, kDouble}, ""},
      {"refs/**", {lit("refs"), kDouble}, ""},
      {"refs/tags/v1.2_3-rc", {lit("refs"), lit("tags"), lit("v1.2_3-rc")}, ""},
      {"refs/*/*/*/*", {}, "pattern exceeds 3 wildcards"},
      {"refs/*/*/*/**", {}, "pattern exceeds 3 wildcards"},
      // The first failing segment decides.
      {"refs/*/*/*/*/a b", {}, "pattern exceeds 3 wildcards"},
      {"refs/a b/*/*/*/*", {}, "invalid segment: \"a b\""},
      {"refs/**/main", {}, "invalid segment: \"** must be the last segment\""},
      {"refs/heads/", {}, "invalid segment: \"\""},
      {"refs/", {}, "invalid segment: \"\""},
      {"refs//main", {}, "invalid segment: \"\""},
      {"refs/heads/feat*", {}, "invalid segment: \"feat*\""},
      {"refs/heads/a?", {}, "invalid segment: \"a?\""},
      {"refs/heads/[ab]", {}, "invalid segment: \"[ab]\""},
      {"refs/heads/***", {}, "invalid segment: \"***\""},
      {"refs/heads/tab\t", {}, "invalid segment: \"tab\\t\""},
      {"refs/heads/caf\xC3\xA9", {}, "invalid segment: \"caf\xC3\xA9\""},
      {"", {}, "pattern is empty"},
      {"Refs/heads/main", {}, "pattern must start with 'refs/'"},
      {"refs", {}, "pattern must start with 'refs/'"},
      {"ref", {}, "pattern must start with 'refs/'"},
      {"heads/main", {}, "pattern must start with 'refs/'"},
      {"refs/" + std::string(251, 'a'), {lit("refs"), lit(std::string(251, 'a'))}, ""},
      // Over the length limit, whatever else is wrong with it.
      {"x" + std::string(256, '*'), {}, "pattern exceeds 256 chars"},
  };
  // A success row must keep the input unchanged in raw and match the segment list. A failure row
  // is checked only on its message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = RefPattern::parse(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ(p->raw, c.text);
      EXPECT_EQ(p->segments, c.segments);
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().message(), c.error);
    }
  }
}

// Rows show that repeated push rules keep the highest role in either order: member then owner
// gives Owner, and admin then member gives Admin. A repeated no-delete is harmless. Unknown words,
// including "" and the wrong-case "No-Delete", become warnings in the order met. A bad role after
// "push:" fails the whole tag, even after a valid push rule.
TEST(ProtectionTag, Parse) {
  using R = std::optional<MemberRole>;
  // Fields after error default to false, nullopt and empty, so a failure row lists only its values
  // and message.
  struct Case {
    std::vector<std::string> values;
    std::string error;  // RuleParseError message; "" on success
    bool no_force_push = false, no_delete = false, require_patch = false;
    R role = std::nullopt;
    std::vector<std::string> warnings = {};
  } cases[] = {
      {{"refs/heads/main", "no-force-push", "no-delete", "require-patch"}, "", true, true, true},
      {{"refs/heads/main", "push:admin"}, "", false, false, false, MemberRole::Admin},
      {{"refs/heads/main", "push:member", "push:owner"}, "", false, false, false, MemberRole::Owner},
      {{"refs/heads/main", "push:owner", "push:member"}, "", false, false, false, MemberRole::Owner},
      {{"refs/heads/main", "push:admin", "push:member"}, "", false, false, false, MemberRole::Admin},
      {{"refs/heads/main", "no-delete", "no-delete"}, "", false, true, false},
      {{"refs/heads/main", "frobnicate"}, "", false, false, false, std::nullopt, {"frobnicate"}},
      {{"refs/heads/main", "", "No-Delete", "no-delete", "x"},
       "",
       false,
       true,
       false,
       std::nullopt,
       {"", "No-Delete", "x"}},
      {{}, "sorn-protect tag needs pattern + at least one rule"},
      {{"refs/heads/main"}, "sorn-protect tag needs pattern + at least one rule"},
      {{"heads/main", "no-delete"}, "invalid pattern: pattern must start with 'refs/'"},
      {{"", "no-delete"}, "invalid pattern: pattern is empty"},
      {{"refs/a/*/*/*/*", "no-delete"}, "invalid pattern: pattern exceeds 3 wildcards"},
      {{"refs/heads/main", "push:guest"}, "invalid role in push rule: \"guest\""},
      {{"refs/heads/main", "push:bot"}, "invalid role in push rule: \"bot\""},
      {{"refs/heads/main", "push:"}, "invalid role in push rule: \"\""},
      {{"refs/heads/main", "push:Owner"}, "invalid role in push rule: \"Owner\""},
      {{"refs/heads/main", "push:owner", "push:x\"y"}, "invalid role in push rule: \"x\\\"y\""},
  };
  for (const auto& c : cases) {
    // The trace shows the last value, or "(none)" for the empty list.
    SCOPED_TRACE(c.values.empty() ? "(none)" : c.values.back());
    auto r = parse_protection_tag_with_warnings(c.values);
    // For an error row, the plain parser must fail as well, so the two entry points agree on what
    // is rejected.
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_FALSE(parse_protection_tag(c.values));
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    // raw holds the first value exactly as written.
    EXPECT_EQ(r->rule.pattern.raw, c.values[0]);
    EXPECT_EQ(r->rule.no_force_push, c.no_force_push);
    EXPECT_EQ(r->rule.no_delete, c.no_delete);
    EXPECT_EQ(r->rule.require_patch, c.require_patch);
    EXPECT_EQ(r->rule.min_push_role, c.role);
    EXPECT_EQ(r->warnings, c.warnings);
    // The plain parser must accept the same input and give the same push role.
    auto plain = parse_protection_tag(c.values);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->min_push_role, c.role);
  }
}

// Only tags named exactly "sorn-protect" are read. The "Sorn-protect" and "sorn-protect-x" tags
// carry an invalid pattern but cause no error, and the empty tag is skipped. Warnings from all
// tags are gathered in tag order.
TEST(ProtectionTags, AllOfAnAnnouncement) {
  nostr::Tags tags{{"d", "repo"},
                   {"sorn-protect", "refs/heads/main", "w1", "no-delete", "w2"},
                   {"Sorn-protect", "bad"},
                   {"sorn-protect-x", "bad"},
                   {},
                   {"sorn-protect", "refs/heads/main", "push:member", "w3"}};
  auto r = parse_protection_tags(tags);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->rules.size(), 2u);  // same pattern twice: two rules, not merged
  EXPECT_TRUE(r->rules[0].no_delete);
  EXPECT_EQ(r->rules[1].min_push_role, std::optional<MemberRole>(MemberRole::Member));
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"w1", "w2", "w3"}));

  // Fifty rules, the kMaxRulesPerRepo limit, are accepted. One more is rejected with TooManyRules.
  nostr::Tags fifty;
  for (int i = 0; i < 50; ++i)
    fifty.push_back({"sorn-protect", "refs/heads/b" + std::to_string(i), "no-delete"});
  ASSERT_TRUE(parse_protection_tags(fifty));

  nostr::Tags fifty_one = fifty;
  fifty_one.push_back({"sorn-protect", "refs/heads/ok", "no-delete"});
  auto over = parse_protection_tags(fifty_one);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "exceeds max 50 rules per repo");

  // An invalid tenth tag fails before the count matters.
  nostr::Tags bad_tenth(fifty_one.begin(), fifty_one.end());
  // Index 9 keeps a valid pattern but loses its only rule word, so it trips MissingRule.
  bad_tenth[9] = {"sorn-protect", "refs/heads/x"};
  auto tenth = parse_protection_tags(bad_tenth);
  ASSERT_FALSE(tenth);
  EXPECT_EQ(tenth.error().message(), "sorn-protect tag needs pattern + at least one rule");

  // An empty tag list succeeds with no rules and no error.
  auto none = parse_protection_tags({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->rules.empty());
}

// Errors built by hand so the UnknownRule and TooManyRules texts are checked directly; the 50 in
// the text matches kMaxRulesPerRepo.
TEST(RuleParseError, Messages) {
  RuleParseError unknown;
  unknown.kind = RuleParseError::Kind::UnknownRule;
  unknown.text = "x";
  EXPECT_EQ(unknown.message(), "unknown rule: \"x\"");
  RuleParseError too_many;
  too_many.kind = RuleParseError::Kind::TooManyRules;
  EXPECT_EQ(too_many.message(), "exceeds max 50 rules per repo");
}

}  // namespace
}  // namespace sorn::core::git_perms
