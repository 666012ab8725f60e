// The write subcommands of `mem`: set, rm and patch, and the one write path they share.
#include <unistd.h>

#include <utility>

#include "cli/commands/mem/internal.h"
#include "cli/commands/provenance.h"
#include "cli/output.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "util/hex.h"
#include "util/text.h"

namespace sorn::cli::commands::mem {

namespace {

// Status lines from the write commands go to stderr with a trailing newline; nothing shown here
// writes to stdout.
void note(std::string_view text) {
  std::string line(text);
  line += '\n';
  write_stderr(line);
}

// A slug the normalizer rejects becomes a usage error that carries the normalizer's message.
CliResult<std::string> slug_of(std::string_view typed) {
  auto slug = engram::normalize_slug(typed);
  if (!slug) return unexpected(CliError::usage(slug.error().message()));
  return std::move(*slug);
}

// Signs a complete new record dated after the head it replaces, submits it and reads the reply.
CliResult<nostr::Event> write_record(const client::SornClient& client, const Reader& r,
                                     const engram::Body& body, const std::optional<std::int64_t>& previous) {
  std::optional<std::uint64_t> prev;
  // A negative previous created_at is clamped to 0 before the unsigned cast, so -5 becomes 0
  // rather than wrapping. With no head, prev stays empty.
  if (previous) prev = *previous < 0 ? 0 : static_cast<std::uint64_t>(*previous);
  const std::uint64_t created_at = engram::monotonic_created_at(now_secs(), prev);
  auto ev = engram::build_event(client.secret_key(), r.owner, r.key, body, created_at);
  if (!ev) return unexpected(CliError::other("build event failed: " + ev.error().message()));
  // A submit failure propagates through SORN_TRY, and an error reply fails in read_engram_reply.
  // The event is returned only after the reply is accepted.
  client::SubmitReply reply = SORN_TRY(client.submit_event(*ev));
  if (auto ok = read_engram_reply(reply); !ok) return unexpected(std::move(ok).error());
  return std::move(*ev);
}

// The slug "core" gets a core body; any other slug gets a memory body that carries the slug.
engram::Body body_for(const std::string& slug, std::string value) {
  return slug == "core" ? engram::Body::core(std::move(value)) : engram::Body::memory(slug, std::move(value));
}

std::optional<std::int64_t> created_of(const std::optional<Head>& head) {
  if (!head) return std::nullopt;
  return head->event.created_at;
}

// The closing parenthesis is left off so that each caller can append more, as cmd_patch does with
// the sha256, and then close it.
std::string written(std::string_view verb, std::string_view slug, const nostr::Event& ev) {
  return std::string(verb) + " " + std::string(slug) + " (event " + ev.id + ", created_at " +
         std::to_string(ev.created_at);
}

// The diff: from --patch-file (up to 8 MiB), or from standard input, which is never taken in part.
CliResult<std::string> read_patch(const PatchArgs& a) {
  // --patch-file takes precedence and stdin is not read when it is given. Read failures here are
  // usage errors, while stdin read failures below are other errors.
  if (a.patch_file) {
    auto in = read_path_bounded(*a.patch_file, kPatchFileLimit);
    const std::string prefix = "failed to read --patch-file " + *a.patch_file + ": ";
    if (!in) return unexpected(CliError::usage(prefix + in.error()));
    if (in->over) {
      return unexpected(CliError::usage(prefix + "larger than the " + std::to_string(kPatchFileLimit) +
                                        "-byte limit (" + std::to_string(in->size) + " bytes read)"));
    }
    return std::move(in->text);
  }
  auto in = read_fd_bounded(STDIN_FILENO, kStdinPatchLimit);
  if (!in) return unexpected(CliError::other("stdin read failed: " + in.error()));
  if (in->over) {
    return unexpected(CliError::usage("patch on stdin exceeds " + std::to_string(kStdinPatchLimit) +
                                      " bytes (" + std::to_string(in->size) +
                                      " bytes read); pass it with --patch-file <path> instead"));
  }
  // Only an empty stdin is refused; an empty --patch-file goes on to the parser.
  if (in->text.empty()) {
    return unexpected(CliError::usage(
        "refusing to apply empty patch from stdin (an upstream pipeline step likely failed)"));
  }
  return std::move(in->text);
}

}  // namespace

// parse_write_response is called with kDuplicateConflict; on success the parsed response is
// discarded.
CliResult<void> read_engram_reply(client::SubmitReply& reply) {
  auto r = parse_write_response(reply, kDuplicateConflict);
  if (!r) return unexpected(std::move(r).error());
  return {};
}

CliResult<void> cmd_set(const client::SornClient& client, const SetArgs& a) {
  const std::string slug = SORN_TRY(slug_of(a.slug));
  std::string value = a.value;
  // A value of "-" means read stdin up to kStdinValueLimit, so "-" itself cannot be stored from
  // the argument. The over-limit message cites kMaxPlaintextBytes.
  if (a.value == "-") {
    auto in = read_fd_bounded(STDIN_FILENO, kStdinValueLimit);
    if (!in) return unexpected(CliError::other("stdin read failed: " + in.error()));
    if (in->over) {
      return unexpected(CliError::usage("stdin value exceeds " + std::to_string(engram::kMaxPlaintextBytes) +
                                        "-byte NIP-44 plaintext limit"));
    }
    // The empty check covers stdin only; an empty literal value such as '' is written without
    // --allow-empty.
    if (in->text.empty() && !a.allow_empty) {
      return unexpected(CliError::usage(
          "refusing to write empty value from stdin (an upstream pipeline step likely failed). Pass "
          "--allow-empty to confirm, or use `sorn mem rm <slug>` to tombstone."));
    }
    value = std::move(in->text);
  }
  const Reader r = SORN_TRY(writer_for(client, a.owner));
  // The current head is fetched only so that the new record is dated after it; with no head,
  // created_of gives nullopt.
  const auto head = SORN_TRY(fetch_head(client, r, slug));
  const auto ev = SORN_TRY(write_record(client, r, body_for(slug, std::move(value)), created_of(head)));
  note(written("wrote", slug, ev) + ")");
  return {};
}

CliResult<void> cmd_rm(const client::SornClient& client, const RmArgs& a) {
  const std::string slug = SORN_TRY(slug_of(a.slug));
  // core is refused before any network request is made.
  if (slug == "core") {
    return unexpected(
        CliError::usage("core cannot be tombstoned; overwrite it with `sorn mem set core ''` instead"));
  }
  const Reader r = SORN_TRY(writer_for(client, a.owner));
  const auto head = SORN_TRY(fetch_head(client, r, slug));
  const auto ev =
      SORN_TRY(write_record(client, r, engram::Body::memory(slug, std::nullopt), created_of(head)));
  note(written("tombstoned", slug, ev) + ")");
  return {};
}

CliResult<void> cmd_patch(const client::SornClient& client, const PatchArgs& a) {
  const std::string slug = SORN_TRY(slug_of(a.slug));
  // All flag checks run before the patch is read or the relay is contacted. Exactly one of
  // --base-hash and --no-base-hash must be given.
  if (a.base_hash && a.no_base_hash)
    return unexpected(CliError::usage("--base-hash and --no-base-hash are mutually exclusive"));
  if (a.base_hash && !hex::is_hex(*a.base_hash, 64))
    return unexpected(CliError::usage("--base-hash must be a 64-character hex sha256 digest"));
  if (!a.base_hash && !a.no_base_hash) {
    return unexpected(CliError::usage(
        "missing --base-hash <hex> (run `sorn mem hash <slug>` to get it). Pass --no-base-hash "
        "to skip this check at your own risk."));
  }
  // The patch is read before any network request, so bad input fails without touching the relay.
  const std::string patch_text = SORN_TRY(read_patch(a));
  const Reader r = SORN_TRY(writer_for(client, a.owner));
  const Value current = SORN_TRY(fetch_value(client, r, slug));
  if (a.base_hash) {
    const std::string got = sha256_hex(value_text(current.text));
    // The given hash is lowercased before comparison, so uppercase hex is accepted.
    if (text::ascii_lower(*a.base_hash) != got) {
      return unexpected(
          CliError::conflict("slug `" + slug + "` has changed since patch was generated (expected sha256 " +
                             *a.base_hash + ", got " + got + "). Re-fetch and regenerate the patch."));
    }
  }
  const PatchOutcome out = SORN_TRY(patch_value(slug, current.text, patch_text, a.allow_empty));
  // Trailing newlines are stripped and one is added back, so the echoed diff ends in exactly one
  // newline. The echo is printed on dry runs too.
  std::string_view echo = patch_text;
  while (echo.ends_with('\n')) echo.remove_suffix(1);
  note(std::string(echo) + "\n");
  if (a.dry_run) {
    note("(dry run \xE2\x80\x94 slug `" + slug + "` not modified; would write sha256 " + out.sha256 + ")");
    return {};
  }
  // The new record is dated after the head just fetched, whose value the patch was checked
  // against.
  const auto ev = SORN_TRY(write_record(client, r, body_for(slug, out.value), current.event.created_at));
  note(written("wrote", slug, ev) + ", sha256 " + out.sha256 + ")");
  return {};
}

}  // namespace sorn::cli::commands::mem
