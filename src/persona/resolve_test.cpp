/*
 * Tests for turning a loaded persona pack into resolved personas. resolve_loaded_pack is fed packs
 * built in memory by persona_named and pack_of, and resolve_pack is run on a pack written to a
 * temporary folder. Table tests pin the name rules and their exact error texts, and how a model
 * string and runtime become provider, model and environment pairs. Others cover how triggers,
 * hooks, instructions and MCP server lists are filled in. format_decimal, which writes
 * temperatures into the environment, is checked on its own.
 */
#include "persona/resolve.h"

#include <gtest/gtest.h>

#include "persona/test_pack.h"

namespace sorn::persona {
namespace {

using testing::manifest_json;
using testing::persona_md;
using testing::TempDir;

// A loaded persona with just a name, for tests that build packs in memory.
LoadedPersona persona_named(const std::string& name) {
  // The path is what name errors cite: a persona named "a" is reported as "invalid file
  // /pack/a.md".
  LoadedPersona p;
  p.path = "/pack/" + name + ".md";
  p.name = name;
  p.display_name = name;
  p.description = "d";
  return p;
}

// Wraps each persona in a shared pointer to const, the form pack.personas holds; the manifest
// version "2.0" is what TriggersHooksInstructions expects back as each persona's pack_version.
LoadedPack pack_of(std::vector<LoadedPersona> personas) {
  LoadedPack pack;
  pack.manifest.id = "id";
  pack.manifest.name = "Name";
  pack.manifest.version = "2.0";
  for (auto& p : personas) pack.personas.push_back(std::make_shared<const LoadedPersona>(std::move(p)));
  return pack;
}

TEST(ResolveLoadedPack, NameRulesTable) {
  struct Case {
    std::vector<std::string> names;
    std::string error;  // empty: resolves
  };
  // Common tail of every invalid-character message; each case prepends the name and its opening
  // quote.
  const std::string invalid = "\" contains invalid characters (allowed: [a-zA-Z0-9_-])";
  // Names compare by exact bytes, so "Bob" and "bob" are not duplicates; 64 bytes is the longest
  // accepted name, and a name with non-ASCII bytes fails the character rule. The last case shows
  // that a name breaking both rules reports only the characters.
  const Case cases[] = {
      {{}, "failed to parse manifest: pack contains zero personas"},
      {{"a", "a"}, "invalid file /pack/a.md: duplicate persona name \"a\""},
      {{"Bob", "bob"}, ""},
      {{"has space"}, "invalid file /pack/has space.md: persona name \"has space" + invalid},
      {{"dot.ted"}, "invalid file /pack/dot.ted.md: persona name \"dot.ted" + invalid},
      {{"caf\xC3\xA9"}, "invalid file /pack/caf\xC3\xA9.md: persona name \"caf\xC3\xA9" + invalid},
      {{std::string(64, 'x')}, ""},
      {{std::string(65, 'x')},
       "invalid file /pack/" + std::string(65, 'x') + ".md: persona name \"" + std::string(65, 'x') +
           "\" exceeds 64 characters (got 65)"},
      // characters are checked before length
      {{std::string(65, '.')},
       "invalid file /pack/" + std::string(65, '.') + ".md: persona name \"" + std::string(65, '.') +
           invalid},
  };
  for (const auto& c : cases) {
    std::vector<LoadedPersona> ps;
    for (const auto& n : c.names) ps.push_back(persona_named(n));
    // Each case builds a fresh pack; the error text carries the persona's file path before the
    // rule that failed.
    auto r = resolve_loaded_pack(pack_of(std::move(ps)));
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().text();
    } else {
      // ASSERT ends the test on an unexpected success, so r.error() is never read from a value.
      ASSERT_FALSE(r.has_value()) << c.error;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(ResolveLoadedPack, ModelAndEnvironmentTable) {
  struct Case {
    std::optional<std::string> model;
    std::optional<std::string> runtime;
    std::optional<std::string> provider_out;
    std::optional<std::string> model_out;
    std::vector<EnvPair> env;
  };
  // The model splits at its first colon: "a:b:c" gives provider "a" and model "b:c". Only the
  // runtime spelt exactly "sorn-agent" switches to the SORN_AGENT_ names, which list the model
  // before the provider; another case or a leading space does not. Without a colon there is no
  // provider variable, while ":x" keeps an empty OSTRA_PROVIDER though its provider field is
  // unset. A blank or empty model leaves both fields unset yet is still passed through raw; no
  // model means no pairs.
  const Case cases[] = {
      {"anthropic:claude",
       std::nullopt,
       "anthropic",
       "claude",
       {{"OSTRA_PROVIDER", "anthropic"}, {"OSTRA_MODEL", "claude"}}},
      {"anthropic:claude",
       "sorn-agent",
       "anthropic",
       "claude",
       {{"SORN_AGENT_MODEL", "claude"}, {"SORN_AGENT_PROVIDER", "anthropic"}}},
      {"anthropic:claude",
       "Sorn-Agent",
       "anthropic",
       "claude",
       {{"OSTRA_PROVIDER", "anthropic"}, {"OSTRA_MODEL", "claude"}}},
      {"anthropic:claude",
       " sorn-agent",
       "anthropic",
       "claude",
       {{"OSTRA_PROVIDER", "anthropic"}, {"OSTRA_MODEL", "claude"}}},
      {"a:b:c", std::nullopt, "a", "b:c", {{"OSTRA_PROVIDER", "a"}, {"OSTRA_MODEL", "b:c"}}},
      {"gpt", std::nullopt, std::nullopt, "gpt", {{"OSTRA_MODEL", "gpt"}}},
      {"gpt", "sorn-agent", std::nullopt, "gpt", {{"SORN_AGENT_MODEL", "gpt"}}},
      {":x", std::nullopt, std::nullopt, "x", {{"OSTRA_PROVIDER", ""}, {"OSTRA_MODEL", "x"}}},
      {"p:", std::nullopt, "p", "", {{"OSTRA_PROVIDER", "p"}, {"OSTRA_MODEL", ""}}},
      {"   ", std::nullopt, std::nullopt, std::nullopt, {{"OSTRA_MODEL", "   "}}},
      {"", "sorn-agent", std::nullopt, std::nullopt, {{"SORN_AGENT_MODEL", ""}}},
      {std::nullopt, "sorn-agent", std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    LoadedPersona p = persona_named("a");
    p.model = c.model;
    p.runtime = c.runtime;
    auto r = resolve_loaded_pack(pack_of({p}));
    ASSERT_TRUE(r.has_value());
    const ResolvedPersona& rp = r->personas[0];
    // Names the failing row by its inputs, since the table rows carry no label.
    SCOPED_TRACE(c.model.value_or("(none)") + " / " + c.runtime.value_or("(none)"));
    EXPECT_EQ(rp.provider, c.provider_out);
    EXPECT_EQ(rp.model, c.model_out);
    EXPECT_EQ(rp.env, c.env);
  }
}

// Temperature and context limit follow the model pairs under their OSTRA_ names even with the
// sorn-agent runtime; the temperature is written by format_decimal and the limit as a plain
// integer.
TEST(ResolveLoadedPack, TemperatureAndContextFollowTheModel) {
  LoadedPersona p = persona_named("a");
  p.model = "m";
  p.runtime = "sorn-agent";
  p.temperature = 0.7;
  p.max_context_tokens = 200000;
  auto r = resolve_loaded_pack(pack_of({p}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->personas[0].env,
            (std::vector<EnvPair>{
                {"SORN_AGENT_MODEL", "m"}, {"OSTRA_TEMPERATURE", "0.7"}, {"OSTRA_CONTEXT_LIMIT", "200000"}}));
}

// Shortest text that reads back as the same double, never in exponent form: 1.0 gives "1", 1e20 is
// spelled out in full, 1e-7 gets six zeros after the point, and 0.1 + 0.2 shows all seventeen
// significant digits.
TEST(FormatDecimal, ShortestWithoutExponent) {
  const std::pair<double, const char*> cases[] = {
      {0.7, "0.7"},
      {1.0, "1"},
      {0.0, "0"},
      {-0.5, "-0.5"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.5, "2.5"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(format_decimal(v), text) << text;
}

TEST(ResolveLoadedPack, TriggersHooksInstructions) {
  // Persona a shows the defaults: mentions on, no keywords, not every message. A HooksData with
  // every member empty resolves to no hooks, while one with only on_stop is kept.
  LoadedPersona a = persona_named("a");
  LoadedPersona b = persona_named("b");
  b.triggers = TriggerSettings{false, {"k"}, true};
  b.hooks = HooksData{};  // present but empty: no hooks
  LoadedPersona c = persona_named("c");
  c.hooks = HooksData{std::nullopt, "stop", std::nullopt};
  LoadedPack pack = pack_of({a, b, c});
  // Instructions are trimmed of surrounding blank lines and spaces and given to every persona.
  pack.instructions = "\n\n  Be brief.  \n";
  auto r = resolve_loaded_pack(pack);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->personas[0].triggers.mentions);
  EXPECT_TRUE(r->personas[0].triggers.keywords.empty());
  EXPECT_FALSE(r->personas[0].triggers.all_messages);
  EXPECT_FALSE(r->personas[1].triggers.mentions);
  EXPECT_TRUE(r->personas[1].triggers.all_messages);
  EXPECT_FALSE(r->personas[1].hooks.has_value());
  ASSERT_TRUE(r->personas[2].hooks.has_value());
  EXPECT_EQ(r->personas[2].hooks->on_stop, "stop");
  for (const auto& p : r->personas) {
    ASSERT_NE(p.instructions, nullptr);
    EXPECT_EQ(*p.instructions, "Be brief.");
    EXPECT_EQ(p.pack_version, "2.0");
  }
  // The in-memory manifest sets no description, which resolves to an empty string.
  EXPECT_EQ(r->description, "");

  // Whitespace-only instructions resolve to a null pointer, not an empty string.
  pack.instructions = " \n\t ";
  auto blank = resolve_loaded_pack(pack);
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->personas[0].instructions, nullptr);
}

// Persona a's "b" replaces the pack's "b" by name. Entries without a string name or a string
// command are dropped, as are non-string args and env values. The result lists a before b though
// the pack gives b first, and env pairs come sorted by key.
TEST(ResolveLoadedPack, McpServersPackThenPersona) {
  LoadedPersona p = persona_named("a");
  auto obj = [](const char* s) { return *json::parse(s); };
  p.mcp_servers = {obj(R"({"name":"b","command":"persona-b","args":["x",1],"env":{}})"),
                   obj(R"({"name":5,"command":"dropped"})"), obj(R"({"name":"c"})")};
  LoadedPersona q = persona_named("q");
  LoadedPack pack = pack_of({p, q});
  pack.mcp_config =
      obj(R"({"mcpServers":{"b":{"command":"pack-b"},"a":{"command":"pack-a","env":{"Z":"1","A":"2","N":3}},
                            "nocmd":{"args":[]},"num":{"command":7}}})");
  auto r = resolve_loaded_pack(pack);
  ASSERT_TRUE(r.has_value());
  const auto servers = r->personas[0].mcp_servers.list();
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0]->name, "a");
  EXPECT_EQ(servers[0]->command, "pack-a");
  EXPECT_EQ(servers[0]->env, (std::vector<EnvPair>{{"A", "2"}, {"Z", "1"}}));
  EXPECT_EQ(servers[1]->name, "b");
  EXPECT_EQ(servers[1]->command, "persona-b");
  EXPECT_EQ(servers[1]->args, std::vector<std::string>{"x"});
  // Every persona starts from the pack's servers.
  ASSERT_EQ(r->personas[1].mcp_servers.size(), 2u);
  // Persona q lists no servers of its own, so it keeps the pack's command for b.
  EXPECT_EQ(r->personas[1].mcp_servers.list()[1]->command, "pack-b");

  // mcpServers given as an array yields no servers rather than an error.
  pack.mcp_config = obj(R"({"mcpServers":[{"command":"x"}]})");
  auto arr = resolve_loaded_pack(pack);
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(arr->personas[1].mcp_servers.size(), 0u);
}

// "model: x:y" shows the provider split also applies when loading from disk, and the manifest's
// description reaches the resolved pack. An empty persona list fails with the same text as the
// in-memory case.
TEST(ResolvePack, FromDisk) {
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])", R"("description":"Pack D")"));
  d.write("a.md", persona_md("alpha", "model: x:y\n"));
  auto r = resolve_pack(d.str());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->description, "Pack D");
  EXPECT_EQ(r->personas[0].provider, "x");

  TempDir none;
  none.write(".plugin/plugin.json", manifest_json("[]"));
  auto empty = resolve_pack(none.str());
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text(), "failed to parse manifest: pack contains zero personas");
}

}  // namespace
}  // namespace sorn::persona
