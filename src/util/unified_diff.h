// Unified diffs of one file: a strict parser and an applier that places every hunk exactly where its
// header says (no search for another position, no fuzz).
//
// Lines keep their terminators ("\n", or "\r\n" when the diff carries them); a line followed by the
// "\ No newline at end of file" marker loses its line feed. Both parse and apply run in time linear in the
// size of their input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace sorn::unified_diff {

enum class LineKind { Context, Delete, Insert };

struct Line {
  LineKind kind = LineKind::Context;
  std::string_view text;  // a view into the parsed patch text, terminator included
};

struct Hunk {
  // Old start is 1-based; 0 only when the old side is empty (an insertion at the very start).
  std::uint64_t old_start = 0;
  std::uint64_t old_count = 0;
  std::uint64_t new_start = 0;
  std::uint64_t new_count = 0;
  std::vector<Line> lines;
};

// The parse result refers into the parsed text: keep the text alive while the patch is used.
struct Patch {
  std::optional<std::string> original;  // the "--- " file name, unquoted
  std::optional<std::string> modified;  // the "+++ " file name
  std::vector<Hunk> hunks;
};

// "error parsing patch at byte <offset>: <reason>" or "error parsing patch: <reason>". A file header
// ("--- " and "+++ " lines) is optional and other lines before the first hunk are ignored. From the first
// hunk on, every line must belong to a hunk: a patch is read whole or refused. Only a mail signature
// ("-- " and what follows it, as `git format-patch` ends a patch) and blank lines at the very end may
// follow the last hunk. A "-- " line opens a signature only when signature text follows it (a line that
// is not blank and could not stand in or start a hunk); else it is the deletion of a line "- " past the
// last hunk's counts, and the patch is refused.
Expected<Patch, std::string> parse(std::string_view text);

// The value cut after every line feed; a last piece without one is kept as it is.
std::vector<std::string_view> split_lines(std::string_view value);

// The new value, or "error applying hunk #<n>" (1-based) for the first hunk that does not stand exactly
// at its declared old lines, or whose placement would join a line without a terminator to the next.
Expected<std::string, std::string> apply(std::string_view value, const Patch& patch);

}  // namespace sorn::unified_diff
