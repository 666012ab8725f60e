/*
 * Shared helpers of the git command families: the status word parser, size-bounded reading of
 * text, files and bodies, recipients in lower-case hex, relay filters for one event or one
 * repository's events, and the status procedure. The status path is build_status_event, which
 * checks the root and the word, reads the content, checks the repository pair, gathers recipients
 * and calls sdk::build_git_status, then publish_and_print, which adds provenance, signs, submits
 * and prints. SORN_TRY returns at the first failing step, so every later step, reading input
 * included, is skipped.
 */
#include "cli/commands/git_shared.h"

#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/provenance.h"
#include "cli/commands/query_reply.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/git_common.h"

namespace sorn::cli::commands::git {

// Case-sensitive; "merged" and "resolved" give the same kind, so the event built does not record
// which word was typed.
CliResult<sdk::GitStatusKind> parse_status(std::string_view word) {
  if (word == "open") return sdk::GitStatusKind::Open;
  if (word == "merged" || word == "resolved") return sdk::GitStatusKind::Merged;
  if (word == "closed") return sdk::GitStatusKind::Closed;
  if (word == "draft") return sdk::GitStatusKind::Draft;
  return unexpected(CliError::usage("invalid status '" + std::string(word) +
                                    "' — expected one of: open, merged, resolved, closed, draft"));
}

namespace {

// When the bounded reader flagged its input as over, the text is discarded and the error gives
// both numbers: limit 3 with "abcd" reports "maximum size of 3 bytes (got 4)".
CliResult<std::string> within(BoundedInput in, std::size_t limit) {
  if (in.over) return unexpected(sdk_err(sdk::SdkError::content_too_large(limit, in.size)));
  return std::move(in.text);
}

}  // namespace

// The two readers differ only in their source; both go through within, so the over-limit error
// reads the same.
CliResult<std::string> read_text_bounded(std::string_view value, std::size_t limit) {
  return within(SORN_TRY(read_or_stdin_bounded(value, limit)), limit);
}

CliResult<std::string> read_file_bounded(std::string_view path, std::size_t limit) {
  return within(SORN_TRY(read_file_or_stdin_bounded(path, limit)), limit);
}

CliResult<std::string> read_optional_body(const std::optional<std::string>& body,
                                          const std::optional<std::string>& body_file) {
  // The pair is refused before either source is read, so standard input is left unread when both
  // are given.
  if (body && body_file) return unexpected(CliError::usage("--body and --body-file are mutually exclusive"));
  if (body) return read_text_bounded(*body, kMaxBodyBytes);
  if (body_file) return read_file_bounded(*body_file, kMaxBodyBytes);
  return std::string();
}

// Each key is canonicalised before the duplicate check, so upper- and lower-case forms count as
// one, and keys added earlier in the same call are seen too. A bad key returns at once, leaving
// the keys before it already appended.
CliResult<void> add_recipients(std::vector<std::string>& list, const std::vector<std::string>& more) {
  for (const auto& k : more) {
    auto key = SORN_TRY(canonical_hex64(k));
    bool seen = false;
    for (const auto& have : list) seen = seen || have == key;
    if (!seen) list.push_back(std::move(key));
  }
  return {};
}

// The owner is lower-cased before forming the coordinate, so the "#a" value is the same however it
// was typed: owner 64 'A' and id "sorn" give "30617:" then 64 'a' then ":sorn". The coordinate
// prefix stays fixed whatever kind is asked for.
CliResult<json::Value> repo_events_filter(std::uint16_t kind, std::string_view owner,
                                          std::string_view repo_id) {
  const auto lower = SORN_TRY(canonical_hex64(owner));
  SORN_TRY(validate_repo_id(repo_id));
  return json::Value::object()
      .set("kinds", json::Value(json::Array{json::Value(kind)}))
      .set("#a", json::Value(json::Array{json::Value("30617:" + lower + ":" + std::string(repo_id))}));
}

// The id is lower-cased and the reply is printed as sent, with no parsing of its events here.
CliResult<void> print_event_by_id(const client::SornClient& client, std::uint16_t kind, std::string_view id) {
  const auto lower = SORN_TRY(canonical_hex64(id));
  auto filter = json::Value::object()
                    .set("ids", json::Value(json::Array{json::Value(lower)}))
                    .set("kinds", json::Value(json::Array{json::Value(kind)}));
  return print_reply_as_sent(SORN_TRY(client.query_multi({filter})));
}

CliResult<void> print_repo_events(const client::SornClient& client, std::uint16_t kind,
                                  std::string_view owner, std::string_view repo_id,
                                  const std::optional<std::string>& author,
                                  const std::optional<std::string>& label,
                                  std::optional<std::uint32_t> limit) {
  // Author, label and limit are added only when given; the author is checked and lower-cased like
  // the owner, the label goes in unchanged.
  auto filter = SORN_TRY(repo_events_filter(kind, owner, repo_id));
  if (author)
    filter.set("authors", json::Value(json::Array{json::Value(SORN_TRY(canonical_hex64(*author)))}));
  if (label) filter.set("#t", json::Value(json::Array{json::Value(*label)}));
  if (limit) filter.set("limit", json::Value(*limit));
  return print_reply_as_sent(SORN_TRY(client.query_multi({filter})));
}

CliResult<sdk::UnsignedEvent> build_status_event(
    const StatusOptions& o, const std::function<CliResult<std::string>()>& read_content) {
  sdk::GitStatusMeta meta;
  // Root and status word are checked before read_content, so bad options never consume standard
  // input.
  meta.root_event = SORN_TRY(canonical_hex64(o.root));
  const auto status = SORN_TRY(parse_status(o.status));
  const std::string content = SORN_TRY(read_content());
  // The pair check follows the content read, so content has already been read when only one of the
  // two is given.
  if (o.repo_owner.has_value() != o.repo_id.has_value()) {
    return unexpected(CliError::usage("--repo-owner and --repo-id must be given together"));
  }
  if (o.repo_owner) {
    const auto owner = SORN_TRY(canonical_hex64(*o.repo_owner));
    SORN_TRY(validate_repo_id(*o.repo_id));
    meta.repo = sdk::GitRepoCoord{owner, *o.repo_id};
    // The owner is added before --to, so add_recipients drops any --to key equal to it and the
    // owner's p tag comes first.
    meta.recipients.push_back(owner);
  }
  SORN_TRY(add_recipients(meta.recipients, o.to));
  meta.euc = o.euc;
  meta.accepted_revision_root = o.revision;
  // Each --q value is passed to GitAppliedPatchRef::parse, which returns no error to check here.
  for (const auto& q : o.q) meta.applied_patches.push_back(sdk::GitAppliedPatchRef::parse(q));
  meta.merge_commit = o.merge_commit;
  meta.applied_as_commits = o.applied_as_commit;
  auto ev = sdk::build_git_status(status, content, meta);
  if (!ev) return unexpected(sdk_err(ev.error()));
  return std::move(*ev);
}

CliResult<void> publish_and_print(const client::SornClient& client, sdk::UnsignedEvent ev) {
  // The provenance tag is added before sign_and_submit, so it is part of the signed event.
  auto tagged = SORN_TRY(with_git_provenance(std::move(ev)));
  print_reply_as_received(SORN_TRY(sign_and_submit(client, tagged)));
  return {};
}

CliResult<void> run_status(const client::SornClient& client, const StatusOptions& o,
                           const std::function<CliResult<std::string>()>& read_content) {
  return publish_and_print(client, SORN_TRY(build_status_event(o, read_content)));
}

}  // namespace sorn::cli::commands::git
