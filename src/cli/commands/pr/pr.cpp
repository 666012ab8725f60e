// `sorn pr`: open, update, get, list and status. No subcommand reads the pull request it names: update and
// status take its id and author from the command line, as NIP-34 places them.
#include "cli/commands/pr/internal.h"

#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/provenance.h"
#include "cli/commands/replies.h"
#include "cli/links.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/git_pr.h"

namespace sorn::cli::commands::pr {

namespace {

// Kind 1618 is the filter that get and list pass to the shared git helpers. Open builds its event
// through the SDK builder and does not use this constant.
constexpr std::uint16_t kPullRequestKind = 1618;

}  // namespace

// Validates the repository coordinate, then resolves the body from the inline text or the file.
// Every flag is copied into the meta with no further checks, and the event is built. A builder
// error is returned through sdk_err before anything is signed or sent.
CliResult<void> cmd_open_pr(const client::SornClient& client, const OpenArgs& a) {
  SORN_TRY(validate_hex64(a.repo_owner));
  SORN_TRY(validate_repo_id(a.repo_id));
  const auto body = SORN_TRY(git::read_optional_body(a.body, a.body_file));
  sdk::GitPullRequestMeta meta;
  meta.euc = a.euc;
  meta.recipients = a.to;
  meta.channel_id = a.channel;
  meta.subject = a.subject;
  meta.labels = a.label;
  meta.commit = a.commit;
  meta.clone_urls = a.clone;
  meta.branch_name = a.branch_name;
  meta.merge_base = a.merge_base;
  meta.revision_of = a.revision_of;
  auto built = sdk::build_git_pull_request(sdk::GitRepoCoord{a.repo_owner, a.repo_id}, body, meta);
  if (!built) return unexpected(sdk_err(built.error()));
  // Provenance is added before signing because the signature covers the tags. Anything added after
  // signing would break the event id.
  auto ev = SORN_TRY(with_git_provenance(std::move(*built)));
  auto signed_ev = SORN_TRY(client.sign_event(ev));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  // The reply is checked before anything is printed, so a rejected write prints nothing and
  // returns an error.
  SORN_TRY(accepted_reply(reply));
  // The link names the repository as the relay stores its coordinate.
  const auto owner = SORN_TRY(canonical_hex64(a.repo_owner));
  // The id comes from the signed event, because signing fixes the id that the link names.
  print_create_response(reply, "link", pull_request_link(signed_ev.id, owner, a.repo_id));
  return {};
}

// Unlike open, this also requires the pull request id and its author to be 64 hex digits. No relay
// query runs, so these values go into the update exactly as given. Signing, submitting and
// printing are left to publish_and_print.
CliResult<void> cmd_update_pr(const client::SornClient& client, const UpdateArgs& a) {
  SORN_TRY(validate_hex64(a.repo_owner));
  SORN_TRY(validate_repo_id(a.repo_id));
  SORN_TRY(validate_hex64(a.pr));
  SORN_TRY(validate_hex64(a.pr_author));
  const auto body = SORN_TRY(git::read_optional_body(a.body, a.body_file));
  sdk::GitPrUpdateMeta meta;
  meta.euc = a.euc;
  meta.recipients = a.to;
  meta.pr_event = a.pr;
  meta.pr_author = a.pr_author;
  meta.commit = a.commit;
  meta.clone_urls = a.clone;
  meta.merge_base = a.merge_base;
  auto built = sdk::build_git_pr_update(sdk::GitRepoCoord{a.repo_owner, a.repo_id}, body, meta);
  if (!built) return unexpected(sdk_err(built.error()));
  return git::publish_and_print(client, std::move(*built));
}

CliResult<void> cmd_get_pr(const client::SornClient& client, const GetArgs& a) {
  return git::print_event_by_id(client, kPullRequestKind, a.event);
}

CliResult<void> cmd_list_prs(const client::SornClient& client, const ListArgs& a) {
  return git::print_repo_events(client, kPullRequestKind, a.repo_owner, a.repo_id, a.author, a.label,
                                a.limit);
}

CliResult<void> cmd_pr_status(const client::SornClient& client, const StatusArgs& a) {
  // The body is read inside a lambda, so run_status decides when, or whether, the body is read.
  return git::run_status(client, a.status, [&] { return git::read_optional_body(a.body, a.body_file); });
}


}  // namespace sorn::cli::commands::pr
