/*
 * Builds and checks kind 30621 project events. validate_project_envelope enforces rules on a
 * finished tag list: one non-empty d of at most 1,024 bytes, at most 64 'a' member tags with one
 * or two values each, every coordinate well formed by ProjectMemberCoord::parse_full and distinct,
 * and at most one of each metadata tag within its byte limit. build_project first checks its typed
 * arguments (slug, channel UUID, visibility). It then assembles tags in a fixed order and hands
 * them to build_project_with_tags, which runs the envelope check before returning the unsigned
 * event.
 */
#include "sdk/builders/project.h"

#include <set>

#include "nostr/uuid.h"
#include "sdk/builders/common.h"
#include "util/hex.h"
#include "util/quote.h"

namespace sorn::sdk {

namespace {

// Byte cap on the slug, applied both by build_project to its argument and by the envelope check to
// the d value, so a 1,025-byte slug fails either way.
constexpr std::size_t kMaxSlugBytes = 1024;
// Largest number of 'a' tags allowed: 64 passes and 65 fails.
constexpr std::size_t kMaxMembers = 64;

// Matches only on the first element, and an empty tag never matches, so blank tags in a list are
// skipped instead of being indexed.
bool has_name(const Tag& t, std::string_view name) { return !t.empty() && t[0] == name; }

// Every envelope failure goes through here with the invalid-input kind. A parse_full error
// rewrapped here therefore shows "invalid input: " twice in its display.
SdkError envelope_error(std::string text) { return SdkError::invalid_input(std::move(text)); }

}  // namespace

// Splits on the first colon for the kind and on the next colon for the owner; everything after
// that second colon is the repository d, colons included, so "30617:<key>:a:b:c" keeps "a:b:c".
// With no colon the whole text is the kind and the owner stays empty; with one colon the rest is
// the owner and the d stays empty. Checks run kind, owner hex and length, lower case, then
// non-empty d, and the first failure is returned.
SdkResult<ProjectMemberCoord> ProjectMemberCoord::parse_full(std::string_view text) {
  std::string_view kind = text, owner, rest;
  if (auto c1 = text.find(':'); c1 != std::string_view::npos) {
    kind = text.substr(0, c1);
    std::string_view after = text.substr(c1 + 1);
    owner = after;
    if (auto c2 = after.find(':'); c2 != std::string_view::npos) {
      owner = after.substr(0, c2);
      rest = after.substr(c2 + 1);
    }
  }
  if (kind != "30617") {
    return unexpected(SdkError::invalid_input("member coordinate must start with '30617:' (got kind " +
                                              debug_quote(kind) + ")"));
  }
  // Upper-case hex passes this check and is rejected only by the lower-case check below, which
  // gives it its own message.
  if (!hex::is_hex(owner, 64)) {
    return unexpected(SdkError::invalid_input("member owner must be a 64-character hex pubkey (got " +
                                              debug_quote(owner) + ")"));
  }
  if (!hex::is_lower_hex(owner))
    return unexpected(SdkError::invalid_input("member owner hex must be lowercase"));
  if (rest.empty()) return unexpected(SdkError::invalid_input("member coordinate repo-d must not be empty"));
  ProjectMemberCoord m;
  // Rebuilding from the parts gives back the same text for any accepted input; the relay hint is
  // left unset.
  m.coordinate = "30617:" + std::string(owner) + ":" + std::string(rest);
  return m;
}

std::vector<std::string> ProjectMemberCoord::to_tag_parts() const {
  std::vector<std::string> parts{"a", coordinate};
  // Without a hint the tag has two elements and with one it has three, the two arities the
  // envelope accepts.
  if (relay) parts.push_back(*relay);
  return parts;
}

// Stops at the first broken rule, in a fixed order: d count, d value, d length, member cap, arity
// of every member, then coordinate and duplicate for each member in list order, then metadata
// tags. Tags with any other name are ignored.
SdkResult<void> validate_project_envelope(const Tags& tags) {
  const Tag* d = nullptr;
  std::size_t d_count = 0;
  for (const auto& t : tags) {
    if (has_name(t, "d")) {
      // Keeps the first d found while still counting the rest, so two d tags fail on the count and
      // never reach the value checks.
      if (d_count++ == 0) d = &t;
    }
  }
  if (d_count != 1)
    return unexpected(envelope_error("project must have exactly one 'd' tag (rule: d-cardinality)"));
  // A d tag with no value element and one with an empty value fail alike.
  if (d->size() < 2 || (*d)[1].empty()) {
    return unexpected(envelope_error("project 'd' tag must not be empty (rule: d-empty)"));
  }
  if ((*d)[1].size() > kMaxSlugBytes) {
    return unexpected(envelope_error("project 'd' tag exceeds " + std::to_string(kMaxSlugBytes) +
                                     " bytes (rule: d-empty)"));
  }

  std::vector<const Tag*> members;
  for (const auto& t : tags) {
    if (has_name(t, "a")) members.push_back(&t);
  }
  // The cap is checked on the raw count before any member is inspected, so 65 malformed members
  // still report the cap.
  if (members.size() > kMaxMembers) {
    return unexpected(envelope_error("project exceeds member cap of " + std::to_string(kMaxMembers) +
                                     " (got " + std::to_string(members.size()) + ") (rule: member-cap)"));
  }
  for (const Tag* m : members) {
    // Cannot go below zero, because has_name only matched tags with at least one element; a bare
    // "a" gives 0 values and is rejected.
    std::size_t values = m->size() - 1;
    if (values != 1 && values != 2) {
      return unexpected(envelope_error("member 'a' tag must have 1 or 2 value elements (got " +
                                       std::to_string(values) + ") (rule: member-tag-arity)"));
    }
  }
  // Views point into the caller's tags, which outlive this loop. Duplicates are judged on the
  // coordinate text alone, so the same coordinate with two different relay hints is still a
  // duplicate.
  std::set<std::string_view> seen;
  for (const Tag* m : members) {
    auto coord = ProjectMemberCoord::parse_full((*m)[1]);
    if (!coord) {
      return unexpected(envelope_error(coord.error().display() + " (rule: member-coordinate-malformed)"));
    }
    // Insertion happens only after the coordinate parses, so a malformed coordinate is reported as
    // malformed even when it repeats.
    if (!seen.insert((*m)[1]).second) {
      return unexpected(envelope_error("duplicate member coordinate " + debug_quote((*m)[1]) +
                                       " (rule: member-duplicate)"));
    }
  }

  struct Meta {
    std::string_view name;
    std::size_t limit;
  };
  // Byte limits per metadata tag. Only the count and the value length are checked here, so
  // sorn-channel need not be a UUID and sorn-visibility may hold any text.
  static constexpr Meta kMeta[] = {
      {"name", 256}, {"description", 2048}, {"sorn-channel", 256}, {"sorn-visibility", 256}};
  for (const auto& meta : kMeta) {
    const Tag* found = nullptr;
    std::size_t count = 0;
    for (const auto& t : tags) {
      if (has_name(t, meta.name)) {
        if (count++ == 0) found = &t;
      }
    }
    if (count > 1) {
      return unexpected(envelope_error("project must have at most one '" + std::string(meta.name) +
                                       "' tag (rule: metadata-cardinality)"));
    }
    // A metadata tag with no value element passes, and so does a value exactly at its limit, such
    // as a 2,048-byte description.
    if (found && found->size() >= 2 && (*found)[1].size() > meta.limit) {
      return unexpected(envelope_error("'" + std::string(meta.name) + "' tag exceeds " +
                                       std::to_string(meta.limit) + " bytes (rule: metadata-length)"));
    }
  }
  return {};
}

// Tags are stored as given, order and unknown tags included, and the caller's content is kept
// unchanged.
SdkResult<UnsignedEvent> build_project_with_tags(std::string content, Tags tags) {
  SORN_SDK_CHECK(validate_project_envelope(tags));
  UnsignedEvent ev;
  ev.kind = 30621;
  ev.tags = std::move(tags);
  ev.content = std::move(content);
  return ev;
}

// Argument checks come first and return their own messages without a rule suffix. The envelope
// check then runs on the built tags and catches what those checks do not cover, such as an
// over-long name or duplicate members.
SdkResult<UnsignedEvent> build_project(std::string_view slug, const std::optional<std::string>& name,
                                       const std::optional<std::string>& description,
                                       const std::vector<ProjectMemberCoord>& members,
                                       const std::optional<std::string>& channel,
                                       const std::optional<std::string>& visibility) {
  if (slug.empty()) return unexpected(SdkError::invalid_input("project slug must not be empty"));
  if (slug.size() > kMaxSlugBytes) {
    return unexpected(SdkError::invalid_input("project slug must not exceed " +
                                              std::to_string(kMaxSlugBytes) + " bytes (got " +
                                              std::to_string(slug.size()) + ")"));
  }
  std::optional<Uuid> channel_uuid;
  if (channel) {
    auto parsed = Uuid::parse(*channel);
    if (!parsed) {
      return unexpected(
          SdkError::invalid_input("sorn-channel must be a valid UUID (got " + debug_quote(*channel) + ")"));
    }
    channel_uuid = *parsed;
  }
  // Comparison is exact, so "Listed" is rejected.
  if (visibility && *visibility != "listed" && *visibility != "unlisted") {
    return unexpected(SdkError::invalid_input("sorn-visibility must be 'listed' or 'unlisted' (got " +
                                              debug_quote(*visibility) + ")"));
  }

  Tags tags;
  // Tag order is fixed: d, name, description, each member in the given order, channel, then
  // visibility. An empty name still yields a name tag, since only absence omits it.
  tags.push_back(make_tag({"d", slug}));
  if (name) tags.push_back(make_tag({"name", *name}));
  if (description) tags.push_back(make_tag({"description", *description}));
  // Any failure from tag is returned at once and no event is built.
  for (const auto& m : members) tags.push_back(SORN_TRY(tag(m.to_tag_parts())));
  // Canonical form, as the relay stores channel ids: a braced or upper-case id would match nothing.
  if (channel_uuid) tags.push_back(make_tag({"sorn-channel", channel_uuid->str()}));
  if (visibility) tags.push_back(make_tag({"sorn-visibility", *visibility}));
  // Content is always empty for events built from typed arguments.
  return build_project_with_tags("", std::move(tags));
}

}  // namespace sorn::sdk
