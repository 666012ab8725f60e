/*
 * Table-driven checks of the project builders. They cover parse_full results and error texts, the
 * tag parts of a member, each envelope rule with passing cases at its limits, the typed builder's
 * tag order and argument errors, and build_project_with_tags keeping tags and content unchanged.
 * Errors are compared on their display text, so the message wording is part of what these cases
 * fix in place.
 */
#include "sdk/builders/project.h"

#include "sdk/builders/git_test_support.h"

namespace sorn::sdk {
namespace {

using namespace sorn::sdk::testing;

// An empty optional of the exact parameter type, passed wherever build_project should omit a
// field.
const std::optional<std::string> kNone;

// Coordinate built on the lower-case key, so the key part always passes and only the d part varies
// between cases.
std::string member(std::string d) { return "30617:" + kKeyLower + ":" + d; }

// Each case holds either the expected coordinate or the expected error display in one string,
// picked by whether the parse succeeded.
TEST(ProjectMemberCoord, ParseFull) {
  struct Case {
    std::string text;
    std::string result_or_error;
  } cases[] = {
      {member("sorn"), member("sorn")},
      {member("a:b:c"), member("a:b:c")},
      {"30618:" + kKeyLower + ":x",
       "invalid input: member coordinate must start with '30617:' (got kind \"30618\")"},
      {"", "invalid input: member coordinate must start with '30617:' (got kind \"\")"},
      {"30617", "invalid input: member owner must be a 64-character hex pubkey (got \"\")"},
      {"30617:" + kKeyLower.substr(1) + ":x",
       "invalid input: member owner must be a 64-character hex pubkey (got \"" + kKeyLower.substr(1) + "\")"},
      {"30617:", "invalid input: member owner must be a 64-character hex pubkey (got \"\")"},
      {"30617:" + kKeyUpper + ":x", "invalid input: member owner hex must be lowercase"},
      {member(""), "invalid input: member coordinate repo-d must not be empty"},
      {"30617:" + kKeyLower, "invalid input: member coordinate repo-d must not be empty"},
  };
  // Two cases trace the split: "30617" has no colon, so the owner is empty and the hex check
  // fails; "30617:" plus the key has one colon, so the d is empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ProjectMemberCoord::parse_full(c.text);
    EXPECT_EQ(r ? r->coordinate : r.error().display(), c.result_or_error);
    if (r) {
      // parse_full never sets the relay, whatever the text.
      EXPECT_FALSE(r->relay);
    }
  }
}

TEST(ProjectMemberCoord, TagParts) {
  EXPECT_EQ((ProjectMemberCoord{member("x"), std::nullopt}.to_tag_parts()), (Tag{"a", member("x")}));
  EXPECT_EQ((ProjectMemberCoord{member("x"), "wss://r"}.to_tag_parts()), (Tag{"a", member("x"), "wss://r"}));
}

// Returns the empty string on success, which is how the passing cases below are written.
std::string envelope_error(const Tags& tags) {
  auto r = validate_project_envelope(tags);
  return r ? "" : r.error().display();
}

// Passing cases sit at each limit (64 members, a 2,048-byte description) and failing cases one
// past it. The malformed-coordinate case shows "invalid input: " twice because the parse_full
// error is rewrapped by the envelope error. The channel-text case passes because the envelope
// checks neither the UUID form nor the visibility word.
TEST(ProjectEnvelope, Rules) {
  // Starts from the single d tag, then adds 64 distinct members r0 to r63, exactly the cap.
  Tags members64{{"d", "p"}};
  for (int i = 0; i < 64; ++i) members64.push_back({"a", member("r" + std::to_string(i))});
  Tags members65 = members64;
  // One more distinct member makes 65, which fails on the cap.
  members65.push_back({"a", member("r64")});
  struct Case {
    const char* name;
    Tags tags;
    std::string error;
  } cases[] = {
      {"minimal", {{"d", "p"}}, ""},
      {"64 members", members64, ""},
      {"other tags ignored", {{"d", "p"}, {"x"}, {}, {"A", "whatever"}}, ""},
      {"metadata without value", {{"d", "p"}, {"name"}}, ""},
      {"description of 2048 bytes", {{"d", "p"}, {"description", std::string(2048, 'x')}}, ""},
      {"channel text not checked",
       {{"d", "p"}, {"sorn-channel", "not a uuid"}, {"sorn-visibility", "Public"}},
       ""},
      {"no d", {{"name", "x"}}, "invalid input: project must have exactly one 'd' tag (rule: d-cardinality)"},
      {"two d",
       {{"d", "a"}, {"d", "b"}},
       "invalid input: project must have exactly one 'd' tag (rule: d-cardinality)"},
      {"d without value", {{"d"}}, "invalid input: project 'd' tag must not be empty (rule: d-empty)"},
      {"empty d", {{"d", ""}}, "invalid input: project 'd' tag must not be empty (rule: d-empty)"},
      {"d of 1025 bytes",
       {{"d", std::string(1025, 'd')}},
       "invalid input: project 'd' tag exceeds 1024 bytes (rule: d-empty)"},
      {"65 members", members65,
       "invalid input: project exceeds member cap of 64 (got 65) (rule: member-cap)"},
      // Arity is checked on all member tags before any coordinate is parsed.
      {"arity after a malformed coordinate",
       {{"d", "p"}, {"a", "bad"}, {"a", member("x"), "wss://r", "extra"}},
       "invalid input: member 'a' tag must have 1 or 2 value elements (got 3) (rule: member-tag-arity)"},
      {"member without value",
       {{"d", "p"}, {"a"}},
       "invalid input: member 'a' tag must have 1 or 2 value elements (got 0) (rule: member-tag-arity)"},
      {"malformed coordinate",
       {{"d", "p"}, {"a", "30617:" + kKeyUpper + ":x"}},
       "invalid input: invalid input: member owner hex must be lowercase (rule: "
       "member-coordinate-malformed)"},
      {"duplicate with different hints",
       {{"d", "p"}, {"a", member("x"), "wss://one"}, {"a", member("x"), "wss://two"}},
       "invalid input: duplicate member coordinate \"" + member("x") + "\" (rule: member-duplicate)"},
      {"two names",
       {{"d", "p"}, {"name", "a"}, {"name", "b"}},
       "invalid input: project must have at most one 'name' tag (rule: metadata-cardinality)"},
      {"two visibilities",
       {{"d", "p"}, {"sorn-visibility", "listed"}, {"sorn-visibility"}},
       "invalid input: project must have at most one 'sorn-visibility' tag (rule: metadata-cardinality)"},
      {"long name",
       {{"d", "p"}, {"name", std::string(257, 'n')}},
       "invalid input: 'name' tag exceeds 256 bytes (rule: metadata-length)"},
      {"description of 2049 bytes",
       {{"d", "p"}, {"description", std::string(2049, 'x')}},
       "invalid input: 'description' tag exceeds 2048 bytes (rule: metadata-length)"},
      {"long channel",
       {{"d", "p"}, {"sorn-channel", std::string(257, 'c')}},
       "invalid input: 'sorn-channel' tag exceeds 256 bytes (rule: metadata-length)"},
  };
  // A mismatch reports the case name, so the failing rule is easy to find.
  for (const auto& c : cases) EXPECT_EQ(envelope_error(c.tags), c.error) << c.name;
}

// The full case passes an upper-case channel id without hyphens and expects the sorn-channel tag
// to hold kChannel in canonical form, with tags in the builder's fixed order. The last two cases
// pass the argument checks and fail in the envelope, so their messages carry a rule suffix.
TEST(ProjectBuilder, Table) {
  // The second member carries a relay hint, giving a three-element 'a' tag.
  std::vector<ProjectMemberCoord> members{{member("a"), std::nullopt}, {member("b"), "wss://relay"}};
  // run_cases receives each result with its expected error text or tags, plus the expected kind.
  run_cases(
      {
          {"full",
           build_project("team", "Team", "All repos", members, "0E5C1F4A7B3D4C2E9F101A2B3C4D5E6F", "listed"),
           "",
           Tags{{"d", "team"},
                {"name", "Team"},
                {"description", "All repos"},
                {"a", member("a")},
                {"a", member("b"), "wss://relay"},
                {"sorn-channel", kChannel},
                {"sorn-visibility", "listed"}}},
          {"minimal", build_project("team", kNone, kNone, {}, kNone, kNone), "", Tags{{"d", "team"}}},
          {"unlisted, empty name", build_project("team", "", kNone, {}, kNone, "unlisted"), "",
           Tags{{"d", "team"}, {"name", ""}, {"sorn-visibility", "unlisted"}}},
          {"empty slug", build_project("", kNone, kNone, {}, kNone, kNone),
           "invalid input: project slug must not be empty"},
          {"slug of 1025 bytes", build_project(std::string(1025, 's'), kNone, kNone, {}, kNone, kNone),
           "invalid input: project slug must not exceed 1024 bytes (got 1025)"},
          {"bad channel", build_project("team", kNone, kNone, {}, "general", kNone),
           "invalid input: sorn-channel must be a valid UUID (got \"general\")"},
          {"capitalised visibility", build_project("team", kNone, kNone, {}, kNone, "Listed"),
           "invalid input: sorn-visibility must be 'listed' or 'unlisted' (got \"Listed\")"},
          {"envelope rule", build_project("team", std::string(257, 'n'), kNone, {}, kNone, kNone),
           "invalid input: 'name' tag exceeds 256 bytes (rule: metadata-length)"},
          {"duplicate members", build_project("team", kNone, kNone, {members[0], members[0]}, kNone, kNone),
           "invalid input: duplicate member coordinate \"" + member("a") + "\" (rule: member-duplicate)"},
      },
      30621);
}

// Tags go in unsorted, with an unknown "x" first, and come out identical, showing that this path
// neither reorders nor filters.
TEST(ProjectBuilder, WithTagsKeepsTagsAndContent) {
  Tags tags{{"x", "1"}, {"d", "p"}, {"a", member("z")}};
  auto ev = build_project_with_tags("body", tags);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->kind, 30621);
  EXPECT_EQ(ev->content, "body");
  EXPECT_EQ(ev->tags, tags);
  // An empty tag list fails first on the d count.
  EXPECT_EQ(error_text(build_project_with_tags("", {})),
            "invalid input: project must have exactly one 'd' tag (rule: d-cardinality)");
}

}  // namespace
}  // namespace sorn::sdk
