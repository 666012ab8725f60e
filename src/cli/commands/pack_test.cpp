// Golden output of `pack validate` and `pack inspect` on packs built in temporary folders.
#include "cli/commands/pack.h"

#include <gtest/gtest.h>

#include <functional>

#include "cli/output.h"
#include "persona/test_pack.h"

namespace sorn::cli::commands::pack {
namespace {

using persona::testing::manifest_json;
using persona::testing::persona_md;
using persona::testing::TempDir;

// What one command run left behind: its captured standard output and error, whether it succeeded,
// and the exit code its error maps to; exit_code stays 0 when the run succeeds.
struct Outcome {
  bool ok;
  std::string out;
  std::string err;  // issue lines, then the error line the entry prints
  int exit_code = 0;
};

// Runs validate with both streams captured and, on failure, appends the same error line the entry
// point prints, so tests compare stderr as a user sees it: issue lines first, then the JSON error
// line.
Outcome validate(const std::string& path) {
  Outcome r;
  CapturedOutput output;
  auto result = cmd_validate(path);
  r.out = output.take_stdout();
  r.err = output.take_stderr();
  r.ok = result.has_value();
  if (!r.ok) {
    r.err += error_line(result.error()) + "\n";
    r.exit_code = result.error().exit_code();
  }
  return r;
}

// The same capture as validate, for inspect; the tests below expect only the error line on stderr
// when inspect fails.
Outcome inspect(const std::string& path) {
  Outcome r;
  CapturedOutput output;
  auto result = cmd_inspect(path);
  r.out = output.take_stdout();
  r.err = output.take_stderr();
  r.ok = result.has_value();
  if (!r.ok) {
    r.err += error_line(result.error()) + "\n";
    r.exit_code = result.error().exit_code();
  }
  return r;
}

// The full pack: defaults with provider:model and respond_to, a sorn-agent runtime, MCP servers that
// overlap between the pack and a persona, instructions and skills.
void write_full_pack(const TempDir& d) {
  // The defaults give each persona a provider:model, a temperature, subscribe channels and
  // respond_to; a persona that sets its own model or triggers overrides them, as helper does
  // below.
  d.write(".plugin/plugin.json",
          manifest_json(R"(["personas/reviewer.md","personas/helper.md"])",
                        R"("description":"Review tools","defaults":{"model":"anthropic:claude-sonnet",)"
                        R"("respond_to":{"mentions":true,"keywords":["review","pr \"fix\""]},)"
                        R"("subscribe":["general","dev"],"temperature":0.7})"));
  // reviewer sets no model, so it inherits anthropic:claude-sonnet; with runtime sorn-agent its
  // env vars split that into SORN_AGENT_PROVIDER and SORN_AGENT_MODEL. Its prompt counts 16 + 1 +
  // 11 + 1 = 29 chars.
  d.write("personas/reviewer.md",
          "---\nname: reviewer\ndisplay_name: Code Reviewer\ndescription: Reviews pull requests\n"
          "avatar: https://example.com/r.png\nruntime: sorn-agent\nmax_context_tokens: 200000\n"
          "skills: [review]\nmcp_servers:\n  - name: github\n    command: gh-mcp\n    args: [--read-only]\n"
          "thread_replies: false\nbroadcast_replies: true\n---\nYou review code.\nBe precise.\n");
  // helper's own model and triggers replace the defaults, and with no runtime its env vars use the
  // OSTRA_ names. Its 81-character body is over the preview limit, so inspect shows 77 characters
  // then "...".
  d.write("personas/helper.md",
          "---\nname: helper\ndisplay_name: Helper\ndescription: Answers questions\nmodel: gpt-4o\n"
          "temperature: 1\ntriggers:\n  mentions: false\n  all_messages: true\n---\n" +
              std::string(81, 'h'));
  // The pack-level list also names github, so reviewer's own github entry and this one count once:
  // reviewer reports 2 MCP servers, not 3.
  d.write(".mcp.json",
          R"({"mcpServers":{"github":{"command":"pack-gh"},"fs":{"command":"fs-mcp","args":["/srv"]}}})");
  d.write("instructions.md", "Be kind.\n");
  d.write("skills/review/SKILL.md", "---\nname: review\n---\nHow to review.\n");
}

