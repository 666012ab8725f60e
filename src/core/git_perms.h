// The grammar of branch and tag protection rules: ["sorn-protect", <ref pattern>, <rule word>...] tags of a
// repository announcement. Parsing and validation only; enforcement happens on the relay.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nostr/event.h"
#include "sdk/channel_rules.h"
#include "util/expected.h"

namespace sorn::core::git_perms {

using sdk::MemberRole;

inline constexpr std::size_t kMaxPatternBytes = 256;
inline constexpr std::size_t kMaxWildcards = 3;
inline constexpr std::size_t kMaxRulesPerRepo = 50;

struct PatternError {
  enum class Kind { Empty, TooLong, MissingRefsPrefix, InvalidSegment, TooManyWildcards };
  Kind kind = Kind::Empty;
  std::string segment;  // InvalidSegment

  std::string message() const;
  bool operator==(const PatternError&) const = default;
};

struct PatternSegment {
  enum class Kind { Literal, Star, DoubleStar };
  Kind kind = Kind::Literal;
  std::string text;  // Literal only

  bool operator==(const PatternSegment&) const = default;
};

struct RefPattern {
  std::string raw;
  std::vector<PatternSegment> segments;  // the leading "refs" included

  static Expected<RefPattern, PatternError> parse(std::string_view text);
};

struct RuleParseError {
  enum class Kind { MissingRule, TooManyRules, InvalidPattern, UnknownRule, InvalidPushRole };
  Kind kind = Kind::MissingRule;
  PatternError pattern;  // InvalidPattern
  std::string text;      // UnknownRule, InvalidPushRole

  std::string message() const;
};

struct ProtectionRule {
  RefPattern pattern;
  bool no_force_push = false;
  bool no_delete = false;
  bool require_patch = false;
  std::optional<MemberRole> min_push_role;  // owner, admin or member
};

struct RuleWithWarnings {
  ProtectionRule rule;
  std::vector<std::string> warnings;  // unknown rule words, in the order met
};

struct RulesWithWarnings {
  std::vector<ProtectionRule> rules;
  std::vector<std::string> warnings;
};

// `values` are the tag's elements after its name: the pattern, then the rule words.
Expected<RuleWithWarnings, RuleParseError> parse_protection_tag_with_warnings(
    std::span<const std::string> values);
Expected<ProtectionRule, RuleParseError> parse_protection_tag(std::span<const std::string> values);
// Every "sorn-protect" tag of an announcement, in tag order; other tags are skipped.
Expected<RulesWithWarnings, RuleParseError> parse_protection_tags(const nostr::Tags& tags);

}  // namespace sorn::core::git_perms
