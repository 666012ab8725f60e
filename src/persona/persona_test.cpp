/*
 * Checks the persona reader through its public calls: split_frontmatter's delimiter rules, then
 * parse_persona_md's size limits, required keys, YAML typing rules and error positions, the JSON
 * form from to_json, and skill_name. Most tests are tables of inputs and expected results, run in
 * a loop. Many tables pair a frontmatter snippet with an expected error text, where a leading '~'
 * asks only that the text appear somewhere in the error. persona() wraps a snippet in delimiter
 * lines, and kBase supplies the three required keys, so that a case needs to add only what it
 * tests. Tests share only constants and helpers, so none depends on another running first.
 */
#include "persona/persona.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorn::persona {
namespace {

// Every failed split reports exactly this text, whichever delimiter rule the input broke.
const std::string kMissing = "missing `---` frontmatter delimiters";

// One split case. When ok is false, frontmatter and body are ignored and only the error text is
// compared.
struct SplitCase {
  std::string text;
  bool ok;
  std::string frontmatter;
  std::string body;
};

TEST(SplitFrontmatter, Table) {
  // The rules as these cases pin them. The opening line must be exactly "---" at byte 0, ended by
  // LF or CRLF: a BOM, a leading blank line, a space, or a fourth dash fails. The closing line
  // must be exactly "---", followed by LF, CRLF, a lone CR (which stays in the body) or the end. A
  // CR before the closing line stays in the frontmatter ("name: a\r"). Only one line break after
  // the closing line is removed.
  const SplitCase cases[] = {
      {"---\nname: a\n---\nbody\n", true, "name: a", "body\n"},
      {"---\r\nname: a\r\n---\r\nbody", true, "name: a\r", "body"},
      {"---\n\n---", true, "", ""},  // shortest empty frontmatter, closing at the end
      {"---\na: 1\n---", true, "a: 1", ""},
      {"---\na\n---\n\nprompt", true, "a", "\nprompt"},  // only one line break removed
      {"---\na\n---\r\rx", true, "a", "\r\rx"},          // a lone CR stays in the body
      {"---\na\n---\rx", true, "a", "\rx"},
      {"---\na\n----\nb\n---- \n---\nbody", true, "a\n----\nb\n---- ", "body"},
      {"---\na\n---x\n---\n", true, "a\n---x", ""},
      {"---\n---\n", false, "", ""},  // the opening line's own line feed never starts the closing
      {"---", false, "", ""},
      {"---\r", false, "", ""},
      {"---\rx", false, "", ""},
      {"\xEF\xBB\xBF---\na\n---\n", false, "", ""},
      {"\n---\na\n---\n", false, "", ""},
      {" ---\na\n---\n", false, "", ""},
      {"--- \na\n---\n", false, "", ""},
      {"----\na\n---\n", false, "", ""},
      {"---\na: 1\n", false, "", ""},
      {"", false, "", ""},
      {"--", false, "", ""},
  };
  // ASSERT rather than EXPECT, so a case with the wrong outcome ends the test before r-> or
  // r.error() is read on the wrong side of the result.
  for (const auto& c : cases) {
    auto r = split_frontmatter(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(r.error().text(), kMissing);
      continue;
    }
    EXPECT_EQ(r->frontmatter, c.frontmatter) << c.text;
    EXPECT_EQ(r->body, c.body) << c.text;
  }
}

// Worked offsets: "---\n" is 4 bytes, so the frontmatter starts at 4. "a: 1" ends at 8, and
// "\n---\n" takes bytes 8 to 12, so the body starts at 13.
TEST(SplitFrontmatter, ViewsIntoTheGivenText) {
  const std::string text = "---\na: 1\n---\nbody";
  auto r = split_frontmatter(text);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->frontmatter.data(), text.data() + 4);
  EXPECT_EQ(r->body.data(), text.data() + 13);
}

// Delimiters are written with LF only. The default body is non-empty, so cases that do not care
// about the body still parse one.
std::string persona(const std::string& frontmatter, const std::string& body = "prompt") {
  return "---\n" + frontmatter + "\n---\n" + body;
}

// The three required keys with non-empty values. Each line ends in a line feed, so a case can
// append more keys directly.
const std::string kBase = "name: a\ndisplay_name: A\ndescription: d\n";

