/*
 * Tests for pack loading run load_pack on packs built in temporary folders with the test_pack
 * helpers, and check both the loaded values and the exact error texts. Each pack case writes a
 * manifest at .plugin/plugin.json plus persona files, then loads the folder by its string path.
 * Other tests check the building blocks on their own: read_bounded_file's size and file-type
 * bounds, safe_resolve's lexical rules, fs_util::within's component comparison and PackError's
 * text for paths that are not valid UTF-8. Expected paths are built from the temporary folder's
 * own path, so the tests hold wherever that folder is created.
 */
#include "persona/pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "persona/test_pack.h"

namespace sorn::persona {
namespace {

using testing::manifest_json;
using testing::persona_md;
using testing::TempDir;

// Gives the error text, or the marker "(loaded)" when the pack loads, so a case that should fail
// but succeeds shows up as a plain text mismatch in the failures table.
std::string load_error(const TempDir& dir) {
  auto r = load_pack(dir.str());
  return r ? "(loaded)" : r.error().text();
}

// A pack with one persona and nothing optional: every setting falls back to its built-in value,
// with thread replies on and broadcast off, and no instructions, MCP configuration, skills folder
// or defaults are found.
TEST(LoadPack, MinimalPack) {
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json(R"(["personas/a.md"])"));
  d.write("personas/a.md", persona_md("alpha"));
  auto r = load_pack(d.str());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->manifest.id, "test-pack");
  ASSERT_EQ(r->personas.size(), 1u);
  const LoadedPersona& p = *r->personas[0];
  EXPECT_EQ(p.path, d.path() / "personas/a.md");
  EXPECT_EQ(p.name, "alpha");
  EXPECT_EQ(p.prompt, "You help.\n");
  EXPECT_TRUE(p.thread_replies);
  EXPECT_FALSE(p.broadcast_replies);
  // With neither the persona nor the defaults naming a subscription, subscribe is absent rather
  // than an empty list.
  EXPECT_FALSE(p.subscribe);
  EXPECT_FALSE(p.triggers.has_value());
  EXPECT_FALSE(r->instructions.has_value());
  EXPECT_FALSE(r->mcp_config.has_value());
  EXPECT_FALSE(r->skills_dir.has_value());
  EXPECT_FALSE(r->manifest.defaults.has_value());
}

TEST(LoadPack, DefaultsMergedAndFilesRead) {
  TempDir d;
  // Three entries name two files: the first and third differ only by a leading "./", and the
  // second has a doubled slash, so all of them resolve inside the pack.
  d.write(
      ".plugin/plugin.json",
      manifest_json(
          R"(["./personas/a.md","personas//b.md","personas/a.md"])",
          R"("description":"D","defaults":{"model":"anthropic:claude","respond_to":{"all_messages":true},"subscribe":["general"]})"));
  // a.md overrides the default model and adds hooks but keeps the default subscription; b.md sets
  // an empty subscription, which replaces the default one, and keeps the default model and
  // respond_to.
  d.write("personas/a.md", persona_md("alpha", "model: openai:gpt\nhooks: {on_stop: bye}\n"));
  d.write("personas/b.md", persona_md("beta", "subscribe: []\n"));
  d.write("instructions.md", "\n  Be kind.\n\n");
  // Neither .mcp.json, instructions.md nor the skills folder is named in the manifest; they are
  // found by their default names.
  d.write(".mcp.json", "[]");
  d.mkdir("skills");
  auto r = load_pack(d.str());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->personas.size(), 3u);  // one per entry; the file listed twice is read once and shared
  EXPECT_EQ(r->personas[0], r->personas[2]);
  EXPECT_EQ(r->personas[0]->model, "openai:gpt");
  EXPECT_EQ(r->personas[0]->subscribe, std::vector<std::string>{"general"});
  ASSERT_TRUE(r->personas[0]->hooks.has_value());
  EXPECT_EQ(r->personas[0]->hooks->on_stop, "bye");
  // b.md took the default model and the default respond_to, which shows up as triggers with
  // all_messages set.
  EXPECT_EQ(r->personas[1]->model, "anthropic:claude");
  // The explicit empty list is present, not absent: it overrides the default subscription instead
  // of inheriting it.
  ASSERT_TRUE(r->personas[1]->subscribe);
  EXPECT_TRUE(r->personas[1]->subscribe->empty());
  ASSERT_TRUE(r->personas[1]->triggers.has_value());
  EXPECT_TRUE(r->personas[1]->triggers->all_messages);
  // The instructions text is not trimmed: its blank lines and indentation come back as written.
  EXPECT_EQ(r->instructions, "\n  Be kind.\n\n");
  ASSERT_TRUE(r->mcp_config.has_value());
  EXPECT_TRUE(r->mcp_config->is_array());
  EXPECT_EQ(r->skills_dir, d.path() / "skills");
  EXPECT_EQ(r->manifest.description, "D");
}

