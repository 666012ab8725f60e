// The checks of `mem patch` between reading the diff and writing the result: one file only, every hunk
// exactly at its declared lines, and the limits of a record.
#include <limits>

#include "cli/commands/mem/internal.h"
#include "util/quote.h"

namespace sorn::cli::commands::mem {

// Counts the lines that begin with "--- ", the old-file header of a unified diff, by walking the
// text one line at a time. For example, "--- a\n+++ b\n@@ -1 +1 @@\n" gives 1. An empty patch
// gives 0 because the loop is never entered.
std::size_t count_file_headers(std::string_view patch) {
  std::size_t count = 0, pos = 0;
  while (pos < patch.size()) {
    // When no newline is left, npos makes substr take the rest of the text, so the last line is
    // checked even without a trailing newline.
    const auto nl = patch.find('\n', pos);
    const std::string_view line =
        patch.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.starts_with("--- ")) ++count;
    // The loop stops after a final line that has no newline; otherwise pos moves past the newline
    // to the start of the next line.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return count;
}

// Returns a message for the first hunk whose preimage is not found verbatim at its declared
// old_start, or nullopt when every hunk matches. The preimage is every line that is not an Insert,
// that is, context and removed lines. Each hunk is checked against the unpatched value in old-file
// line numbers, not against the result of earlier hunks.
std::optional<std::string> verify_hunks_at_declared_position(std::string_view value,
                                                             const unified_diff::Patch& patch) {
  const auto lines = unified_diff::split_lines(value);
  const std::uint64_t total = lines.size();
  std::size_t number = 0;
  for (const auto& h : patch.hunks) {
    ++number;
    // Hunks are numbered from 1 in patch order, for the messages only.
    const std::string hunk = "hunk #" + std::to_string(number);
    std::uint64_t n = 0;
    for (const auto& l : h.lines)
      if (l.kind != unified_diff::LineKind::Insert) ++n;
    const std::uint64_t s = h.old_start;
    // A hunk with no preimage at old_start 0 is the form diff -u gives for adding to an empty
    // file; it is let through here and left to apply.
    if (n == 0 && s == 0) continue;
    if (n == 0) {
      return hunk + " has empty preimage at line " + std::to_string(s) +
             "; pure no-context insertions into non-empty values are not supported (regenerate the patch "
             "with `diff -u` to include surrounding context)";
    }
    if (s == 0) return hunk + " has invalid line number 0";
    // s is at least 1 here, so s - 1 cannot underflow, and this check keeps s - 1 + n from
    // wrapping before it is compared with total.
    if (n > std::numeric_limits<std::uint64_t>::max() - (s - 1)) return hunk + " line range overflows";
    if (s - 1 + n > total) {
      return hunk + " expects " + std::to_string(n) + " preimage line(s) starting at line " +
             std::to_string(s) + ", but the value only has " + std::to_string(total) + " line(s)";
    }
    // at is a zero-based index that steps over the preimage lines only; the range check above
    // keeps lines[at] in bounds.
    std::uint64_t at = s - 1;
    for (const auto& l : h.lines) {
      if (l.kind == unified_diff::LineKind::Insert) continue;
      if (lines[at] != l.text) {
        return hunk + " preimage mismatch at line " + std::to_string(at + 1) + ": patch expects " +
               debug_quote(l.text) + " but value has " + debug_quote(lines[at]);
      }
      ++at;
    }
  }
  return std::nullopt;
}

// Runs its checks in a fixed order: header count, parse, positional match, apply, size limit, then
// emptiness. Every failure is a usage error and nothing is written here. On success it returns the
// new value together with the sha256 hex of value_text of that value.
CliResult<PatchOutcome> patch_value(std::string_view slug, std::string_view value,
                                    std::string_view patch_text, bool allow_empty) {
  // The header count runs on the raw text, before parsing.
  if (const auto headers = count_file_headers(patch_text); headers > 1) {
    return unexpected(CliError::usage("multi-file patch not supported (found " + std::to_string(headers) +
                                      " `--- ` headers); a memory slug is a single virtual file"));
  }
  auto patch = unified_diff::parse(patch_text);
  if (!patch) return unexpected(CliError::usage("malformed unified diff: " + patch.error()));
  const std::string prefix = "patch did not apply cleanly to slug `" + std::string(slug) + "`: ";
  // Positional mismatches are caught before apply runs; an error from apply itself gets the same
  // slug prefix.
  if (auto bad = verify_hunks_at_declared_position(value, *patch)) {
    return unexpected(CliError::usage(prefix + *bad +
                                      ". Context must match the current value verbatim at the declared line "
                                      "numbers \xE2\x80\x94 no fuzz, no offset."));
  }
  auto applied = unified_diff::apply(value, *patch);
  if (!applied) {
    return unexpected(
        CliError::usage(prefix + applied.error() +
                        ". Context must match the current value verbatim \xE2\x80\x94 no fuzz, no "
                        "offset."));
  }
  // The limit applies to the patched value's size in bytes, not to the patch.
  if (applied->size() > engram::kMaxPlaintextBytes) {
    return unexpected(
        CliError::usage("patched value would exceed " + std::to_string(engram::kMaxPlaintextBytes) +
                        "-byte NIP-44 plaintext limit (got " + std::to_string(applied->size()) + " bytes)"));
  }
  // An empty result needs allow_empty, the same rule that cmd_set applies to an empty value read
  // from stdin.
  if (applied->empty() && !allow_empty) {
    return unexpected(
        CliError::usage("refusing to write empty value (patch result is empty). Pass --allow-empty to "
                        "confirm, or use `sorn mem "
                        "rm <slug>` to tombstone."));
  }
  // The digest is taken over value_text, the same form that cmd_hash prints and that cmd_patch
  // compares --base-hash against. So a hash reported after a patch can serve as the next
  // --base-hash.
  std::string hash = sha256_hex(value_text(*applied));
  return PatchOutcome{std::move(*applied), std::move(hash)};
}

}  // namespace sorn::cli::commands::mem
