// `sorn issues`: create, get, list and status; assign and unassign are in assignment.cpp.
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/issues/internal.h"
#include "cli/commands/provenance.h"
#include "cli/commands/replies.h"
#include "cli/links.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/git_issue.h"

namespace sorn::cli::commands::issues {

namespace {

// Both get and list pass this kind to the shared git helpers.
constexpr std::uint16_t kIssueKind = 1621;

}  // namespace

// Each SORN_TRY returns the error at once, so a bad owner, repo id or body stops the command
// before anything is built, signed or sent.
CliResult<void> cmd_create_issue(const client::SornClient& client, const CreateArgs& a) {
  const auto owner = SORN_TRY(canonical_hex64(a.repo_owner));
  SORN_TRY(validate_repo_id(a.repo_id));
  const auto body = SORN_TRY(git::read_text_bounded(a.content, git::kMaxBodyBytes));
  sdk::GitIssueMeta meta;
  meta.labels = a.label;
  // Each recipient once: the owner is tagged anyway, and a key typed in two cases is one key.
  std::vector<std::string> recipients{owner};
  for (const auto& k : a.to) {
    if (!validate_hex64(k)) return unexpected(CliError::usage("recipient must be a 64-character hex pubkey"));
    SORN_TRY(git::add_recipients(recipients, {k}));
  }
  // Skips the owner seeded at index 0, leaving the --to keys that add_recipients kept.
  meta.recipients.assign(recipients.begin() + 1, recipients.end());
  auto built = sdk::build_git_issue(sdk::GitRepoCoord{owner, a.repo_id}, a.title, body, meta);
  if (!built) return unexpected(sdk_err(built.error()));
  // Provenance is added before signing because the signature covers the finished event, and the
  // link printed below uses the signed event's id.
  auto ev = SORN_TRY(with_git_provenance(std::move(*built)));
  auto signed_ev = SORN_TRY(client.sign_event(ev));
  auto reply = SORN_TRY(client.submit_event(signed_ev));
  // A reply that does not accept the event becomes an error here, so nothing is printed for it.
  SORN_TRY(accepted_reply(reply));
  print_create_response(reply, "link", issue_link(signed_ev.id, owner, a.repo_id));
  return {};
}

CliResult<void> cmd_get_issue(const client::SornClient& client, const GetArgs& a) {
  return git::print_event_by_id(client, kIssueKind, a.event);
}

CliResult<void> cmd_list_issues(const client::SornClient& client, const ListArgs& a) {
  return git::print_repo_events(client, kIssueKind, a.repo_owner, a.repo_id, a.author, a.label, a.limit);
}

CliResult<void> cmd_issue_status(const client::SornClient& client, const StatusArgs& a) {
  // The body is read inside the callback, only when run_status calls it; without --content it is
  // the empty string.
  return git::run_status(client, a.status, [&]() -> CliResult<std::string> {
    if (!a.content) return std::string();
    return git::read_text_bounded(*a.content, git::kMaxBodyBytes);
  });
}

}  // namespace sorn::cli::commands::issues
