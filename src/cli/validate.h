// Checks and readers that command handlers apply to their arguments before building anything. Each
// failure is a CliError whose text reaches the user's error line unchanged.
//
// Ids that the user types go out in one canonical form (UUIDs hyphenated lower case, hex lower case):
// relays store them so, and an upper-case or braced id in a filter or tag would silently match
// nothing. Use the canonical_* helpers for every id that goes into a filter or a tag; messages that
// quote the user's input still quote it as typed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "nostr/uuid.h"

namespace sorn::cli {

inline constexpr std::size_t kMaxContentBytes = 65536;
inline constexpr std::size_t kDiffMessageLimit = 61440;

// Hyphenated (8-4-4-4-12), 32 hex digits, "{...}" or "urn:uuid:..." (prefix in lower case); hex of
// either case; nothing trimmed. Usage error "invalid UUID: " and the parser's description.
CliResult<Uuid> parse_uuid(std::string_view text);
// The same check; the error quotes the text as typed: "invalid UUID: <text>".
CliResult<void> validate_uuid(std::string_view text);
// The UUID in the form the relay stores: hyphenated lower case.
CliResult<std::string> canonical_uuid(std::string_view text);

// 64 hex digits (either case), a NIP-19 note, or "nostr:" and a note.
// Usage error "invalid event ID: " and the parser's description.
CliResult<std::array<std::uint8_t, 32>> parse_event_id(std::string_view text);
// The event id as 64 lower-case hex digits, from any form parse_event_id accepts.
CliResult<std::string> canonical_event_id_hex(std::string_view text);

// Exactly 64 characters of 0-9, a-f, A-F; usage error "must be a 64-character hex string: <text>".
CliResult<void> validate_hex64(std::string_view text);
// validate_hex64, then lower-cased.
CliResult<std::string> canonical_hex64(std::string_view text);
// A public key given as 64 hex digits (either case), a NIP-19 npub, or "nostr:" and an npub, that names
// a point on the curve: the key as 64 lower-case hex digits, or the reason it is not one.
Expected<std::string, std::string> parse_public_key_hex(std::string_view text);

// 1-64 bytes of a-z A-Z 0-9 . _ -, not starting with ".", without "..".
CliResult<void> validate_repo_id(std::string_view id);

// At most 65,536 bytes: "content exceeds maximum size (<n> > 65536 bytes)".
CliResult<void> validate_content_size(std::string_view text);

// Input read with a size bound (the only reader of standard input and of named files: nothing is read
// without a bound): at most limit + 1 bytes are kept; past that the rest is only counted
// (up to 1 GiB), so an over-long input still reports its exact size and an endless one ends at once.
struct BoundedInput {
  std::string text;        // the whole input (valid UTF-8) when !over; else its first limit + 1 bytes
  std::uint64_t size = 0;  // the input's length in bytes (counting stops past 1 GiB)
  bool over = false;       // size > limit: the caller reports its own size error
};
inline constexpr std::uint64_t kInputCountCap = std::uint64_t{1} << 30;
// "-" reads standard input with the bound; any other value comes back unchanged, measured against it.
// Other error "failed to read stdin: <reason>" (also for input within the bound that is not UTF-8).
CliResult<BoundedInput> read_or_stdin_bounded(std::string_view value, std::size_t limit);
// "-" as read_or_stdin_bounded; otherwise the named file, which must be a regular file or a pipe (a
// device or a directory is refused before reading). Usage error "failed to read <quoted path>: <reason>".
CliResult<BoundedInput> read_file_or_stdin_bounded(std::string_view path, std::size_t limit);
// The named file alone ("-" is a file name here), with the same checks; the error is the reason alone.
Expected<BoundedInput, std::string> read_path_bounded(std::string_view path, std::size_t limit);
// The bounded reader over any descriptor; the error is the reason alone.
Expected<BoundedInput, std::string> read_fd_bounded(int fd, std::size_t limit);

struct TruncatedDiff {
  std::string text;
  bool truncated = false;
};
// A diff longer than limit is cut at the last hunk header (or else line break) that ends within
// limit - 42 bytes, and the 42-byte note "\n\n[diff truncated — exceeded size limit]" is appended.
TruncatedDiff truncate_diff(std::string_view diff, std::size_t limit);

// The language named by the path's last extension (case-sensitive), e.g. "rs" -> "rust".
std::optional<std::string> infer_language(std::string_view path);

}  // namespace sorn::cli
