/*
 * Tests for validate_pack, each writing a pack into a TempDir and comparing the report as "E: " or
 * "W: " lines in the order issues were handed over. They cover a clean pack, and a load failure
 * that hides every other check. One pack carries nearly every kind of issue, and a table covers
 * trigger type checks. The rest cover how skill folders are found, kept inside the pack folder
 * through links, and reported when SKILL.md is too long.
 */
#include "persona/validate.h"

#include <gtest/gtest.h>

#include "persona/test_pack.h"

namespace sorn::persona {
namespace {

using testing::manifest_json;
using testing::persona_md;
using testing::TempDir;

// "E: message" / "W: message" lines, in report order.
std::vector<std::string> lines(const ValidationReport& r) {
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.push_back((i.severity == Severity::Error ? "E: " : "W: ") + i.message);
  return out;
}

TEST(ValidatePack, CleanPackHasNoIssues) {
  TempDir d;
  // $schema and repository are known top-level keys, so they raise no warning.
  d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])", R"("$schema":"s","repository":"r")"));
  d.write("a.md", persona_md("alpha"));
  auto r = validate_pack(d.str());
  EXPECT_TRUE(r.issues.empty()) << ::testing::PrintToString(lines(r));
  EXPECT_FALSE(r.has_errors());
  EXPECT_FALSE(r.has_warnings());
}

TEST(ValidatePack, LoadFailureIsTheOnlyIssue) {
  TempDir d;
  auto r = validate_pack(d.str());
  // An empty folder fails at the manifest.
  EXPECT_EQ(lines(r), std::vector<std::string>{"E: pack failed to load: manifest not found at " + d.str() +
                                               "/.plugin/plugin.json"});
  // With two missing persona files only the first is named, because loading stops there.
  TempDir two;
  two.write(".plugin/plugin.json", manifest_json(R"(["x.md","y.md"])"));
  EXPECT_EQ(
      lines(validate_pack(two.str())),
      std::vector<std::string>{"E: pack failed to load: persona file not found: " + two.str() + "/x.md"});
}

// The expected order follows validate_pack: name errors persona by persona, then top-level,
// defaults and trigger keys each sorted, then trigger types, then skills. respond_to stands in for
// triggers, so its unknown "mention" and null fields are caught. The skills same, nofm, badyaml,
// number and empty raise nothing: a matching name, no frontmatter, unparseable YAML, a numeric
// name, no SKILL.md.
TEST(ValidatePack, EveryIssueInOnePack) {
  TempDir d;
  std::string greek;  // 33 two-byte letters: 66 bytes
  for (int i = 0; i < 33; ++i) greek += "\xCE\xB1";
  std::string greek30;
  for (int i = 0; i < 30; ++i) greek30 += "\xCE\xB1";
  d.write(
      ".plugin/plugin.json",
      manifest_json(
          R"(["a.md","a2.md","g.md","g30.md","long.md"])",
          R"("zeta":1,"personna":[],"$schema":"x","defaults":{"temprature":1,"respond_to":{"mention":true,"mentions":null,"all_messages":null}})"));
  d.write("a.md", persona_md("dup"));
  d.write("a2.md", persona_md("dup"));
  d.write("g.md", persona_md(greek));
  d.write("g30.md", persona_md(greek30));
  d.write("long.md", persona_md(std::string(65, 'x')));
  d.write("skills/review/SKILL.md", "---\nname: code-review\n---\nbody\n");
  d.write("skills/same/SKILL.md", "---\nname: same\n---\n");
  d.write("skills/nofm/SKILL.md", "no delimiters");
  d.write("skills/badyaml/SKILL.md", "---\nname: [\n---\n");
  d.write("skills/number/SKILL.md", "---\nname: 42\n---\n");
  d.mkdir("skills/empty");
  auto r = validate_pack(d.str());
  const std::string invalid = "\" contains invalid characters (allowed: [a-zA-Z0-9_-])";
  const std::vector<std::string> expected = {
      "E: duplicate persona name \"dup\"",
      "E: persona name \"" + greek + "\" exceeds 64 characters (got 66)",
      "E: persona name \"" + greek + invalid,
      "E: persona name \"" + greek30 + invalid,
      "E: persona name \"" + std::string(65, 'x') + "\" exceeds 64 characters (got 65)",
      "W: plugin.json unknown key \"personna\"",
      "W: plugin.json unknown key \"zeta\"",
      "W: plugin.json defaults: unknown key \"temprature\"",
      "W: plugin.json defaults.triggers: unknown key \"mention\"",
      "E: defaults.triggers.mentions: expected bool, got null",
      "E: defaults.triggers.all_messages: expected bool, got null",
      "W: skill skills/review: name \"code-review\" differs from directory name \"review\"",
  };
  EXPECT_EQ(lines(r), expected);
  EXPECT_TRUE(r.has_errors());
  EXPECT_TRUE(r.has_warnings());
}