// The full pack through both commands: validate passes with no warnings, and inspect lists
// personas in manifest order with inherited and overridden settings resolved.
TEST(PackCommands, FullPackGolden) {
  TempDir d;
  write_full_pack(d);
  Outcome v = validate(d.str());
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.out, "Valid.\n");
  EXPECT_EQ(v.err, "");

  Outcome i = inspect(d.str());
  ASSERT_TRUE(i.ok) << i.err;
  EXPECT_EQ(i.err, "");
  EXPECT_EQ(
      i.out,
      "Pack: Test Pack (test-pack)\n"
      "Version: 1.0.0\n"
      "Personas: 2\n"
      "\n"
      "  reviewer\n"
      "    Display: Code Reviewer\n"
      "    Description: Reviews pull requests\n"
      "    Model: anthropic:claude-sonnet\n"
      "    Temperature: 0.7\n"
      "    Max context tokens: 200000\n"
      "    Subscribe: general, dev\n"
      "    Triggers: mentions + keywords [\"review\", \"pr \\\"fix\\\"\"]\n"
      "    Thread replies: false\n"
      "    Broadcast replies: true\n"
      "    MCP servers: 2\n"
      "    Skills: review\n"
      "    Avatar: https://example.com/r.png\n"
      "    System prompt: 29 chars (You review code. Be precise. )\n"
      "    Env vars: SORN_AGENT_MODEL=claude-sonnet, SORN_AGENT_PROVIDER=anthropic, OSTRA_TEMPERATURE=0.7, "
      "OSTRA_CONTEXT_LIMIT=200000\n"
      "\n"
      "  helper\n"
      "    Display: Helper\n"
      "    Description: Answers questions\n"
      "    Model: gpt-4o\n"
      "    Temperature: 1\n"
      "    Subscribe: general, dev\n"
      "    Triggers: all_messages\n"
      "    Thread replies: true\n"
      "    Broadcast replies: false\n"
      "    MCP servers: 2\n"
      "    System prompt: 81 chars (" +
          std::string(77, 'h') +
          "...)\n"
          "    Env vars: OSTRA_MODEL=gpt-4o, OSTRA_TEMPERATURE=1\n"
          "\n");
}

// One persona with no frontmatter extras: lines for unset settings such as model, temperature,
// subscribe, skills, avatar and env vars are left out, while triggers, thread and broadcast
// replies still print their defaults.
TEST(PackCommands, MinimalPackInspectGolden) {
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])"));
  // 10 two-byte characters, and a line feed inside the prompt.
  d.write("a.md", persona_md("alpha", "",
                             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
  Outcome i = inspect(d.str());
  ASSERT_TRUE(i.ok) << i.err;
  // The prompt is nine two-byte sequences around one line feed: 9 × 2 + 1 = 19, so the count is in
  // bytes, and the line feed shows as a space in the preview.
  EXPECT_EQ(i.out,
            "Pack: Test Pack (test-pack)\nVersion: 1.0.0\nPersonas: 1\n\n"
            "  alpha\n"
            "    Display: alpha Bot\n"
            "    Description: Does alpha things\n"
            "    Triggers: mentions\n"
            "    Thread replies: true\n"
            "    Broadcast replies: false\n"
            "    System prompt: 19 chars (\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 "
            "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9)\n"
            "\n");
}

// Each case writes one persona with extra frontmatter and a body, then checks that some substrings
// appear in the inspect output and others do not.
TEST(PackCommands, InspectLinesTable) {
  struct Case {
    std::string extra;  // persona frontmatter lines
    std::string body;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // A model ':x' prints as x with an empty OSTRA_PROVIDER, 'p:' keeps its colon with an empty
  // OSTRA_MODEL; mentions off prints no Triggers line; keywords are escaped; an 80-character body
  // shows whole; CR LF becomes CR and a space, counted as 4; an empty body prints no Env vars.
  const Case cases[] = {
      {"model: ':x'\n",
       "p",
       {"    Model: x\n", "    Env vars: OSTRA_PROVIDER=, OSTRA_MODEL=x\n"},
       {"Provider"}},
      {"model: 'p:'\n", "p", {"    Model: p:\n", "    Env vars: OSTRA_PROVIDER=p, OSTRA_MODEL=\n"}, {}},
      {"triggers: {mentions: false}\n", "p", {}, {"Triggers"}},
      {"triggers: {keywords: [\"a\\nb\", \"t\\tx\", \"\\0\", \"\\x7f\"]}\n",
       "p",
       {"    Triggers: mentions + keywords [\"a\\nb\", \"t\\tx\", \"\\0\", \"\\u{7f}\"]\n"},
       {}},
      {"", std::string(80, 'x'), {"    System prompt: 80 chars (" + std::string(80, 'x') + ")\n"}, {"..."}},
      {"", "a\r\nb", {"    System prompt: 4 chars (a\r b)\n"}, {}},
      {"", "", {"    System prompt: 0 chars ()\n"}, {"Env vars"}},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])"));
    d.write("a.md", persona_md("alpha", c.extra, c.body));
    Outcome i = inspect(d.str());
    ASSERT_TRUE(i.ok) << c.extra << i.err;
    for (const auto& s : c.present) EXPECT_NE(i.out.find(s), std::string::npos) << c.extra << "\n" << i.out;
    for (const auto& s : c.absent) EXPECT_EQ(i.out.find(s), std::string::npos) << c.extra << "\n" << i.out;
  }
}

