/*
 * Exercises the argument checks and bounded readers from cli/validate.h with table-driven cases,
 * comparing the exact error text the user would see. usage_text also asserts that an error is of
 * the Usage kind. Reader tests replace standard input with a pipe through with_stdin, or write
 * temporary files that they unlink afterwards.
 */
#include "cli/validate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "nostr/nip19.h"

namespace sorn::cli {
namespace {

const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A wrong kind is recorded as a failure without stopping the test, and the text is still returned
// for comparison.
std::string usage_text(const CliError& e) {
  EXPECT_EQ(e.kind, CliError::Kind::Usage);
  return e.text();
}

TEST(Validate, UuidForms) {
  struct Case {
    std::string in;
    bool ok;
  };
  // The refused forms pin the rules: the "urn:uuid:" prefix must be lower case, spaces are not
  // trimmed, and a short last group, a digit moved across a hyphen or a non-hex digit each fail.
  const std::vector<Case> cases = {
      {kUuid, true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5bd9cb469fa16570867728950e", true},
      {"{" + kUuid + "}", true},
      {"urn:uuid:" + kUuid, true},
      {"URN:UUID:" + kUuid, false},
      {" " + kUuid, false},
      {kUuid + " ", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = parse_uuid(c.in);
    EXPECT_EQ(u.has_value(), c.ok);
    EXPECT_EQ(validate_uuid(c.in).has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(u->str(), kUuid);
      EXPECT_EQ(*canonical_uuid(c.in), kUuid);
    } else {
      // The parse_uuid message need only start with the prefix, since the parser's description
      // follows it; validate_uuid quotes the input as typed.
      EXPECT_EQ(usage_text(u.error()).rfind("invalid UUID: ", 0), 0u);
      EXPECT_EQ(usage_text(validate_uuid(c.in).error()), "invalid UUID: " + c.in);
    }
  }
}

TEST(Validate, EventIdForms) {
  const std::string hex = "5c83da77af1dec6d7289834998ad7aafbd9e2191396d75ec3cc27f5a77226f36";
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 32; ++i)
    bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  const std::string note = nip19::encode_note(bytes);
  std::string upper = hex;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  for (const auto& ok : {hex, upper, note, "nostr:" + note}) {
    SCOPED_TRACE(ok);
    auto id = parse_event_id(ok);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, bytes);
    EXPECT_EQ(*canonical_event_id_hex(ok), hex);
  }
  // "nostr:" is accepted only before a note, so it fails before hex or an npub; a note missing its
  // last character fails too.
  for (const auto& bad :
       {hex.substr(1), hex + "0", std::string("g") + hex.substr(1), std::string(""),
        std::string("nostr:") + hex, note.substr(0, note.size() - 1), "nostr:" + nip19::encode_npub(bytes)}) {
    SCOPED_TRACE(bad);
    auto id = parse_event_id(bad);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(usage_text(id.error()).rfind("invalid event ID: ", 0), 0u);
  }
}

TEST(Validate, Hex64) {
  const std::string mixed = "ABCDEFabcdef0123456789ABCDEFabcdef0123456789ABCDEFabcdef01234567";
  ASSERT_EQ(mixed.size(), 64u);
  EXPECT_TRUE(validate_hex64(mixed).has_value());
  EXPECT_EQ(*canonical_hex64(mixed), "abcdefabcdef0123456789abcdefabcdef0123456789abcdefabcdef01234567");
  for (const auto& bad : {mixed.substr(1), mixed + "a", mixed.substr(1) + "g", std::string("")}) {
    SCOPED_TRACE(bad);
    auto r = validate_hex64(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(usage_text(r.error()), "must be a 64-character hex string: " + bad);
  }
}

TEST(Validate, RepoId) {
  struct Case {
    std::string id;
    std::string err;  // "" = valid
  };
  // ".x" and "..x" both report the leading dot and "" reports its length, so those checks come
  // before the ".." and character checks; the bytes of an accented letter count as invalid
  // characters.
  const std::vector<Case> cases = {
      {"my-repo_1.0", ""},
      {std::string(64, 'a'), ""},
      {"", "repo ID must be 1-64 characters (got 0)"},
      {std::string(65, 'a'), "repo ID must be 1-64 characters (got 65)"},
      {".x", "repo ID must not start with '.'"},
      {"..x", "repo ID must not start with '.'"},
      {"a..b", "repo ID must not contain '..'"},
      {"a b", "repo ID contains invalid characters (allowed: a-z A-Z 0-9 . _ -): a b"},
      {"a/b", "repo ID contains invalid characters (allowed: a-z A-Z 0-9 . _ -): a/b"},
      {"caf\xC3\xA9", "repo ID contains invalid characters (allowed: a-z A-Z 0-9 . _ -): caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = validate_repo_id(c.id);
    EXPECT_EQ(r.has_value(), c.err.empty());
    if (!c.err.empty()) {
      EXPECT_EQ(usage_text(r.error()), c.err);
    }
  }
}

TEST(Validate, ContentSize) {
  EXPECT_TRUE(validate_content_size(std::string(65536, 'x')).has_value());
  auto r = validate_content_size(std::string(65537, 'x'));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(usage_text(r.error()), "content exceeds maximum size (65537 > 65536 bytes)");
}

// Runs f with standard input replaced by a pipe holding data.
template <class F>
auto with_stdin(const std::string& data, F f) {
  // All of data is written and the write end closed before f runs, so the reader meets end of
  // input right after it; data must fit the pipe's buffer, since nothing reads during the write.
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  // The saved duplicate lets the real standard input be restored once f returns.
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  auto r = f();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  return r;
}

TEST(Validate, ReadOrStdinBoundedText) {
  // Only the exact value "-" means standard input; a leading space, a doubled dash, an empty value
  // and plain text all come back as given.
  for (const std::string literal : {" -", "--", "", "text"}) {
    EXPECT_EQ(read_or_stdin_bounded(literal, 100)->text, literal);
  }
  EXPECT_EQ(with_stdin("line one\nzwei \xE2\x80\x94\n", [] { return read_or_stdin_bounded("-", 100); })->text,
            "line one\nzwei \xE2\x80\x94\n");
  EXPECT_EQ(with_stdin("", [] { return read_or_stdin_bounded("-", 100); })->text, "");
  EXPECT_EQ(with_stdin("from stdin", [] { return read_file_or_stdin_bounded("-", 100); })->text,
            "from stdin");
}

TEST(Validate, ReadFileBounded) {
  char tmpl[] = "/tmp/sorn_validate_XXXXXX";
  const int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // A UTF-8 lead byte with no continuation at the end makes the file's content invalid.
  std::ofstream(tmpl, std::ios::binary) << "bad \xC3";
  auto bad = read_file_or_stdin_bounded(tmpl, 100);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(usage_text(bad.error()),
            std::string("failed to read \"") + tmpl + "\": stream did not contain valid UTF-8");
  ::unlink(tmpl);

  auto missing = read_file_or_stdin_bounded("/nonexistent/dir/file \"x\".txt", 100);
  ASSERT_FALSE(missing.has_value());
  // Quotes inside the path are backslash-escaped, and the system's reason is followed by the
  // errno.
  EXPECT_EQ(usage_text(missing.error()),
            "failed to read \"/nonexistent/dir/file \\\"x\\\".txt\": No such file or directory (os error 2)");
}

TEST(Validate, ReadBounded) {
  struct Case {
    std::string name;
    std::string input;
    std::size_t limit;
    std::uint64_t size;
    bool over;
    std::size_t kept;
  };
  // Worked numbers: limit 4 keeps all of "abcd", but "abcde" keeps 5 bytes with size 5 and over
  // set; 60000 bytes at limit 10 keep 11 while size stays 60000; splitting a three-byte character
  // at limit + 1 = 4 is only over, not a UTF-8 error, because validity is checked only within the
  // bound.
  const std::vector<Case> cases = {
      {"empty", "", 4, 0, false, 0},
      {"exactly the limit", "abcd", 4, 4, false, 4},
      {"one past keeps limit + 1", "abcde", 4, 5, true, 5},
      {"far past keeps limit + 1, counts all", std::string(60000, 'x'), 10, 60000, true, 11},
      {"cut inside a character is still the size case", "ab\xE2\x80\x94", 3, 5, true, 4},
  };
  for (const auto& c : cases) {
    auto r = with_stdin(c.input, [&] { return read_or_stdin_bounded("-", c.limit); });
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(r->size, c.size) << c.name;
    EXPECT_EQ(r->over, c.over) << c.name;
    EXPECT_EQ(r->text.size(), c.kept) << c.name;
    EXPECT_EQ(r->text, c.input.substr(0, c.kept)) << c.name;
  }
  auto bad = with_stdin("ok \xFF", [] { return read_or_stdin_bounded("-", 100); });
  ASSERT_FALSE(bad.has_value());
  // Invalid UTF-8 within the bound is an error of another kind, so text() is read directly instead
  // of through usage_text.
  EXPECT_EQ(bad.error().text(), "failed to read stdin: stream did not contain valid UTF-8");
  // A literal is measured too: "hello" at limit 3 is over with size 5.
  auto literal = read_or_stdin_bounded("hello", 3);
  EXPECT_TRUE(literal->over);
  EXPECT_EQ(literal->size, 5u);

  // A device is refused before anything is read; an endless one would never end otherwise.
  auto dev = read_file_or_stdin_bounded("/dev/zero", 10);
  ASSERT_FALSE(dev.has_value());
  EXPECT_EQ(usage_text(dev.error()), "failed to read \"/dev/zero\": not a regular file or a pipe");
  auto dir = read_file_or_stdin_bounded("/tmp", 10);
  ASSERT_FALSE(dir.has_value());
  // The directory fails with the system's reason and errno, unlike the fixed wording used for the
  // device.
  EXPECT_EQ(usage_text(dir.error()), "failed to read \"/tmp\": Is a directory (os error 21)");
  char tmpl[] = "/tmp/sorn_bounded_XXXXXX";
  const int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "hello\n", 6), 6);
  ::close(fd);
  // Six bytes fit a limit of 6 exactly and are over at 5, just as with standard input.
  auto file = read_file_or_stdin_bounded(tmpl, 6);
  EXPECT_FALSE(file->over);
  EXPECT_EQ(file->text, "hello\n");
  EXPECT_TRUE(read_file_or_stdin_bounded(tmpl, 5)->over);
  ::unlink(tmpl);
}

TEST(Validate, TruncateDiff) {
  // The dash in the note takes three bytes, which makes the note 42 bytes long; each budget below
  // is the limit minus these 42.
  const std::string note = "\n\n[diff truncated \xE2\x80\x94 exceeded size limit]";
  ASSERT_EQ(note.size(), 42u);
  struct Case {
    std::string name;
    std::string diff;
    std::size_t limit;
    std::string want;
    bool cut;
  };
  const std::string hunks = "diff --git a b\n@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n";
  // Worked cuts: 101 bytes at limit 100 with no break keep 100 - 42 = 58; in "line one\nline two
  // ..." the last break within 58 is at byte 8, so only "line one" stays; in the hunk case the
  // budget is hunks.size(), and the line break before the last "@@" header is dropped with it; a
  // header or break only at byte 0, or a limit under 42, leaves the note alone.
  const std::vector<Case> cases = {
      {"fits exactly", std::string(100, 'x'), 100, std::string(100, 'x'), false},
      {"no line feed keeps up to the budget", std::string(101, 'x'), 100, std::string(58, 'x') + note, true},
      {"cut at the last hunk header", hunks + std::string(100, 'z'), hunks.size() + 42,
       "diff --git a b\n@@ -1 +1 @@\n-a\n+b" + note, true},
      {"hunk at byte 0 falls back to a line feed at 0", "\n@@ " + std::string(200, 'q'), 100, note, true},
      {"line feed when no hunk header", "line one\nline two " + std::string(200, 'w'), 100, "line one" + note,
       true},
      {"limit below the note", std::string(50, 'x'), 10, note, true},
      // The budget (60 - 42 = 18) falls inside the first "é": keep whole characters only.
      {"multi-byte boundary", std::string(17, 'a') + "\xC3\xA9\xC3\xA9" + std::string(50, 'b'), 60,
       std::string(17, 'a') + note, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = truncate_diff(c.diff, c.limit);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.truncated, c.cut);
    // The size bound holds only for limits of 42 or more, since at limit 10 the note alone is
    // longer.
    if (c.cut && c.limit >= 42) {
      EXPECT_LE(r.text.size(), c.limit);
    }
  }
}

TEST(Validate, InferLanguage) {
  // Only the last extension counts and case matters: "a.b.tsx" is typescript, while "README.MD"
  // and "archive.tar.gz" give nothing. "dockerfile" matches only as a whole lower-case name
  // without a directory, and a name with no extension or a trailing dot also gives nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"main.rs", "rust"},
      {"a.b.tsx", "typescript"},
      {"README.MD", std::nullopt},
      {"archive.tar.gz", std::nullopt},
      {"dockerfile", "dockerfile"},
      {"Dockerfile", std::nullopt},
      {"src/dockerfile", std::nullopt},
      {"x.hpp", "cpp"},
      {"run.zsh", "bash"},
      {"style.sass", "css"},
      {"k.kts", "kotlin"},
      {"c.cs", "csharp"},
      {"doc.markdown", "markdown"},
      {"page.htm", "html"},
      {"x.yml", "yaml"},
      {"noext", std::nullopt},
      {"trailing.", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(infer_language(path), want);
  }
}

}  // namespace
}  // namespace sorn::cli
