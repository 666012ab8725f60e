/*
 * Table-driven checks of the diff module: each row's patch is parsed and, when parsing succeeds,
 * applied to the row's value, and the result or the first error string is compared with the row.
 * One table covers placement, line terminators, the no-newline marker and trailing signatures.
 * Another separates a real mail signature from a stray "-- " line. Further tables pin the exact
 * parse error messages and their byte offsets, the parsed fields of one hunk, and how split_lines
 * cuts a value.
 */
#include "util/unified_diff.h"

#include <gtest/gtest.h>

namespace sorn::unified_diff {
namespace {

// One row: a value, a patch, and either the patched value or the error (parse or apply).
struct Case {
  // Shown in every failure message, so a broken row can be found by name.
  const char* name;
  std::string value;
  std::string patch;
  // Compared only on success; rows that expect an error leave it empty.
  std::string result;  // when error is empty
  // Empty means success is expected; otherwise it holds either the parse error or the apply error,
  // whichever comes first.
  std::string error = {};
};

// Covers exact placement, CRLF bytes kept as they are, the no-newline marker on either side, and
// text allowed after the last hunk.
TEST(UnifiedDiff, ApplyTable) {
  const Case cases[] = {
      {"replace the middle line", "a\nb\nc\n", "@@ -2 +2 @@\n-b\n+B\n", "a\nB\nc\n"},
      {"with file header and context", "a\nb\nc\n", "--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n",
       "a\nB\nc\n"},
      {"header with timestamps, preamble ignored", "a\n",
       "diff -u old new\n--- old\t2024-01-01 00:00:00\n+++ new\t2024-01-01 00:00:01\n@@ -1 +1 @@\n-a\n+b\n",
       "b\n"},
      {"section heading after the header", "a\nb\n", "@@ -2 +2 @@ heading\n-b\n+c\n", "a\nc\n"},
      {"insert into empty value", "", "@@ -0,0 +1,2 @@\n+x\n+y\n", "x\ny\n"},
      {"delete everything", "a\nb\n", "@@ -1,2 +0,0 @@\n-a\n-b\n", ""},
      {"two hunks at their own positions", "1\n2\n3\n4\n5\n6\n",
       "@@ -1 +1 @@\n-1\n+one\n@@ -5,2 +5 @@\n-5\n 6\n", "one\n2\n3\n4\n6\n"},
      {"adjacent hunks", "a\nb\n", "@@ -1 +1 @@\n-a\n+A\n@@ -2 +2 @@\n-b\n+B\n", "A\nB\n"},
      {"CRLF lines kept byte for byte", "a\r\nb\r\n", "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n", "a\r\nc\r\n"},
      {"CRLF patch lines against LF value", "a\nb\n", "@@ -2 +2 @@\r\n-b\r\n+c\r\n", "",
       "error applying hunk #1"},
      {"no newline at end, both sides", "a\nb",
       "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n", "a\nc"},
      {"adding the final newline", "a\nb", "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+b\n", "a\nb\n"},
      {"removing the final newline", "a\nb\n", "@@ -2 +2 @@\n-b\n+b\n\\ No newline at end of file\n", "a\nb"},
      {"context line without newline", "a\nb", "@@ -1,2 +1,2 @@\n-a\n+A\n b\n\\ No newline at end of file\n",
       "A\nb"},
      {"marker at the very end without line feed", "a\n", "@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file",
       "b"},
      {"last line kept its CR", "a\r\nb\r", "@@ -2 +2 @@\n-b\r\n\\ No newline at end of file\n+c\r\n",
       "a\r\nc\r\n"},
      {"preimage needs the marker", "a\nb", "@@ -2 +2 @@\n-b\n+c\n", "", "error applying hunk #1"},
      {"wrong position is not searched", "a\nb\nc\n", "@@ -1 +1 @@\n-b\n+B\n", "", "error applying hunk #1"},
      {"past the end", "a\n", "@@ -2 +2 @@\n-a\n+b\n", "", "error applying hunk #1"},
      {"second hunk fails", "a\nb\n", "@@ -1 +1 @@\n-a\n+A\n@@ -2 +2 @@\n-x\n+y\n", "",
       "error applying hunk #2"},
      {"new side ends early would join lines", "a\nb\n",
       "@@ -1 +1 @@\n-a\n+A\n\\ No newline at end of file\n", "", "error applying hunk #1"},
      {"insertion after a line without newline", "a", "@@ -1,0 +2 @@\n+b\n", "", "error applying hunk #1"},
      {"mail signature after the last hunk", "a\n", "@@ -1 +1 @@\n-a\n+b\n-- \n2.40.0\n\n", "b\n"},
      {"signature with CRLF", "a\n", "@@ -1 +1 @@\r\n-a\n+b\n-- \r\n2.40.0\r\n", "b\n"},
      {"blank lines at the very end", "a\n", "@@ -1 +1 @@\n-a\n+b\n\n\r\n\n", "b\n"},
      {"stray text after the last hunk", "a\n", "@@ -1 +1 @@\n-a\n+b\nsome mail signature\n", "",
       "error parsing patch at byte 18: unexpected line in hunk body"},
  };
  // Each row goes through parse and then, only if parsing succeeded, through apply, so a single
  // error column serves both stages.
  for (const auto& c : cases) {
    auto p = parse(c.patch);
    if (!p) {
      // A row that expects success but fails to parse also fails here, because its expected error
      // is the empty string.
      EXPECT_EQ(p.error(), c.error) << c.name;
      continue;
    }
    // The name is qualified, presumably to pick the module's apply rather than any other overload
    // found for these arguments.
    auto r = unified_diff::apply(c.value, *p);
    if (c.error.empty()) {
      // ASSERT ends the whole test at the first unexpected apply failure, so rows after it are not
      // checked.
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, c.result) << c.name;
    } else {
      // An apply that succeeds where an error was expected also stops the test here.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

// "-- " after the last hunk: a mail signature when signature text follows it, else the deletion of a
// line "- " that the hunk's header does not count, which refuses the patch rather than lose the deletion.
TEST(UnifiedDiff, SignatureOrDeletedLineTable) {
  // The hunk deletes the value's first line "a", so a value "a\n- \n" becomes "- \n" only if the
  // following "-- " line is read as a signature and not as another deletion.
  const std::string head = "@@ -1,1 +0,0 @@\n-a\n";  // counts met after "-a"; the next line is at byte 19
  // Every refused row must fail at the start of the "-- " line, where the header's counts are
  // already used up.
  const std::string refused = "error parsing patch at byte 19: expected end of hunk";
  const Case cases[] = {
      {"git format-patch signature", "a\n- \n", head + "-- \n2.40.0\n\n", "- \n"},
      {"signature with CRLF", "a\n- \n", head + "-- \r\n2.40.0\r\n\r\n", "- \n"},
      {"signature of several lines, hunk-like ones after the first", "a\n- \n",
       head + "-- \nAda\n-b\n+44 20 0000\n", "- \n"},
      {"signature beginning with one @", "a\n- \n", head + "-- \n@ada\n", "- \n"},
      {"at the end of the text", "a\n- \n", head + "-- \n", "", refused},
      {"without a line feed", "a\n- \n", head + "-- ", "", refused},
      {"CRLF at the end of the text", "a\n- \r\n", head + "-- \r\n", "", refused},
      {"blank lines after", "a\n- \n", head + "-- \n\n\n", "", refused},
      {"a deletion after", "a\n- \nb\n", head + "-- \n-b\n", "", refused},
      {"a second dash-dash-space after", "a\n- \n- \n", head + "-- \n-- \nsig\n", "", refused},
      {"a context line after", "a\n- \nb\n", head + "-- \n b\n", "", refused},
      {"an insertion after", "a\n- \n", head + "-- \n+b\n", "", refused},
      {"a no-newline marker after", "a\n- ", head + "-- \n\\ No newline at end of file\n", "", refused},
      {"after the first of two hunks", "a\n- \nb\n", "@@ -1 +0,0 @@\n-a\n-- \n@@ -3 +2 @@\n-b\n+c\n", "",
       "error parsing patch at byte 17: expected end of hunk"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.patch);
    // The string "parsed" stands in for a successful parse, so a row that should be refused but
    // parses reports a readable mismatch.
    if (!c.error.empty()) {
      EXPECT_EQ(p ? std::string("parsed") : p.error(), c.error) << c.name;
      continue;
    }
    // An unexpected parse failure is recorded without stopping, and the remaining rows still run.
    if (!p) {
      ADD_FAILURE() << c.name << ": " << p.error();
      continue;
    }
    auto r = unified_diff::apply(c.value, *p);
    // An apply error is compared as if it were the result, so it shows up as a mismatch next to
    // the expected text.
    EXPECT_EQ(r ? *r : r.error(), c.result) << c.name;
  }
}

// Every row must be refused. The byte offset is where the parser gave up. For example, "@@ -1 +1
// @@\n" takes 12 bytes and "-a\n+b\n" takes 6 more, so the line after them begins at byte 18.
TEST(UnifiedDiff, ParseErrorTable) {
  struct Row {
    std::string patch;
    std::string error;
  };
  const Row rows[] = {
      {"", "error parsing patch: unexpected EOF"},
      {"--- a\n+++ b\n", "error parsing patch: unexpected EOF"},
      {"@@ -1,2 +1,2 @@\n a\n", "error parsing patch: unexpected EOF"},
      {"--- a\n--- b\n", "error parsing patch at byte 6: multiple '---' lines"},
      {"+++ a\n+++ b\n", "error parsing patch at byte 6: multiple '+++' lines"},
      {"--- \n", "error parsing patch at byte 4: unable to parse filename"},
      {"--- \"abc\n", "error parsing patch at byte 8: filename unterminated"},
      {"--- ab\"c\n", "error parsing patch at byte 6: invalid char in unquoted filename"},
      {"--- \"ab\\", "error parsing patch at byte 7: expected escaped character"},
      {"--- \"a\\qb\"\n", "error parsing patch at byte 6: invalid escaped character"},
      {"--- \"a\tb\"\n", "error parsing patch at byte 6: invalid unescaped character"},
      {"--- \"\\377\"\n@@ -1 +1 @@\n-a\n+b\n", "error parsing patch at byte 4: filename is not valid UTF-8"},
      {"@@ foo\n", "error parsing patch at byte 0: unable to parse hunk header"},
      {"@@ -1 +1\n", "error parsing patch at byte 0: hunk header unterminated"},
      {"@@ -x +1 @@\n", "error parsing patch at byte 0: can't parse range"},
      {"@@ -1 +99999999999999999999 @@\n", "error parsing patch at byte 0: can't parse range"},
      {"@@ -2 +2 @@\n-b\n+c\n@@ -1 +1 @@\n-a\n+b\n",
       "error parsing patch at byte 18: hunks not in order or overlap"},
      {"@@ -1,2 +1,2 @@\n-a\n-b\n+a\n+b\n@@ -2 +2 @@\n-b\n+c\n",
       "error parsing patch at byte 28: hunks not in order or overlap"},
      {"@@ -1,2 +1,2 @@\n a\n@@ -3 +3 @@\n",
       "error parsing patch at byte 19: hunk header does not match hunk"},
      {"@@ -1 +1 @@\n-a\n-b\n", "error parsing patch at byte 15: hunk header does not match hunk"},
      {"@@ -1 +1 @@\n-a\n+b\n-c\n", "error parsing patch at byte 18: expected end of hunk"},
      {"@@ -1,2 +1 @@\n-a\n+b\n+c\n", "error parsing patch at byte 20: hunk header does not match hunk"},
      {"@@ -2,2 +2,2 @@\n-a\n\\ No newline at end of file\n-b\n+a\n+b\n",
       "error parsing patch at byte 47: expected no more deleted lines"},
      {"@@ -2,2 +2,2 @@\n-a\n-b\n+a\n\\ No newline at end of file\n+b\n",
       "error parsing patch at byte 53: expected no more inserted lines"},
      {"@@ -1,2 +1,2 @@\n a\n\\ No newline at end of file\n b\n",
       "error parsing patch at byte 47: expected end of hunk"},
      {"@@ -1 +1 @@\n\\ No newline at end of file\n-a\n+b\n",
       "error parsing patch at byte 12: unexpected 'No newline at end of file' line"},
      {"@@ -1 +1 @@\n-a\n+b\n\\ x\n\\ y\n",
       "error parsing patch at byte 22: unexpected 'No newline at end of file' line"},
      {"@@ -1 +1 @@\n-a\nb\n", "error parsing patch at byte 15: unexpected line in hunk body"},
      {"@@ -1,2 +1,2 @@\n a\n\n b\n", "error parsing patch at byte 19: unexpected line in hunk body"},
      {"@@ -1 +1 @@\n-a\n+b", "error parsing patch at byte 15: missing newline"},
      {"@@ -1 +1 @@\n-a\n+b\n-- \nfooter\n@@ -5 +5 @@\n-x\n+y\n",
       "error parsing patch at byte 29: orphaned hunk header after trailing content"},
      // A line after a hunk that belongs to none: the hunks after it must not be lost in silence.
      {"@@ -1 +1 @@\n-a\n+b\n@ -5,3 +5,3 @@\n x\n-y\n+z\n",
       "error parsing patch at byte 18: unable to parse hunk header"},
      {"@@ -1 +1 @@\n-a\n+b\nfooter\n@@ -5 +5 @@\n-x\n+y\n",
       "error parsing patch at byte 18: unexpected line in hunk body"},
      {"@@ -1 +1 @@\n-a\n+b\n\n@@ -5 +5 @@\n-x\n+y\n",
       "error parsing patch at byte 18: unexpected line in hunk body"},
      {"@@ -1 +1 @@\n-a\n+b\n--\n2.40.0\n", "error parsing patch at byte 18: expected end of hunk"},
      {"@@ -1 +1 @@\n-a\n+b\ndiff --git a/y b/y\n",
       "error parsing patch at byte 18: unexpected line in hunk body"},
      {"@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n@@ -3 +3 @@\n-c\n+d\n",
       "error parsing patch at byte 46: hunks not in order or overlap"},
  };
  // ASSERT stops at the first row that parses, since p.error() would not be meaningful for it.
  for (const auto& r : rows) {
    auto p = parse(r.patch);
    ASSERT_FALSE(p) << r.patch;
    EXPECT_EQ(p.error(), r.error) << r.patch;
  }
}

// Quoted file names take C-style escapes: "\t" becomes a tab, and the octal escapes \303 and \251
// become the single bytes 0xC3 and 0xA9. An omitted count, as in "+3", reads as 1.
TEST(UnifiedDiff, ParsedShape) {
  const std::string text =
      "--- \"a\\tb\\303\\251\"\n+++ b/x\n@@ -3,2 +3 @@\n ctx\n-del\r\n\\ No newline at end of file\n";
  auto p = parse(text);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->original, "a\tb\xC3\xA9");
  EXPECT_EQ(p->modified, "b/x");
  ASSERT_EQ(p->hunks.size(), 1u);
  const Hunk& h = p->hunks[0];
  EXPECT_EQ(h.old_start, 3u);
  EXPECT_EQ(h.old_count, 2u);
  EXPECT_EQ(h.new_start, 3u);
  EXPECT_EQ(h.new_count, 1u);
  ASSERT_EQ(h.lines.size(), 2u);
  EXPECT_EQ(h.lines[0].kind, LineKind::Context);
  EXPECT_EQ(h.lines[0].text, "ctx\n");
  EXPECT_EQ(h.lines[1].kind, LineKind::Delete);
  // The carriage return stays in the text, so a CRLF line followed by the marker keeps its "\r".
  EXPECT_EQ(h.lines[1].text, "del\r");  // only the line feed goes with the marker
}

// Pieces are cut after every "\n" only. A lone "\n" is its own piece, a "\r" stays with its line,
// and an empty value gives no pieces at all.
TEST(UnifiedDiff, SplitLines) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("a"), V{"a"});
  EXPECT_EQ(split_lines("a\n"), V{"a\n"});
  EXPECT_EQ(split_lines("a\r\n\nb"), (V{"a\r\n", "\n", "b"}));
}

}  // namespace
}  // namespace sorn::unified_diff