TEST(ValidatePack, TriggerTypeChecks) {
  struct Case {
    std::string defaults;
    std::vector<std::string> issues;
  };
  // Rows that loading itself refuses expect no issues here; the loop then accepts a single
  // load-failure line in their place.
  const Case cases[] = {
      {R"({"triggers":null})", {"E: defaults.triggers: expected object, got null"}},
      {R"({"respond_to":null})", {"E: defaults.triggers: expected object, got null"}},
      {R"({"triggers":{"keywords":["a",null,"b",null]}})", {}},  // loading refuses non-string keywords first
      {R"({"triggers":{"mentions":null},"respond_to":null})", {}},  // duplicate field: loading fails
      {R"({"triggers":{}})", {}},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])", R"("defaults":)" + c.defaults));
    d.write("a.md", persona_md("a"));
    auto got = lines(validate_pack(d.str()));
    // An empty expectation also passes with no lines at all, as the empty triggers object does.
    if (c.issues.empty() && !got.empty()) {
      EXPECT_EQ(got.size(), 1u) << c.defaults;
      EXPECT_EQ(got[0].rfind("E: pack failed to load: ", 0), 0u) << c.defaults;
      continue;
    }
    EXPECT_EQ(got, c.issues) << c.defaults;
  }
}

TEST(ValidatePack, ZeroPersonasStillChecksKeys) {
  // Loading accepts an empty persona list, so the zero-personas error comes from the name check
  // and the manifest is still read for keys.
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json("[]", R"("extra":true)"));
  auto r = validate_pack(d.str());
  EXPECT_EQ(lines(r), (std::vector<std::string>{"E: pack contains zero personas",
                                                "W: plugin.json unknown key \"extra\""}));
}

TEST(ValidatePack, SkillFoundThroughPersonaAndListingWarnsOnce) {
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])"));
  // Of these entries only "tools/review/" yields a name, "review". The empty entry, "/" and "x/.."
  // give none, and "ghost" has no folder. The trailing slash on the pack path shows a typed path
  // with a slash still works.
  d.write("a.md", persona_md("a", "skills: [tools/review/, '', /, x/.., ghost]\n"));
  d.write("skills/review/SKILL.md", "---\nname: code-review\n---\n");
  auto r = validate_pack(d.str() + "/");
  // review is found both by name and in the listing, yet warned about once.
  EXPECT_EQ(lines(r),
            std::vector<std::string>{
                "W: skill skills/review: name \"code-review\" differs from directory name \"review\""});
  EXPECT_FALSE(r.has_errors());
  EXPECT_TRUE(r.has_warnings());
}

TEST(ValidatePack, SkillLinksOutsideThePackAreNotRead) {
  // The named link skills/evil points outside the pack and fails confinement, and the listing
  // skips links. skills/linkfile is a real folder, but its SKILL.md links outside, so neither file
  // is read.
  TempDir outside;
  outside.write("evil/SKILL.md", "---\nname: other\n---\n");
  outside.write("plain.md", "---\nname: other\n---\n");
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])"));
  d.write("a.md", persona_md("a", "skills: [evil]\n"));
  d.symlink(outside.str() + "/evil", "skills/evil");  // named by the persona, links outside
  d.mkdir("skills/linkfile");
  d.symlink(outside.str() + "/plain.md", "skills/linkfile/SKILL.md");
  EXPECT_TRUE(validate_pack(d.str()).issues.empty());
}

// A SKILL.md past its bound is reported, not skipped in silence.
TEST(ValidatePack, OverLongSkillIsReported) {
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])"));
  d.write("a.md", persona_md("a"));
  // The body alone is as long as the bound in the message, so with the frontmatter the file is
  // past it. The read error becomes a warning, and the report has no error.
  const std::string big = "---\nname: big\n---\n" + std::string(1310920, 'x');
  d.write("skills/big/SKILL.md", big);
  const auto r = validate_pack(d.str());
  const auto got = lines(r);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("W: skill skills/big: invalid file ", 0), 0u) << got[0];
  EXPECT_NE(got[0].find("/skills/big/SKILL.md: file too large: " + std::to_string(big.size()) +
                        " bytes (max 1310920)"),
            std::string::npos)
      << got[0];
  EXPECT_FALSE(r.has_errors());
}

TEST(ValidatePack, SkillsFolderOutsideThePackIsNotListed) {
  // With skills itself a link outside, neither the named folders nor the listing pass the
  // confinement check.
  TempDir outside;
  outside.write("skills/x/SKILL.md", "---\nname: y\n---\n");
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])"));
  d.write("a.md", persona_md("a"));
  d.symlink(outside.str() + "/skills", "skills");
  EXPECT_TRUE(validate_pack(d.str()).issues.empty());
}

}  // namespace
}  // namespace sorn::persona