// Each case builds a pack and derives its whole expected Outcome from the folder, since error text
// can contain the temporary path.
TEST(PackCommands, ValidateGoldenTable) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> build;
    std::function<Outcome(const TempDir&)> expected;
  };
  // An unknown manifest key is only a warning: validate still succeeds with exit code 0. Issues
  // print in the order found, errors and warnings interleaved, and any error ends with the JSON
  // error line and exit code 1.
  const std::vector<Case> cases = {
      {"one unlisted key",
       [](const TempDir& d) {
         d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])", R"("personna":1)"));
         d.write("a.md", persona_md("a"));
       },
       [](const TempDir&) {
         return Outcome{true, "Valid (with warnings).\n", "  WARN:  plugin.json unknown key \"personna\"\n"};
       }},
      {"no manifest", [](const TempDir&) {},
       [](const TempDir& d) {
         return Outcome{false, "",
                        "  ERROR: pack failed to load: manifest not found at " + d.str() +
                            "/.plugin/plugin.json\n"
                            R"({"error":"user_error","message":"Validation failed.","retryable":false})"
                            "\n",
                        1};
       }},
      {"errors and warnings interleaved",
       [](const TempDir& d) {
         d.write(".plugin/plugin.json", manifest_json("[]", R"("zz":1,"defaults":{"triggers":null})"));
       },
       [](const TempDir&) {
         return Outcome{false, "",
                        "  ERROR: pack contains zero personas\n"
                        "  WARN:  plugin.json unknown key \"zz\"\n"
                        "  ERROR: defaults.triggers: expected object, got null\n"
                        R"({"error":"user_error","message":"Validation failed.","retryable":false})"
                        "\n",
                        1};
       }},
  };
  for (const auto& c : cases) {
    TempDir d;
    c.build(d);
    Outcome got = validate(d.str());
    Outcome want = c.expected(d);
    EXPECT_EQ(got.ok, want.ok) << c.name;
    EXPECT_EQ(got.out, want.out) << c.name;
    EXPECT_EQ(got.err, want.err) << c.name;
    EXPECT_EQ(got.exit_code, want.exit_code) << c.name;
  }
}

// Both commands check the path before loading anything: a missing path or a plain file fails with
// a user error, exit code 1, and only the error line.
TEST(PackCommands, PathChecks) {
  TempDir d;
  d.write("file.txt", "x");
  for (auto* run : {&validate, &inspect}) {
    Outcome missing = (*run)(d.str() + "/nope");
    EXPECT_EQ(missing.err, R"({"error":"user_error","message":"path does not exist: )" + d.str() +
                               R"(/nope","retryable":false})" + "\n");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    Outcome file = (*run)(d.str() + "/file.txt");
    EXPECT_EQ(file.err, R"({"error":"user_error","message":"not a directory: )" + d.str() +
                            R"(/file.txt","retryable":false})" + "\n");
    EXPECT_EQ(file.exit_code, 1);
  }
}

// inspect reports a pack that fails to resolve as a general error with exit code 4, where validate
// gave exit 1 for zero personas; a name repeated across two files is also such a failure, blamed
// on the second file.
TEST(PackCommands, InspectFailures) {
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json("[]"));
  Outcome r = inspect(d.str());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      R"({"error":"error","message":"failed to resolve pack: failed to parse manifest: pack contains zero personas","retryable":false})"
      "\n");
  EXPECT_EQ(r.exit_code, 4);

  TempDir dup;
  dup.write(".plugin/plugin.json", manifest_json(R"(["a.md","b.md"])"));
  dup.write("a.md", persona_md("same"));
  dup.write("b.md", persona_md("same"));
  Outcome rd = inspect(dup.str());
  EXPECT_EQ(rd.err, R"({"error":"error","message":"failed to resolve pack: invalid file )" + dup.str() +
                        R"(/b.md: duplicate persona name \"same\"","retryable":false})" + "\n");
}

}  // namespace
}  // namespace sorn::cli::commands::pack