TEST(ParsePersona, SizeLimitsAreInclusiveAndCheckedBeforeYaml) {
  // Exactly at the limits: a comment pads the frontmatter to 1,048,576 bytes.
  std::string fm = kBase + "#";
  // The "#" opens a YAML comment, so the padding x's are comment text and the frontmatter stays
  // valid while its size reaches exactly kMaxFrontmatterBytes.
  fm += std::string(kMaxFrontmatterBytes - fm.size(), 'x');
  ASSERT_EQ(fm.size(), kMaxFrontmatterBytes);
  std::string body(kMaxBodyBytes, 'b');
  auto ok = parse_persona_md("---\n" + fm + "\n---\n" + body);
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(ok->prompt.size(), kMaxBodyBytes);

  // One more byte gives 1,048,577 bytes. Together with the success above, this shows the limit is
  // inclusive. The body check below works the same way.
  auto big_fm = parse_persona_md("---\n" + fm + "x\n---\n" + body);
  ASSERT_FALSE(big_fm.has_value());
  EXPECT_EQ(big_fm.error().text(), "frontmatter exceeds 1048576 bytes");

  auto big_body = parse_persona_md("---\n" + fm + "\n---\n" + body + "b");
  ASSERT_FALSE(big_body.has_value());
  EXPECT_EQ(big_body.error().text(), "body exceeds 262144 bytes");

  // Both too large: the frontmatter is reported; invalid YAML that is too large: the size.
  std::string bad(kMaxFrontmatterBytes + 1, '[');
  // 1,048,577 '[' bytes would be a YAML error, yet the size error is reported. So sizes are
  // checked before YAML is read, and the frontmatter size is checked before the body size.
  EXPECT_EQ(parse_persona_md("---\n" + bad + "\n---\n" + body + "b").error().text(),
            "frontmatter exceeds 1048576 bytes");
}

struct FieldCase {
  std::string frontmatter;
  std::string error;  // empty: parses; else the whole error text or, with a leading '~', a part of it
};

// Presence of name, display_name and description is checked in that order. An absent key, an empty
// value ("name:") and "~" all count as missing. The line with only name and description reports
// display_name as missing rather than name as empty, so every presence check runs before any
// emptiness check. A value of only whitespace (spaces, tab, U+3000) reports "(empty)". Tab-only
// and comment-only text reads as a mapping without keys.
TEST(ParsePersona, RequiredFieldsTable) {
  const FieldCase cases[] = {
      {"", "missing required field: name"},
      {"# only a comment", "missing required field: name"},
      // Tabs and tab-indented comments say nothing: a mapping without keys, not a YAML error.
      {"\t", "missing required field: name"},
      {"\t\t\n \t\n", "missing required field: name"},
      {"\t# a comment\n\t\t# another\r\n", "missing required field: name"},
      {"display_name: A\ndescription: d", "missing required field: name"},
      {"name:\ndisplay_name: A\ndescription: d", "missing required field: name"},
      {"name: ~\ndisplay_name: A\ndescription: d", "missing required field: name"},
      {"name: a\ndescription: d", "missing required field: display_name"},
      {"name: a\ndisplay_name: A", "missing required field: description"},
      {"name: '  '\ndescription: d", "missing required field: display_name"},  // presence before emptiness
      {"name: \"   \"\ndisplay_name: A\ndescription: d", "missing required field: name (empty)"},
      {"name: \"\"\ndisplay_name: A\ndescription: d", "missing required field: name (empty)"},
      {"name: \"\\t \\u3000\"\ndisplay_name: A\ndescription: d", "missing required field: name (empty)"},
      {"name: a\ndisplay_name: ' '\ndescription: d", "missing required field: display_name (empty)"},
      {"name: a\ndisplay_name: A\ndescription: ''", "missing required field: description (empty)"},
  };
  // Every case here must fail, and the whole error text is compared; this loop has no '~'
  // handling.
  for (const auto& c : cases) {
    auto r = parse_persona_md(persona(c.frontmatter));
    ASSERT_FALSE(r.has_value()) << c.frontmatter;
    EXPECT_EQ(r.error().text(), c.error) << c.frontmatter;
  }
}