// 2000 entries alternate between "./p.md" and "p.md", then come a symbolic link to p.md and a
// second file q.md: 2002 entries over two real files.
TEST(LoadPack, AFileListedManyTimesIsReadOnce) {
  TempDir d;
  std::string entries = "[";
  for (int i = 0; i < 2000; ++i) entries += i % 2 ? R"("p.md",)" : R"("./p.md",)";
  entries += R"("link.md","q.md"])";
  d.write(".plugin/plugin.json", manifest_json(entries, R"("defaults":{"model":"m","subscribe":["s"]})"));
  // A 200000-byte body, under the 262144-byte body limit, would cost about 400 MB if each of the
  // 2001 entries held its own copy; the pointer checks below show none is made.
  d.write("p.md", persona_md("p", "", std::string(200000, 'x')));
  d.write("q.md", persona_md("q"));
  std::filesystem::create_symlink("p.md", d.path() / "link.md");
  auto r = load_pack(d.str());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->personas.size(), 2002u);
  // Every entry up to and including link.md at index 2000 points at the same persona, because the
  // link canonicalises to p.md.
  for (std::size_t i = 0; i < 2001; ++i) ASSERT_EQ(r->personas[i], r->personas[0]) << i;
  EXPECT_EQ(r->personas[0]->prompt.size(), 200000u);
  // The recorded path is the canonical one, not any spelling from the manifest.
  EXPECT_EQ(r->personas[0]->path, d.path() / "p.md");
  // What both take from the defaults is one value.
  EXPECT_EQ(&*r->personas[0]->model, &*r->personas[2001]->model);
  // Index 2001 is q.md, the only entry outside the shared group, so this compares values held by
  // two different personas.
  EXPECT_EQ(&*r->personas[0]->subscribe, &*r->personas[2001]->subscribe);
}

