// `sorn patches`: send, get, list and status.
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/patches/internal.h"
#include "cli/validate.h"
#include "client/sorn_client.h"

namespace sorn::cli::commands::patches {

namespace {

// The event kind that get and list pass to the shared git helpers, so both only fetch patches.
constexpr std::uint16_t kPatchKind = 1617;

}  // namespace

// Splits on every bar, keeping empty pieces: "a|b|c|d" gives four pieces, "a||c|d" four with an
// empty email, while "a|b|c" or "a|b|c|d|e" fails, so no piece can contain a bar.
CliResult<sdk::GitCommitter> parse_committer(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto bar = text.find('|', start);
    pieces.emplace_back(
        text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (pieces.size() != 4) {
    return unexpected(CliError::usage("--committer must be 'name|email|timestamp|tz-offset-minutes'"));
  }
  return sdk::GitCommitter{pieces[0], pieces[1], pieces[2], pieces[3]};
}

// Copies the send options into the patch metadata; a given --committer is parsed first, and a
// malformed one returns its usage error before any event is built. Builder failures become command
// errors through sdk_err.
CliResult<sdk::UnsignedEvent> build_patch_event(const SendArgs& a, std::string_view patch) {
  sdk::GitPatchMeta meta;
  meta.euc = a.euc;
  meta.recipients = a.to;
  meta.reply_to = a.reply_to;
  meta.root = a.root;
  meta.root_revision = a.root_revision;
  meta.commit = a.commit;
  meta.parent_commit = a.parent_commit;
  meta.commit_pgp_sig = a.commit_pgp_sig;
  if (a.committer) meta.committer = SORN_TRY(parse_committer(*a.committer));
  auto ev = sdk::build_git_patch(sdk::GitRepoCoord{a.repo_owner, a.repo_id}, patch, meta);
  if (!ev) return unexpected(sdk_err(ev.error()));
  return std::move(*ev);
}

// The owner key and repo id are checked before the patch file is read, so a bad id fails without
// consuming standard input.
CliResult<void> cmd_send_patch(const client::SornClient& client, const SendArgs& a) {
  SORN_TRY(validate_hex64(a.repo_owner));
  SORN_TRY(validate_repo_id(a.repo_id));
  // A patch is read up to one byte past its limit: /dev/zero or an endless pipe ends at once.
  const auto patch = SORN_TRY(git::read_file_bounded(a.patch_file, git::kMaxPatchBytes));
  return git::publish_and_print(client, SORN_TRY(build_patch_event(a, patch)));
}

CliResult<void> cmd_get_patch(const client::SornClient& client, const GetArgs& a) {
  return git::print_event_by_id(client, kPatchKind, a.event);
}

CliResult<void> cmd_list_patches(const client::SornClient& client, const ListArgs& a) {
  return git::print_repo_events(client, kPatchKind, a.repo_owner, a.repo_id, a.author, std::nullopt, a.limit);
}

// With no --content the status body is an empty string; otherwise the text, or standard input for
// '-', is read up to the body limit.
CliResult<void> cmd_patch_status(const client::SornClient& client, const StatusArgs& a) {
  return git::run_status(client, a.status, [&]() -> CliResult<std::string> {
    if (!a.content) return std::string();
    return git::read_text_bounded(*a.content, git::kMaxBodyBytes);
  });
}

}  // namespace sorn::cli::commands::patches
