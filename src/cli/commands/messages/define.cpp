// The command line of `messages`: each action declared once, with its help, its options bound to its
// record and its handler.
#include <string>

#include "cli/actions.h"
#include "cli/commands/messages/internal.h"

namespace sorn::cli::commands::messages {

namespace {

using args::Arg;

// Builds an option from an id and a help text. thread refers to options by these same ids in
// required_unless_present and conflicts_with, as with "link", "channel" and "event".
Arg text(const char* id, const char* help) { return Arg::option(id).help(help); }
// reply_to, limit and since are each shared by several actions: reply_to by send and send-diff,
// limit by get, thread and search, and since by get and search. Each help text is written once and
// reads the same wherever it appears.
Arg reply_to() { return text("reply_to", "Event ID to reply to (creates a thread)"); }
Arg limit() { return text("limit", "Maximum number of results to return"); }
// since states a Unix timestamp in its help; get pairs it with a before option that is built
// inline.
Arg since() { return text("since", "Unix timestamp; return messages after this time"); }

}  // namespace

// Returns one shared table of the messages actions. It is a function-local static, so it is built
// on the first call, thread-safely under C++11 rules, and the returned reference stays valid for
// the rest of the program.
const Family<MessagesCmd>& family() {
  // Each action ties a name to an argument record and a handler. Each opt binds a member pointer
  // of that record to an Arg, so the parsed option fills that field. required marks an option as
  // mandatory, and after_help adds example lines below the help. files and mentions are built with
  // Arg::option and given the singular long names "file" and "mention", while the others come from
  // text.
  static const Family<MessagesCmd> f{
      action<SendMessageParams>("send", cmd_send_message)
          .about("Send a message to a channel")
          .opt(&SendMessageParams::channel,
               text("channel", "Channel UUID (from 'sorn channels list')").required())
          .opt(&SendMessageParams::content,
               text("content", "Message text — supports @mentions and markdown. Use '-' to read from stdin")
                   .required())
          .opt(&SendMessageParams::kind, text("kind", "Nostr event kind (default: channel default)"))
          .opt(&SendMessageParams::reply_to, reply_to())
          .opt(&SendMessageParams::broadcast,
               Arg::flag("broadcast").help("Also publish to the wider Nostr network"))
          .opt(&SendMessageParams::files, Arg::option("files").long_name("file").help(
                                              "File to upload and attach as an imeta tag (repeatable)"))
          .opt(&SendMessageParams::mentions,
               Arg::option("mentions")
                   .long_name("mention")
                   .help(
                       "Pubkey to mention (hex or npub; repeatable). Supplying any explicit identity permits "
                       "unresolved or ambiguous @Name text as presentation-only; uniquely resolved member "
                       "names "
                       "still notify"))
          .after_help(examples({
              "sorn messages send --channel <uuid> --content \"Deploy finished\"",
              "sorn messages send --channel <uuid> --content \"@alice can you review this?\"",
              "git log -1 --format=%B | sorn messages send --channel <uuid> --content -",
          })),
      action<SendDiffParams>("send-diff", cmd_send_diff_message)
          .about("Send a code diff / patch to a channel")
          .opt(&SendDiffParams::channel, text("channel", "Channel UUID").required())
          .opt(&SendDiffParams::diff,
               text("diff", "Diff/patch content (use '-' to read from stdin)").required())
          .opt(&SendDiffParams::repo,
               text("repo", "Repository URL (e.g. https://git.example.com/org/repo)").required())
          .opt(&SendDiffParams::commit, text("commit", "Commit SHA").required())
          .opt(&SendDiffParams::file, text("file", "Single file path within the repository"))
          .opt(&SendDiffParams::parent_commit,
               text("parent_commit", "Parent commit SHA for three-way diff context"))
          .opt(&SendDiffParams::source_branch, text("source_branch", "Source branch name"))
          .opt(&SendDiffParams::target_branch, text("target_branch", "Target branch name"))
          .opt(&SendDiffParams::pr, text("pr", "Pull request number"))
          .opt(&SendDiffParams::lang,
               text("lang", "Language hint (auto-detected from file extension if omitted)"))
          .opt(&SendDiffParams::description, text("description", "Human-readable description of the change"))
          .opt(&SendDiffParams::reply_to, reply_to()),
      action<EditArgs>("edit", cmd_edit_message)
          .about("Edit a previously sent message")
          .opt(&EditArgs::event, text("event", "Event ID of the message to edit (64-char hex)").required())
          .opt(&EditArgs::content, text("content", "New message content").required()),
      action<DeleteArgs>("delete", cmd_delete_message)
          .about("Delete a message by event ID")
          .opt(&DeleteArgs::event, text("event", "Event ID to delete (64-char hex)").required())
          .opt(&DeleteArgs::action_id,
               text("action_id", "Moderation audit action UUID for the public tombstone"))
          .opt(&DeleteArgs::reason_code,
               text("reason_code", "Machine-readable public reason code for the tombstone"))
          .opt(&DeleteArgs::public_reason,
               text("public_reason", "Human-readable public reason for the tombstone")),
      action<GetArgs>("get", cmd_get_messages)
          .about("Retrieve messages from a channel")
          .opt(&GetArgs::channel, text("channel", "Channel UUID").required())
          .opt(&GetArgs::limit, limit())
          .opt(&GetArgs::before, text("before", "Unix timestamp; return messages before this time"))
          .opt(&GetArgs::since, since())
          .opt(&GetArgs::kinds, text("kinds", "Comma-separated event kinds to filter (e.g. 1,1984)"))
          .after_help(examples({
              "sorn messages get --channel <uuid>",
              "sorn messages get --channel <uuid> --limit 50 --kinds 1,1984",
          })),
      action<ThreadArgs>("thread", cmd_get_thread)
          .about("Get the containing thread for a message or Sorn message link")
          .opt(&ThreadArgs::channel, text("channel", "Channel UUID; required unless --link is supplied")
                                         .required_unless_present({"link"})
                                         .conflicts_with({"link"}))
          .opt(&ThreadArgs::event,
               text("event", "Message event ID (64-char hex); required unless --link is supplied")
                   .required_unless_present({"link"})
                   .conflicts_with({"link"}))
          .opt(&ThreadArgs::link,
               text("link", "Canonical sorn://message deep link; uses the configured relay and identity")
                   .conflicts_with({"channel", "event"}))
          .opt(&ThreadArgs::limit, limit())
          .opt(&ThreadArgs::depth_limit, text("depth_limit", "Maximum reply nesting depth to include"))
          .after_help(examples({
              "sorn messages thread --channel <uuid> --event <event-id>",
              "sorn messages thread --link \"sorn://message?channel=<uuid>&id=<event-id>&thread=<root-id>\"",
          })),
      action<SearchArgs>("search", cmd_search)
          .about("Full-text search across messages")
          .opt(&SearchArgs::query, text("query", "Search query string (optional when --author is given)"))
          .opt(&SearchArgs::author,
               text("author", "Filter by author: 64-char hex pubkey, npub, or display name"))
          .opt(&SearchArgs::since, since())
          .opt(&SearchArgs::limit, limit())
          .after_help(examples({
              "sorn messages search --query \"deploy failed\"",
              "sorn messages search --author npub1... --since 1700000000",
              "sorn messages search --author \"Alice\" --query standup --limit 20",
          })),
      action<VoteArgs>("vote", cmd_vote_on_post)
          .about("Upvote or downvote a forum post")
          .opt(&VoteArgs::event, text("event", "Event ID of the post to vote on (64-char hex)").required())
          .opt(&VoteArgs::direction, text("direction", "Vote direction: up or down").required()),
  };
  // In thread, channel and event are each required unless link is present and each conflicts with
  // it, and link conflicts with both. So a call gives either link alone or channel and event
  // together.
  return f;
}

}  // namespace sorn::cli::commands::messages