// Each case builds a fresh pack and compares the full error text; the expected text is computed
// from the folder because most messages include its absolute path.
TEST(LoadPack, FailuresTable) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> build;
    std::function<std::string(const TempDir&)> error;
  };
  const auto root = [](const TempDir& d) { return d.str(); };
  // Manifest errors carry no path and traversal errors show the entry exactly as written; a
  // missing persona shows the root joined to the entry unchanged, "./" included.
  const std::vector<Case> cases = {
      {"no manifest", [](const TempDir&) {},
       [&](const TempDir& d) { return "manifest not found at " + root(d) + "/.plugin/plugin.json"; }},
      {"manifest without id",
       [](const TempDir& d) { d.write(".plugin/plugin.json", R"({"name":"n","version":"1"})"); },
       [](const TempDir&) { return std::string("failed to parse manifest: missing required field: id"); }},
      {"absolute entry",
       [](const TempDir& d) { d.write(".plugin/plugin.json", manifest_json(R"(["/etc/persona.md"])")); },
       [](const TempDir&) { return std::string("path traversal rejected: /etc/persona.md"); }},
      {"parent entry",
       [](const TempDir& d) { d.write(".plugin/plugin.json", manifest_json(R"(["../other/p.md"])")); },
       [](const TempDir&) { return std::string("path traversal rejected: ../other/p.md"); }},
      {"inner parent entry",
       [](const TempDir& d) { d.write(".plugin/plugin.json", manifest_json(R"(["personas/../../p.md"])")); },
       [](const TempDir&) { return std::string("path traversal rejected: personas/../../p.md"); }},
      {"missing persona",
       [](const TempDir& d) { d.write(".plugin/plugin.json", manifest_json(R"(["./personas/x.md"])")); },
       [&](const TempDir& d) { return "persona file not found: " + root(d) + "/./personas/x.md"; }},
      {"second persona missing wins over missing mcp_config",
       [](const TempDir& d) {
         // Personas are loaded before mcp_config is resolved, so the missing second persona is the
         // error reported, not the missing none.json.
         d.write(".plugin/plugin.json", manifest_json(R"(["a.md","b.md"])", R"("mcp_config":"none.json")"));
         d.write("a.md", persona_md("a"));
       },
       [&](const TempDir& d) { return "persona file not found: " + root(d) + "/b.md"; }},
      {"NUL byte in a persona path: not found, not the file before it",
       [](const TempDir& d) {
         d.write(".plugin/plugin.json", manifest_json(R"(["p.md\u0000junk"])"));
         d.write("p.md", persona_md("p"));
       },
       [&](const TempDir& d) {
         // The reported path keeps the NUL and the text after it, which shows the entry was not
         // cut short at the NUL and so never reached p.md.
         return "persona file not found: " + root(d) + "/p.md" + std::string(1, '\0') + "junk";
       }},
      {"NUL byte in the instructions path",
       [](const TempDir& d) {
         // A NUL inside the instructions entry gives an InvalidFile error naming the whole entry,
         // not a read of i.md.
         d.write(".plugin/plugin.json", manifest_json("[]", R"("pack_instructions":"i.md\u0000x")"));
         d.write("i.md", "instructions");
       },
       [&](const TempDir& d) {
         return "invalid file " + root(d) + "/i.md" + std::string(1, '\0') +
                "x: pack_instructions file not found: i.md" + std::string(1, '\0') + "x";
       }},
      {"persona not UTF-8",
       [](const TempDir& d) {
         d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])"));
         // The byte 0xFF never occurs in UTF-8, so the read fails before any frontmatter parsing.
         d.write("a.md", persona_md("a", "", "bad \xFF byte\n"));
       },
       [&](const TempDir& d) {
         return "failed to read " + root(d) + "/a.md: stream did not contain valid UTF-8";
       }},
      {"persona names a folder",
       [](const TempDir& d) {
         // A folder passes confinement but fails when it is read, with the system's error text.
         d.write(".plugin/plugin.json", manifest_json(R"(["dir"])"));
         d.mkdir("dir");
       },
       [&](const TempDir& d) { return "failed to read " + root(d) + "/dir: Is a directory"; }},
      {"persona invalid",
       [](const TempDir& d) {
         d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])"));
         // Text without a leading "---" line fails in split_frontmatter, and the error is wrapped
         // with the file's path.
         d.write("a.md", "no frontmatter");
       },
       [&](const TempDir& d) {
         return "invalid file " + root(d) + "/a.md: missing `---` frontmatter delimiters";
       }},
      {"pack_instructions missing",
       [](const TempDir& d) {
         // A named file that is absent is an error, unlike the default files, which are skipped
         // when missing.
         d.write(".plugin/plugin.json", manifest_json("[]", R"("pack_instructions":"docs/i.md")"));
       },
       [&](const TempDir& d) {
         return "invalid file " + root(d) + "/docs/i.md: pack_instructions file not found: docs/i.md";
       }},
      {"mcp_config missing",
       [](const TempDir& d) {
         d.write(".plugin/plugin.json", manifest_json("[]", R"("mcp_config":"m.json")"));
       },
       [&](const TempDir& d) {
         return "invalid file " + root(d) + "/m.json: mcp_config file not found: m.json";
       }},
      {"mcp_config traversal",
       [](const TempDir& d) {
         // A named mcp_config path passes the same lexical check as persona entries.
         d.write(".plugin/plugin.json", manifest_json("[]", R"("mcp_config":"../m.json")"));
       },
       [](const TempDir&) { return std::string("path traversal rejected: ../m.json"); }},
  };
  // A fresh folder per case keeps files written by one case out of the next.
  for (const auto& c : cases) {
    TempDir d;
    c.build(d);
    EXPECT_EQ(load_error(d), c.error(d)) << c.name;
  }
}