// Values are not trimmed: name keeps its spaces. Non-string scalars become their source text, so
// 1.0 stays "1.0" rather than "1". The body's CRLF is kept byte for byte.
TEST(ParsePersona, ValuesKeptAsRead) {
  auto r = parse_persona_md(
      persona("name: '  spaced  '\ndisplay_name: 42\ndescription: true\nversion: 1.0", "body\r\n"));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->name, "  spaced  ");
  EXPECT_EQ(r->display_name, "42");
  EXPECT_EQ(r->description, "true");
  EXPECT_EQ(r->version, "1.0");
  EXPECT_EQ(r->prompt, "body\r\n");
  EXPECT_TRUE(r->skills.empty());
  EXPECT_FALSE(r->subscribe.has_value());
}

// Frontmatter rules: each case adds lines to a valid base.
TEST(ParsePersona, FrontmatterRulesTable) {
  // respond_to and triggers fill one field, so giving both is a duplicate in either order. Unknown
  // keys inside triggers and mcp_servers entries are skipped, but hooks and the top level refuse
  // them. A boolean takes true, True, TRUE or a !!bool tag, but not yes, 1 or a quoted 'true'. An
  // integer accepts hex and a leading "+", but refuses a leading zero, and 2^64 is out of range.
  // For lists and maps a bare key means empty, while "~" or null is a type error, except for
  // subscribe.
  const FieldCase cases[] = {
      // unknown and duplicate keys
      {"prompt: x",
       "~unknown field `prompt`, expected one of `name`, `display_name`, `avatar`, `description`, "
       "`version`, `author`, `skills`, `mcp_servers`, `subscribe`, `respond_to`, `triggers`, `model`, "
       "`runtime`, `temperature`, `max_context_tokens`, `thread_replies`, `broadcast_replies`, `hooks`"},
      {"model: a\nmodel: b", "~duplicate field `model`"},
      {"triggers: {}\nrespond_to: {}", "~duplicate field `triggers`"},
      {"respond_to: {}\ntriggers: {}", "~duplicate field `triggers`"},
      {"hooks: {on_start: a, on_start: b}", "~duplicate field `on_start`"},
      {"hooks: {on_boot: a}",
       "~unknown field `on_boot`, expected one of `on_start`, `on_stop`, `on_message`"},
      {"triggers: {mention: true}", ""},  // other keys inside triggers are skipped
      {"triggers: {mentions: true, mentions: false}", "~duplicate field `mentions`"},
      {"mcp_servers: [{name: a, command: b, extra: 1}]", ""},
      {"mcp_servers: [{name: a, command: b, name: c}]", "~duplicate field `name`"},
      {"mcp_servers: [{command: b}]", "~missing field `name`"},
      {"mcp_servers: [{args: [x]}]", "~missing field `name`"},
      {"mcp_servers: [{name: a}]", "~missing field `command`"},
      // booleans
      {"thread_replies: yes", "~invalid type"},
      {"thread_replies: 'true'", "~invalid type"},
      {"thread_replies: !!bool 'true'", ""},
      {"thread_replies: True", ""},
      {"thread_replies: 1", "~invalid type"},
      {"thread_replies: ~", ""},
      // numbers
      {"max_context_tokens: -5", "~max_context_tokens"},
      {"max_context_tokens: 1.5", "~invalid type"},
      {"max_context_tokens: 0123", "~invalid type"},
      {"max_context_tokens: '5'", "~invalid type"},
      {"max_context_tokens: 18446744073709551616", "~out of range"},
      {"max_context_tokens: 0x10", ""},
      {"max_context_tokens: +200000", ""},
      {"temperature: fast", "~invalid type"},
      {"temperature: '0.5'", "~invalid type"},
      {"temperature: 1", ""},
      {"temperature: .NaN", ""},
      // lists and maps: nothing means empty, ~ and null are type errors
      {"skills:", ""},
      {"skills: ~", "~invalid type: null"},
      {"skills: null", "~invalid type: null"},
      {"skills: a", "~invalid type"},
      {"skills: [a, [b]]", "~skills[1]"},
      {"mcp_servers:", ""},
      {"mcp_servers: ~", "~invalid type: null"},
      {"mcp_servers:\n  - name: a\n    command: b\n    args:\n    env:", ""},
      {"mcp_servers: [{name: a, command: b, args: ~}]", "~invalid type: null"},
      {"mcp_servers: [{name: a, command: b, env: null}]", "~invalid type: null"},
      {"mcp_servers: [{name: a, command: b, env: {X: [1]}}]", "~invalid type"},
      {"triggers:\n  keywords:", ""},
      {"triggers: {keywords: ~}", "~invalid type: null"},
      {"subscribe:", ""},
      {"subscribe: ~", ""},
      {"subscribe: a", "~invalid type"},
      {"triggers: [a]", "~invalid type"},
      {"hooks: x", "~invalid type"},
      {"avatar: [a]", "~invalid type"},
      // top level
      {"", ""},
  };
  // Empty error text means the file must parse. Otherwise the failure must be a Yaml-kind error
  // starting with the fixed prefix, and it must either contain the text after '~' or equal the
  // whole expected text.
  for (const auto& c : cases) {
    auto r = parse_persona_md(persona(kBase + c.frontmatter));
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.frontmatter << ": " << r.error().text();
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.frontmatter;
    EXPECT_EQ(r.error().kind, PersonaError::Kind::Yaml) << c.frontmatter;
    const std::string text = r.error().text();
    // rfind with start position 0 can only match at position 0, so this is a starts-with test.
    EXPECT_EQ(text.rfind("failed to parse YAML frontmatter: ", 0), 0u) << text;
    if (c.error[0] == '~') {
      EXPECT_NE(text.find(c.error.substr(1)), std::string::npos) << c.frontmatter << " -> " << text;
    } else {
      EXPECT_EQ(text, c.error);
    }
  }
}

