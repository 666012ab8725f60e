/*
 * Checks and normalises command-line values: UUIDs, event IDs, 64-digit hex, public keys, repo IDs
 * and content sizes, each failing with a message that gives the reason or the value. The bounded
 * readers take text from an argument, standard input or a path, keep at most limit + 1 bytes while
 * counting the full size, and mark the result over the limit so the caller can report it.
 * truncate_diff shortens a diff at a hunk or line boundary and appends a note, and infer_language
 * maps a file extension to a language name.
 */
#include "cli/validate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <variant>

#include "nostr/keys.h"
#include "nostr/nip19.h"
#include "util/hex.h"
#include "util/quote.h"
#include "util/text.h"
#include "util/utf8.h"

namespace sorn::cli {

namespace {

const char* kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

CliResult<Uuid> parse_uuid(std::string_view text) {
  auto u = Uuid::parse(text);
  // parse_uuid's message carries the parser's reason, while validate_uuid's carries the input
  // text.
  if (!u) return unexpected(CliError::usage("invalid UUID: " + u.error()));
  return *u;
}

CliResult<void> validate_uuid(std::string_view text) {
  if (!Uuid::parse(text)) return unexpected(CliError::usage("invalid UUID: " + std::string(text)));
  return {};
}

CliResult<std::string> canonical_uuid(std::string_view text) {
  auto u = SORN_TRY(parse_uuid(text));
  return u.str();
}

CliResult<std::array<std::uint8_t, 32>> parse_event_id(std::string_view text) {
  std::array<std::uint8_t, 32> id{};
  // Exactly 64 characters that decode as hex are taken as the raw ID; anything else is tried as a
  // note identifier.
  if (text.size() == 64 && hex::decode_into(text, id)) return id;
  std::string_view bech = text;
  // One "nostr:" prefix is removed, then only the lower-case "note1" prefix is accepted.
  if (bech.substr(0, 6) == "nostr:") bech.remove_prefix(6);
  if (bech.substr(0, 5) == "note1") {
    auto ent = nip19::decode(bech);
    if (!ent) return unexpected(CliError::usage("invalid event ID: " + ent.error()));
    // A valid identifier of another kind, such as an npub, is refused here.
    if (const auto* note = std::get_if<nip19::Note>(&*ent)) return note->id;
    return unexpected(CliError::usage("invalid event ID: not a note identifier"));
  }
  return unexpected(
      CliError::usage("invalid event ID: expected 64 hex characters, a note identifier or a nostr:note URI"));
}

CliResult<std::string> canonical_event_id_hex(std::string_view text) {
  auto id = SORN_TRY(parse_event_id(text));
  return hex::encode(id);
}

CliResult<void> validate_hex64(std::string_view text) {
  if (!hex::is_hex(text, 64)) {
    return unexpected(CliError::usage("must be a 64-character hex string: " + std::string(text)));
  }
  return {};
}

CliResult<std::string> canonical_hex64(std::string_view text) {
  if (auto r = validate_hex64(text); !r) return unexpected(std::move(r).error());
  return text::ascii_lower(text);
}

Expected<std::string, std::string> parse_public_key_hex(std::string_view text) {
  std::array<std::uint8_t, 32> bytes{};
  if (text.size() == 64 && hex::decode_into(text, bytes)) {
    // decoded below
  } else {
    std::string_view bech = text;
    if (bech.substr(0, 6) == "nostr:") bech.remove_prefix(6);
    // The npub prefix is accepted in all lower or all upper case; mixed case is rejected before
    // decoding.
    if (bech.substr(0, 5) != "npub1" && bech.substr(0, 5) != "NPUB1")
      return unexpected(std::string("expected 64 hex characters, an npub or a nostr:npub URI"));
    auto ent = nip19::decode(bech);
    if (!ent) return unexpected(std::move(ent).error());
    const auto* npub = std::get_if<nip19::Npub>(&*ent);
    if (!npub) return unexpected(std::string("not an npub"));
    bytes = npub->pubkey;
  }
  const nostr::PublicKey key(bytes);
  // Both the hex and the npub path must give bytes that form a valid point; the result is the
  // key's own hex form.
  if (!key.is_valid_point()) return unexpected(std::string("not a valid public key"));
  return key.hex();
}

CliResult<void> validate_repo_id(std::string_view id) {
  // For example "my_repo-1" passes, ".git" fails on the leading dot and "a..b" fails on the double
  // dot.
  if (id.empty() || id.size() > 64) {
    return unexpected(
        CliError::usage("repo ID must be 1-64 characters (got " + std::to_string(id.size()) + ")"));
  }
  if (id.front() == '.') return unexpected(CliError::usage("repo ID must not start with '.'"));
  if (id.find("..") != std::string_view::npos)
    return unexpected(CliError::usage("repo ID must not contain '..'"));
  const bool ok = std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
  if (!ok) {
    return unexpected(CliError::usage("repo ID contains invalid characters (allowed: a-z A-Z 0-9 . _ -): " +
                                      std::string(id)));
  }
  return {};
}

CliResult<void> validate_content_size(std::string_view text) {
  if (text.size() > kMaxContentBytes) {
    return unexpected(CliError::usage("content exceeds maximum size (" + std::to_string(text.size()) + " > " +
                                      std::to_string(kMaxContentBytes) + " bytes)"));
  }
  return {};
}

Expected<BoundedInput, std::string> read_fd_bounded(int fd, std::size_t limit) {
  BoundedInput in;
  // One byte beyond the limit is kept, which is enough to show the input was over. With limit 10
  // and 15 bytes of input, text holds 11 bytes, size is 15 and over is true.
  const std::uint64_t keep = static_cast<std::uint64_t>(limit) + 1;
  char buf[65536];
  // Reading stops once the count passes kInputCountCap, so above that cap size is only a lower
  // bound.
  while (in.size <= kInputCountCap) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error_text(errno));
    }
    const auto got = static_cast<std::uint64_t>(n);
    if (in.size < keep) {
      const auto take = std::min<std::uint64_t>(got, keep - in.size);
      in.text.append(buf, static_cast<std::size_t>(take));
    }
    in.size += got;
  }
  in.over = in.size > limit;
  // UTF-8 is checked only when the text is complete, because a text cut at limit + 1 bytes may end
  // inside a character.
  if (!in.over && !utf8::is_valid(in.text)) return unexpected(std::string(kNotUtf8));
  return in;
}