// The same parse error prefix is used whether the configuration is named in the manifest or read
// from the default .mcp.json; only the prefix is checked because the JSON parser's own message
// follows it.
TEST(LoadPack, McpConfigThatIsNotJson) {
  for (bool named : {false, true}) {
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json("[]", named ? R"("mcp_config":"conf/m.json")" : ""));
    d.write(named ? "conf/m.json" : ".mcp.json", "{not json");
    const std::string e = load_error(d);
    const std::string prefix =
        "failed to parse .mcp.json at " + d.str() + (named ? "/conf/m.json" : "/.mcp.json") + ": ";
    EXPECT_EQ(e.rfind(prefix, 0), 0u) << e;
  }
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json("[]"));
  // Any JSON value is accepted, even a bare number; its shape is not checked at load time.
  d.write(".mcp.json", "42");
  auto r = load_pack(d.str());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->mcp_config->is_number());
}

// The manifest is read whole up to 64 MiB: a manifest of 2 MB (a pack of tens of thousands of personas)
// loads; past the bound it is refused with its size.
TEST(LoadPack, ManifestBound) {
  TempDir d;
  d.write("a.md", persona_md("a"));
  // 2 MiB of padding, well over the 1310920-byte bound for other pack files, shows the manifest is
  // held to its own bound.
  const std::string padding(2u << 20, ' ');
  d.write(".plugin/plugin.json", manifest_json(R"(["a.md"])", R"("description":")" + padding + "\""));
  auto r = load_pack(d.str());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->personas.size(), 1u);

  // 64 MiB of padding plus the rest of the manifest puts the file just over 67108864 bytes; the
  // error gives its exact size.
  const std::string huge =
      manifest_json(R"(["a.md"])", R"("description":")" + std::string(64u << 20, ' ') + "\"");
  d.write(".plugin/plugin.json", huge);
  EXPECT_EQ(load_error(d), "invalid file " + d.str() + "/.plugin/plugin.json: file too large: " +
                               std::to_string(huge.size()) + " bytes (max 67108864)");
}

TEST(LoadPack, MissingPackFolder) {
  TempDir d;
  const std::string missing = d.str() + "/nope";
  auto r = load_pack(missing);
  ASSERT_FALSE(r.has_value());
  // A missing pack folder is a Read error with the system's text, not ManifestNotFound.
  EXPECT_EQ(r.error().text(), "failed to read " + missing + ": No such file or directory");
}

