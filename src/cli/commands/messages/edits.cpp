// The write subcommands of `messages` that act on an earlier event or post a diff: edit, delete, vote
// and send-diff. Each checks its arguments, finds the target's channel (or the thread of a reply),
// builds one event, has the client sign and submit it, and prints the relay's reply.
#include <string>
#include <utility>

#include "cli/commands/messages/internal.h"
#include "cli/commands/messages/lookup.h"
#include "cli/commands/messages/reads.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/git_diff.h"
#include "sdk/builders/message.h"
#include "util/utf8.h"

namespace sorn::cli::commands::messages {

namespace {

// Turns an SDK builder result into a CLI result, tagging a failure with the builder's name through
// sdk_err so the message says which builder refused.
CliResult<sdk::UnsignedEvent> built(sdk::SdkResult<sdk::UnsignedEvent> r, std::string_view builder) {
  if (!r) return unexpected(sdk_err(builder, r.error()));
  return std::move(*r);
}

// SORN_TRY returns the signing or submission error before anything is printed, so a line appears
// only after sign_and_submit succeeds; that line is the relay's read reply after
// normalize_write_response.
CliResult<void> submit_and_print(const client::SornClient& client, const sdk::UnsignedEvent& ev) {
  const auto reply = SORN_TRY(sign_and_submit(client, ev));
  print_line(normalize_write_response(reply.read));
  return {};
}

// The usage error names both byte counts, the measured size first and the limit second.
CliError content_too_large(std::uint64_t size) {
  return CliError::usage("content exceeds maximum size (" + std::to_string(size) + " > " +
                         std::to_string(kMaxContentBytes) + " bytes)");
}

}  // namespace

// An edit's content is taken literally: "-" is the one-character text, not standard input.
CliResult<std::string> read_edit_content(std::string_view value) {
  // The limit is in bytes, not characters, and a value of exactly kMaxContentBytes passes.
  if (value.size() > kMaxContentBytes) return unexpected(content_too_large(value.size()));
  return std::string(value);
}

CliResult<TruncatedDiff> read_diff(std::string_view value) {
  auto in = SORN_TRY(read_or_stdin_bounded(value, kDiffMessageLimit));
  // Over the limit only the first limit + 1 bytes were kept: the cut falls within them.
  TruncatedDiff cut = truncate_diff(in.text, kDiffMessageLimit);
  // The UTF-8 check runs only when the input was over the limit, and then on the cut text; input
  // within the limit is returned as truncate_diff gives it.
  if (in.over && !utf8::is_valid(cut.text))
    return unexpected(CliError::other("failed to read stdin: stream did not contain valid UTF-8"));
  return cut;
}

// A branch pair is set only when both ends are given; the language comes from --lang, else is
// inferred from the file name, else stays unset.
sdk::DiffMeta diff_meta(const SendDiffParams& p, bool truncated) {
  sdk::DiffMeta m;
  m.repo_url = p.repo;
  m.commit_sha = p.commit;
  m.file = p.file;
  m.parent_commit = p.parent_commit;
  if (p.source_branch && p.target_branch) m.branch = std::make_pair(*p.source_branch, *p.target_branch);
  m.pr_number = p.pr;
  if (p.lang) {
    m.language = p.lang;
  } else if (p.file) {
    m.language = infer_language(*p.file);
  }
  m.description = p.description;
  m.truncated = truncated;
  // Alt text: no file gives "Diff", file a.cpp gives "Diff: a.cpp", and a description is appended
  // after a separator. A description without a file never reaches the alt text.
  if (!p.file) {
    m.alt = "Diff";
  } else if (!p.description) {
    m.alt = "Diff: " + *p.file;
  } else {
    m.alt = "Diff: " + *p.file + " \xE2\x80\x94 " + *p.description;
  }
  return m;
}

CliResult<void> cmd_edit_message(const client::SornClient& client, const EditArgs& a) {
  // Arguments are checked before any network call; the target event is then fetched so the edit
  // goes to the channel of the event it changes.
  SORN_TRY(validate_hex64(a.event));
  const std::string content = SORN_TRY(read_edit_content(a.content));
  const Uuid channel = SORN_TRY(resolve_channel_id(client, a.event));
  const auto target = SORN_TRY(parse_event_id(a.event));
  return submit_and_print(client, SORN_TRY(built(sdk::build_edit(channel, target, content), "build_edit")));
}

CliResult<void> cmd_delete_message(const client::SornClient& client, const DeleteArgs& a) {
  SORN_TRY(validate_hex64(a.event));
  // As with edit, the channel is read from the target event rather than taken from the command
  // line.
  const Uuid channel = SORN_TRY(resolve_channel_id(client, a.event));
  const auto target = SORN_TRY(parse_event_id(a.event));
  sdk::DeletionOptions options{a.action_id, a.reason_code, a.public_reason};
  return submit_and_print(client,
                          SORN_TRY(built(sdk::build_delete_message_with_options(channel, target, options),
                                         "build_delete_message")));
}

CliResult<void> cmd_vote_on_post(const client::SornClient& client, const VoteArgs& a) {
  SORN_TRY(validate_hex64(a.event));
  // The direction is matched exactly and case-sensitively, and rejected before the event is
  // fetched: "Up" is a usage error.
  if (a.direction != "up" && a.direction != "down")
    return unexpected(CliError::usage("--direction must be 'up' or 'down' (got: " + a.direction + ")"));
  const Uuid channel = SORN_TRY(resolve_channel_id(client, a.event));
  const auto target = SORN_TRY(parse_event_id(a.event));
  const auto direction = a.direction == "down" ? sdk::VoteDirection::Down : sdk::VoteDirection::Up;
  return submit_and_print(client, SORN_TRY(built(sdk::build_vote(channel, target, direction), "build_vote")));
}

CliResult<void> cmd_send_diff_message(const client::SornClient& client, const SendDiffParams& p) {
  // Both flag checks run before read_diff, which may consume standard input, and before any query.
  // The channel comes from --channel; only a reply looks up its parent to build the thread
  // reference.
  if (p.reply_to) SORN_TRY(validate_hex64(*p.reply_to));
  if (p.source_branch.has_value() != p.target_branch.has_value())
    return unexpected(
        CliError::usage("--source-branch and --target-branch must both be provided or both omitted"));
  const Uuid channel = SORN_TRY(parse_uuid(p.channel));
  const auto diff = SORN_TRY(read_diff(p.diff));
  // The truncation flag from read_diff travels into the metadata, so the event records that the
  // diff was cut.
  const sdk::DiffMeta meta = diff_meta(p, diff.truncated);
  std::optional<sdk::ThreadRef> thread;
  if (p.reply_to) thread = SORN_TRY(resolve_thread_ref(client, *p.reply_to));
  return submit_and_print(client, SORN_TRY(built(sdk::build_diff_message(channel, diff.text, meta, thread),
                                                 "build_diff_message")));
}

}  // namespace sorn::cli::commands::messages