CliResult<BoundedInput> read_or_stdin_bounded(std::string_view value, std::size_t limit) {
  if (value == "-") {
    auto r = read_fd_bounded(STDIN_FILENO, limit);
    if (!r) return unexpected(CliError::other("failed to read stdin: " + r.error()));
    return std::move(*r);
  }
  BoundedInput in;
  in.size = value.size();
  in.over = value.size() > limit;
  // A literal value is measured and cut like read data but is not checked for UTF-8.
  in.text = std::string(in.over ? value.substr(0, limit + 1) : value);
  return in;
}

Expected<BoundedInput, std::string> read_path_bounded(std::string_view path, std::size_t limit) {
  const std::string p(path);
  // A NUL would cut the name short at c_str, so such a path is refused before opening.
  if (p.find('\0') != std::string::npos)
    return unexpected(std::string("file name contained an unexpected NUL byte"));
  int fd = -1;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return unexpected(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return unexpected(os_error_text(e));
  }
  // Only regular files and pipes are read; a directory gets a message worded like the system's own
  // error.
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    return unexpected(
        std::string(S_ISDIR(st.st_mode) ? "Is a directory (os error 21)" : "not a regular file or a pipe"));
  }
  auto r = read_fd_bounded(fd, limit);
  ::close(fd);
  return r;
}

CliResult<BoundedInput> read_file_or_stdin_bounded(std::string_view path, std::size_t limit) {
  // "-" reads standard input, whose failures are Other errors; a path's failures are Usage errors
  // that quote the path.
  if (path == "-") return read_or_stdin_bounded(path, limit);
  auto r = read_path_bounded(path, limit);
  if (!r) return unexpected(CliError::usage("failed to read " + debug_quote(path) + ": " + r.error()));
  return std::move(*r);
}

TruncatedDiff truncate_diff(std::string_view diff, std::size_t limit) {
  static constexpr std::string_view kNote = "\n\n[diff truncated \xE2\x80\x94 exceeded size limit]";
  static_assert(kNote.size() == 42);
  if (diff.size() <= limit) return {std::string(diff), false};
  // The 42-byte note must fit within limit. With limit 100 the budget is 58, and
  // utf8::truncate_bytes keeps only whole characters within it.
  const std::size_t budget = limit >= kNote.size() ? limit - kNote.size() : 0;
  const std::size_t cut_point = utf8::truncate_bytes(diff, budget).size();
  const std::string_view head = diff.substr(0, cut_point);
  std::size_t keep = cut_point;
  const auto hunk = head.rfind("\n@@");
  // The cut prefers the last hunk header, then the last newline. A hunk found at 0 is skipped,
  // since cutting there would keep nothing. With a hunk at 40 and limit 100, the result is 40
  // bytes plus the note, 82 bytes in all.
  if (hunk != std::string_view::npos && hunk != 0) {
    keep = hunk;
  } else if (const auto nl = head.rfind('\n'); nl != std::string_view::npos) {
    keep = nl;
  }
  std::string out(diff.substr(0, keep));
  out += kNote;
  return {std::move(out), true};
}

std::optional<std::string> infer_language(std::string_view path) {
  const auto dot = path.rfind('.');
  // A path with no dot is compared whole, so a file named "dockerfile" matches. Matching is
  // case-sensitive, so "main.CPP" gives nothing.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext;
    std::string_view lang;
  };
  static constexpr Row kTable[] = {
      {"c", "c"},
      {"h", "c"},
      {"cc", "cpp"},
      {"cpp", "cpp"},
      {"cxx", "cpp"},
      {"hpp", "cpp"},
      {"cs", "csharp"},
      {"go", "go"},
      {"rs", "rust"},
      {"ts", "typescript"},
      {"tsx", "typescript"},
      {"js", "javascript"},
      {"jsx", "javascript"},
      {"py", "python"},
      {"rb", "ruby"},
      {"kt", "kotlin"},
      {"kts", "kotlin"},
      {"sh", "bash"},
      {"zsh", "bash"},
      {"bash", "bash"},
      {"md", "markdown"},
      {"markdown", "markdown"},
      {"sql", "sql"},
      {"htm", "html"},
      {"html", "html"},
      {"css", "css"},
      {"scss", "css"},
      {"sass", "css"},
      {"yml", "yaml"},
      {"yaml", "yaml"},
      {"xml", "xml"},
      {"java", "java"},
      {"json", "json"},
      {"toml", "toml"},
      {"swift", "swift"},
      {"scala", "scala"},
      {"dockerfile", "dockerfile"},
  };
  for (const auto& r : kTable) {
    if (r.ext == ext) return std::string(r.lang);
  }
  return std::nullopt;
}

}  // namespace sorn::cli