// One outside folder is the target of the links from each pack; every escape error names the
// link's resolved target, not the link.
TEST(LoadPack, SymbolicLinks) {
  TempDir outside;
  outside.write("secret.md", persona_md("secret"));
  outside.write("instructions.md", "outside");
  outside.write("plugin.json", manifest_json("[]"));
  outside.mkdir("skills");

  {  // a persona linked outside the pack
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json(R"(["p.md"])"));
    d.symlink(outside.str() + "/secret.md", "p.md");
    EXPECT_EQ(load_error(d), "path escapes pack root: " + outside.str() + "/secret.md");
  }
  {  // a folder on the way linked outside
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json(R"(["linked/secret.md"])"));
    // Here the file is not a link but the folder above it is, and the resolved path is what gets
    // checked.
    d.symlink(outside.str(), "linked");
    EXPECT_EQ(load_error(d), "path escapes pack root: " + outside.str() + "/secret.md");
  }
  {  // a link to another file inside the pack loads, under the target's path
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json(R"(["p.md"])"));
    d.write("real/a.md", persona_md("a"));
    // A relative link target is resolved from the link's own folder.
    d.symlink("real/a.md", "p.md");
    auto r = load_pack(d.str());
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->personas[0]->path, d.path() / "real/a.md");
  }
  {  // default files are confined too
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json("[]"));
    d.symlink(outside.str() + "/instructions.md", "instructions.md");
    EXPECT_EQ(load_error(d), "path escapes pack root: " + outside.str() + "/instructions.md");
  }
  {  // the manifest itself
    TempDir d;
    d.mkdir(".plugin");
    d.symlink(outside.str() + "/plugin.json", ".plugin/plugin.json");
    // Even the manifest is canonicalised and confined, so it cannot be taken from another folder
    // through a link.
    EXPECT_EQ(load_error(d), "path escapes pack root: " + outside.str() + "/plugin.json");
  }
  {  // a skills folder that leaves the pack is not the pack's
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json("[]"));
    // A skills folder outside the pack is dropped without failing the load.
    d.symlink(outside.str() + "/skills", "skills");
    auto r = load_pack(d.str());
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_FALSE(r->skills_dir.has_value());
  }
  {  // a dangling link is a missing file
    TempDir d;
    d.write(".plugin/plugin.json", manifest_json(R"(["p.md"])"));
    // The dangling link cannot be canonicalised, so it is reported as missing under the link's own
    // path.
    d.symlink(outside.str() + "/gone.md", "p.md");
    EXPECT_EQ(load_error(d), "persona file not found: " + d.str() + "/p.md");
  }
  {  // a pack folder reached through a link is used through its canonical path
    TempDir d;
    d.write("real/.plugin/plugin.json", manifest_json(R"(["a.md"])"));
    d.write("real/a.md", persona_md("a"));
    d.symlink(d.str() + "/real", "link");
    auto r = load_pack(d.str() + "/link");
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // Persona paths come back under the real folder, because the root is canonicalised before
    // anything is joined to it.
    EXPECT_EQ(r->personas[0]->path, d.path() / "real/a.md");
  }
}

TEST(LoadPack, SkillsEntryThatIsAFile) {
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json("[]"));
  // A file named skills is not taken as the skills folder; it is ignored, not an error.
  d.write("skills", "not a folder");
  auto r = load_pack(d.str());
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->skills_dir.has_value());
}

TEST(ReadBoundedFile, SizeBoundIsInclusive) {
  TempDir d;
  // The bound is inclusive: exactly kMaxPackFileBytes is read, and one byte more is refused with
  // its size.
  d.write("at.md", std::string(kMaxPackFileBytes, 'a'));
  d.write("over.md", std::string(kMaxPackFileBytes + 1, 'a'));
  auto at = read_bounded_file(d.path() / "at.md");
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->size(), kMaxPackFileBytes);
  auto over = read_bounded_file(d.path() / "over.md");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(),
            "invalid file " + d.str() + "/over.md: file too large: 1310921 bytes (max 1310920)");
}

TEST(ReadBoundedFile, RefusesWhatIsNotARegularFile) {
  TempDir d;
  // Opening a FIFO for reading can wait for a writer, so it has to be refused as not regular
  // without waiting on it.
  ASSERT_EQ(::mkfifo((d.path() / "fifo").c_str(), 0600), 0);
  auto fifo = read_bounded_file(d.path() / "fifo");  // must not block
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().text(), "failed to read " + d.str() + "/fifo: not a regular file");
  auto missing = read_bounded_file(d.path() / "none");
  ASSERT_FALSE(missing.has_value());
  // A missing file fails when it is stat'ed, as InvalidFile, unlike a persona missing during a
  // load, which is PersonaNotFound.
  EXPECT_EQ(missing.error().text(),
            "invalid file " + d.str() + "/none: cannot stat file: No such file or directory");
  d.write("t.md", "x");
  d.symlink("t.md", "l.md");
  EXPECT_FALSE(read_bounded_file(d.path() / "l.md").has_value());  // only canonical paths are opened
}