// Error positions count lines of the file: the frontmatter starts on line 2, after "---".
TEST(ParsePersona, YamlErrorPositionsCountFileLines) {
  const struct {
    std::string file;
    std::string at;
  } cases[] = {
      {"---\n" + kBase + "prompt: x\n---\nbody", " at line 5 column 1"},
      {"---\r\n" + kBase + "skills: [a\n---\nbody", "line 5"},
      {"---\nname: [\n---\n", " at line 3 column 1"},
      {"---\n" + kBase + "\ttab: x\n---\n", " at line 5 column 1"},
  };
  for (const auto& c : cases) {
    auto r = parse_persona_md(c.file);
    ASSERT_FALSE(r.has_value()) << c.file;
    EXPECT_EQ(r.error().kind, PersonaError::Kind::Yaml);
    EXPECT_NE(r.error().text().find(c.at), std::string::npos) << c.file << " -> " << r.error().text();
  }
}

// A sequence, plain text, null and a number are Yaml errors, not missing-field errors. "--- " has
// a trailing space, so it does not close the frontmatter. It reaches the YAML reader as a second
// document start, and the file is refused.
TEST(ParsePersona, TopLevelMustBeAMapping) {
  for (const char* fm : {"- a\n- b", "just text", "~", "42"}) {
    auto r = parse_persona_md(persona(fm));
    ASSERT_FALSE(r.has_value()) << fm;
    EXPECT_EQ(r.error().kind, PersonaError::Kind::Yaml) << fm;
  }
  auto two = parse_persona_md(persona(kBase + "--- \nname: b"));
  EXPECT_FALSE(two.has_value());
}

TEST(ParsePersona, SettingsRead) {
  // Shows that respond_to fills triggers, that an unset mentions stays unset (no default here),
  // that TRUE reads as true, that a skill path keeps its trailing slash, and that model keeps its
  // colon: splitting into provider and model happens later, at resolve time.
  auto r = parse_persona_md(
      persona(kBase + "avatar: https://example.com/a.png\nskills: [review, tools/lint/]\n"
                      "subscribe: [general]\nrespond_to:\n  keywords: [help]\n  all_messages: false\n"
                      "model: anthropic:claude\nruntime: sorn-agent\ntemperature: 0.7\n"
                      "max_context_tokens: 200000\nthread_replies: false\nbroadcast_replies: TRUE\n"
                      "hooks: {on_start: ./start.sh}\n"
                      "mcp_servers:\n  - name: fs\n    command: npx\n    args: [-y, server]\n"
                      "    env: {B: 2, A: x, B: three}\n"));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->avatar, "https://example.com/a.png");
  EXPECT_EQ(r->skills, (std::vector<std::string>{"review", "tools/lint/"}));
  EXPECT_EQ(r->subscribe, (std::vector<std::string>{"general"}));
  ASSERT_TRUE(r->triggers.has_value());
  EXPECT_FALSE(r->triggers->mentions.has_value());
  EXPECT_EQ(r->triggers->keywords, (std::vector<std::string>{"help"}));
  EXPECT_EQ(r->triggers->all_messages, false);
  EXPECT_EQ(r->model, "anthropic:claude");
  EXPECT_EQ(r->temperature, 0.7);
  EXPECT_EQ(r->max_context_tokens, 200000u);
  EXPECT_EQ(r->thread_replies, false);
  EXPECT_EQ(r->broadcast_replies, true);
  ASSERT_TRUE(r->hooks.has_value());
  EXPECT_EQ(r->hooks->on_start, "./start.sh");
  ASSERT_EQ(r->mcp_servers.size(), 1u);
  EXPECT_EQ(r->mcp_servers[0].args, (std::vector<std::string>{"-y", "server"}));
  // A repeated env key keeps its last value; values become their text.
  EXPECT_EQ(r->mcp_servers[0].env,
            (std::vector<std::pair<std::string, std::string>>{{"A", "x"}, {"B", "three"}}));
}

