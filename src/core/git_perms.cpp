/*
 * Parses branch-protection settings from repository tags: each tag named sorn-protect holds a ref
 * pattern followed by rule words. RefPattern::parse splits the pattern on '/' into literal,
 * single-wildcard and final double-wildcard segments. parse_protection_tag_with_warnings turns the
 * words into a ProtectionRule and keeps unknown words as warnings. parse_protection_tags runs that
 * over every matching tag and stops at the first error. Both error types render their own
 * messages, quoting the offending text.
 */
#include "core/git_perms.h"

#include "util/quote.h"

namespace sorn::core::git_perms {

namespace {

// The literal alphabet: ASCII letters of either case, digits, '.', '_' and '-'. Anything else,
// including '*' inside a longer segment, makes the segment invalid.
bool is_literal_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

PatternError pattern_error(PatternError::Kind kind, std::string segment = {}) {
  return PatternError{kind, std::move(segment)};
}

RuleParseError rule_error(RuleParseError::Kind kind, std::string text = {}) {
  RuleParseError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

// Owner is the most restrictive, then admin, then member.
int restrictiveness_rank(MemberRole r) { return static_cast<int>(r.value()); }

}  // namespace

std::string PatternError::message() const {
  // The return after the switch is reached only for a kind value outside the enumerators, and
  // falls back to the empty-pattern text.
  switch (kind) {
    case Kind::Empty:
      return "pattern is empty";
    case Kind::TooLong:
      return "pattern exceeds " + std::to_string(kMaxPatternBytes) + " chars";
    case Kind::MissingRefsPrefix:
      return "pattern must start with 'refs/'";
    case Kind::InvalidSegment:
      return "invalid segment: " + debug_quote(segment);
    case Kind::TooManyWildcards:
      return "pattern exceeds " + std::to_string(kMaxWildcards) + " wildcards";
  }
  return "pattern is empty";
}

std::string RuleParseError::message() const {
  switch (kind) {
    case Kind::MissingRule:
      return "sorn-protect tag needs pattern + at least one rule";
    case Kind::TooManyRules:
      return "exceeds max " + std::to_string(kMaxRulesPerRepo) + " rules per repo";
    case Kind::InvalidPattern:
      return "invalid pattern: " + pattern.message();
    case Kind::UnknownRule:
      return "unknown rule: " + debug_quote(text);
    case Kind::InvalidPushRole:
      return "invalid role in push rule: " + debug_quote(text);
  }
  return "sorn-protect tag needs pattern + at least one rule";
}

Expected<RefPattern, PatternError> RefPattern::parse(std::string_view text) {
  if (text.empty()) return unexpected(pattern_error(PatternError::Kind::Empty));
  if (text.size() > kMaxPatternBytes) return unexpected(pattern_error(PatternError::Kind::TooLong));
  if (!text.starts_with("refs/")) return unexpected(pattern_error(PatternError::Kind::MissingRefsPrefix));

  RefPattern p;
  p.raw = std::string(text);
  std::size_t wildcards = 0;
  std::size_t start = 0;
  while (true) {
    // When no slash remains, the rest of the text is the final segment, so the loop visits one
    // segment more than there are slashes.
    std::size_t slash = text.find('/', start);
    bool last = slash == std::string_view::npos;
    std::string_view seg = text.substr(start, last ? std::string_view::npos : slash - start);
    if (seg == "*") {
      // Both wildcard forms count toward the same kMaxWildcards total.
      if (++wildcards > kMaxWildcards) return unexpected(pattern_error(PatternError::Kind::TooManyWildcards));
      p.segments.push_back({PatternSegment::Kind::Star, {}});
    } else if (seg == "**") {
      if (!last)
        return unexpected(pattern_error(PatternError::Kind::InvalidSegment, "** must be the last segment"));
      if (++wildcards > kMaxWildcards) return unexpected(pattern_error(PatternError::Kind::TooManyWildcards));
      p.segments.push_back({PatternSegment::Kind::DoubleStar, {}});
    } else {
      // Empty segments ("//", a trailing "/") and glob characters outside the two wildcard forms are
      // refused along with anything outside the literal alphabet.
      bool ok = !seg.empty();
      for (char c : seg) ok = ok && is_literal_char(c);
      if (!ok) return unexpected(pattern_error(PatternError::Kind::InvalidSegment, std::string(seg)));
      p.segments.push_back({PatternSegment::Kind::Literal, std::string(seg)});
    }
    if (last) break;
    start = slash + 1;
  }
  return p;
}

Expected<RuleWithWarnings, RuleParseError> parse_protection_tag_with_warnings(
    std::span<const std::string> values) {
  // The first value is the pattern, and at least one rule word must follow it.
  if (values.size() < 2) return unexpected(rule_error(RuleParseError::Kind::MissingRule));
  auto pattern = RefPattern::parse(values[0]);
  if (!pattern) {
    RuleParseError e = rule_error(RuleParseError::Kind::InvalidPattern);
    e.pattern = pattern.error();
    return unexpected(std::move(e));
  }

  RuleWithWarnings out;
  out.rule.pattern = std::move(*pattern);
  for (const auto& word : values.subspan(1)) {
    if (word.starts_with("push:")) {
      std::string_view role_text = std::string_view(word).substr(5);
      auto role = MemberRole::from_str(role_text);
      // Roles that parse but are Guest or Bot are refused as push thresholds, just like unknown
      // text; push:guest, for example, fails with InvalidPushRole.
      if (!role || *role == MemberRole::Guest || *role == MemberRole::Bot) {
        return unexpected(rule_error(RuleParseError::Kind::InvalidPushRole, std::string(role_text)));
      }
      // Several push words in one tag never loosen the rule: the most restrictive wins.
      if (!out.rule.min_push_role ||
          restrictiveness_rank(*role) < restrictiveness_rank(*out.rule.min_push_role)) {
        // Replaced only by a lower-ranked, stricter role: push:member then push:owner leaves
        // owner, and the reverse order also leaves owner.
        out.rule.min_push_role = *role;
      }
    } else if (word == "no-force-push") {
      out.rule.no_force_push = true;
    } else if (word == "no-delete") {
      out.rule.no_delete = true;
    } else if (word == "require-patch") {
      out.rule.require_patch = true;
    } else {
      // Unknown words do not fail the tag; they are handed back so the caller can report them.
      out.warnings.push_back(word);
    }
  }
  return out;
}

Expected<ProtectionRule, RuleParseError> parse_protection_tag(std::span<const std::string> values) {
  auto parsed = parse_protection_tag_with_warnings(values);
  // The warnings are dropped on this path; only the rule or the error comes back.
  if (!parsed) return unexpected(std::move(parsed).error());
  return std::move(parsed->rule);
}

Expected<RulesWithWarnings, RuleParseError> parse_protection_tags(const nostr::Tags& tags) {
  RulesWithWarnings out;
  for (const auto& t : tags) {
    // Empty tags and tags with another name are skipped and do not count toward the rule limit.
    if (t.empty() || t[0] != "sorn-protect") continue;
    // The limit is checked before each further matching tag is parsed, so the tag one past
    // kMaxRulesPerRepo fails with TooManyRules whatever it holds.
    if (out.rules.size() >= kMaxRulesPerRepo)
      return unexpected(rule_error(RuleParseError::Kind::TooManyRules));
    auto parsed = parse_protection_tag_with_warnings(std::span<const std::string>(t).subspan(1));
    if (!parsed) return unexpected(std::move(parsed).error());
    out.rules.push_back(std::move(parsed->rule));
    // Warnings from all tags are gathered into one list, in tag order.
    for (auto& w : parsed->warnings) out.warnings.push_back(std::move(w));
  }
  return out;
}

}  // namespace sorn::core::git_perms