TEST(LoadPack, PersonaFilesAtAndOverTheBound) {
  TempDir d;
  d.write(".plugin/plugin.json", manifest_json(R"(["p.md"])"));
  // 1,310,920 bytes exactly: passes the file bound, then meets the frontmatter limit.
  std::string text = persona_md("a", "", "");
  // Padding the body brings the whole file to exactly the file bound; the small frontmatter passes
  // its check, so the body check fails at 262144 bytes.
  text += std::string(kMaxPackFileBytes - text.size(), 'b');
  d.write("p.md", text);
  EXPECT_EQ(load_error(d), "invalid file " + d.str() + "/p.md: body exceeds 262144 bytes");
  d.write("p.md", text + "b");
  // One more byte and the file bound refuses it before any parsing.
  EXPECT_EQ(load_error(d), "invalid file " + d.str() + "/p.md: file too large: 1310921 bytes (max 1310920)");
}

// The checks are lexical and do not test existence, so missing.md resolves; results are compared
// after lexically_normal because the returned path may keep "./" or "//" as written.
TEST(SafeResolve, Table) {
  TempDir d;
  d.write("personas/p.md", "x");
  struct Case {
    std::string rel;
    std::string result;  // "!" + error text, or the path relative to the root
  };
  const Case cases[] = {
      {"personas/p.md", "personas/p.md"},
      {"./personas/p.md", "personas/p.md"},
      {"personas//p.md", "personas/p.md"},
      {"personas/./p.md", "personas/p.md"},
      {"missing.md", "missing.md"},
      {"/abs", "!path traversal rejected: /abs"},
      {"..", "!path traversal rejected: .."},
      {"a/../personas/p.md", "!path traversal rejected: a/../personas/p.md"},
      {"personas/..", "!path traversal rejected: personas/.."},
      {"..a/p.md", "..a/p.md"},  // a component that only starts with dots
  };
  for (const auto& c : cases) {
    auto r = safe_resolve(d.path(), c.rel);
    if (c.result[0] == '!') {
      ASSERT_FALSE(r.has_value()) << c.rel;
      EXPECT_EQ(r.error().text(), c.result.substr(1));
    } else {
      ASSERT_TRUE(r.has_value()) << c.rel << ": " << r.error().text();
      EXPECT_EQ(r->lexically_normal(), (d.path() / c.result).lexically_normal()) << c.rel;
    }
  }
}

TEST(Within, ComparesWholeComponents) {
  EXPECT_TRUE(fs_util::within("/a/b", "/a/b"));
  EXPECT_TRUE(fs_util::within("/a/b", "/a/b/c"));
  // /a/bc begins with the same characters as /a/b but its last component differs, so it lies
  // outside.
  EXPECT_FALSE(fs_util::within("/a/b", "/a/bc"));
  EXPECT_FALSE(fs_util::within("/a/b", "/a"));
  EXPECT_TRUE(fs_util::within("/", "/x"));
}

TEST(PackError, PathsShownAsUtf8) {
  PackError e{PackError::Kind::PersonaNotFound, std::filesystem::path("/p/\xFF.md"), {}};
  // A path holding byte 0xFF, which is not UTF-8, is shown with the UTF-8 replacement character in
  // place of the raw byte.
  EXPECT_EQ(e.text(), "persona file not found: /p/\xEF\xBF\xBD.md");
}

}  // namespace
}  // namespace sorn::persona