// The JSON form sorts keys, leaves out unset optionals, and always writes skills and mcp_servers.
// "hooks: {}" gives an empty object, while a bare "hooks:" leaves hooks out. triggers always
// writes keywords. Temperature 1 is written as 1.0, and infinity as null. A server with no args or
// env gets [] and {}.
TEST(PersonaJson, FormTable) {
  struct Case {
    std::string extra;
    std::string json;
  };
  // The fields every case shares, in sorted order up to "prompt". Cases that add a key sorting
  // before "prompt" spell out the whole object instead.
  const std::string common = R"("description":"d","display_name":"A","mcp_servers":[],"name":"a",)";
  const Case cases[] = {
      {"", "{" + common + R"("prompt":"p","skills":[]})"},
      {"hooks: {}",
       R"({"description":"d","display_name":"A","hooks":{},"mcp_servers":[],"name":"a","prompt":"p","skills":[]})"},
      {"hooks:", "{" + common + R"("prompt":"p","skills":[]})"},
      {"triggers: {}", "{" + common + R"("prompt":"p","skills":[],"triggers":{"keywords":[]}})"},
      {"respond_to: {mentions: false}",
       "{" + common + R"("prompt":"p","skills":[],"triggers":{"keywords":[],"mentions":false}})"},
      {"temperature: 1\nmax_context_tokens: 5",
       R"({"description":"d","display_name":"A","max_context_tokens":5,"mcp_servers":[],"name":"a","prompt":"p","skills":[],"temperature":1.0})"},
      {"temperature: .inf", "{" + common + R"("prompt":"p","skills":[],"temperature":null})"},
      {"mcp_servers: [{name: s, command: c}]",
       R"({"description":"d","display_name":"A","mcp_servers":[{"args":[],"command":"c","env":{},"name":"s"}],"name":"a","prompt":"p","skills":[]})"},
  };
  for (const auto& c : cases) {
    auto r = parse_persona_md(persona(kBase + c.extra, "p"));
    ASSERT_TRUE(r.has_value()) << c.extra << ": " << r.error().text();
    EXPECT_EQ(json::dump(to_json(*r)), c.json) << c.extra;
  }
}

// Only a string-typed name counts. A custom tag still yields the text. Numbers, booleans,
// sequences, a top-level sequence, unreadable YAML, a repeated name key, no name key and empty
// text all give nullopt.
TEST(SkillName, GenericReading) {
  EXPECT_EQ(skill_name("name: code-review\ndescription: x"), "code-review");
  EXPECT_EQ(skill_name("name: !custom tagged"), "tagged");
  EXPECT_EQ(skill_name("name: 'quoted'"), "quoted");
  EXPECT_EQ(skill_name("name: 42"), std::nullopt);
  EXPECT_EQ(skill_name("name: true"), std::nullopt);
  EXPECT_EQ(skill_name("name: [a]"), std::nullopt);
  EXPECT_EQ(skill_name("- name"), std::nullopt);
  EXPECT_EQ(skill_name("name: [unclosed"), std::nullopt);
  EXPECT_EQ(skill_name("name: a\nname: b"), std::nullopt);
  EXPECT_EQ(skill_name("title: a"), std::nullopt);
  EXPECT_EQ(skill_name(""), std::nullopt);
}

}  // namespace
}  // namespace sorn::persona
