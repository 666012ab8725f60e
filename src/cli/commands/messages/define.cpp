// The command line of `messages`: eight subcommands, their options, help texts and examples, and the
// conversion of the parse result into MessagesCmd.
#include <initializer_list>
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/messages/messages.h"

namespace sorn::cli::commands::messages {

namespace {

using args::Arg;
using args::Command;
using args::ValueType;

std::string examples(std::initializer_list<const char*> lines) {
  std::string s = "Examples:";
  for (const char* l : lines) {
    s += "\n  ";
    s += l;
  }
  return s;
}

Arg text(const char* id, const char* help) { return Arg::option(id).help(help); }
Arg u32(const char* id, const char* help) { return Arg::option(id).type(ValueType::U32).help(help); }
Arg u64(const char* id, const char* help) { return Arg::option(id).type(ValueType::U64).help(help); }
Arg reply_to() { return text("reply_to", "Event ID to reply to (creates a thread)"); }
Arg limit() { return u32("limit", "Maximum number of results to return"); }
Arg since() { return u64("since", "Unix timestamp; return messages after this time"); }

Command send() {
  return Command("send")
      .about("Send a message to a channel")
      .arg(text("channel", "Channel UUID (from 'sorn channels list')").required())
      .arg(text("content", "Message text — supports @mentions and markdown. Use '-' to read from stdin")
               .required())
      .arg(Arg::option("kind").type(ValueType::U16).help("Nostr event kind (default: channel default)"))
      .arg(reply_to())
      .arg(Arg::flag("broadcast").help("Also publish to the wider Nostr network"))
      .arg(Arg::option("files").long_name("file").repeatable().help(
          "File to upload and attach as an imeta tag (repeatable)"))
      .arg(
          Arg::option("mentions")
              .long_name("mention")
              .repeatable()
              .help("Pubkey to mention (hex or npub; repeatable). Supplying any explicit identity permits "
                    "unresolved or ambiguous @Name text as presentation-only; uniquely resolved member names "
                    "still notify"))
      .after_help(examples({
          "sorn messages send --channel <uuid> --content \"Deploy finished\"",
          "sorn messages send --channel <uuid> --content \"@alice can you review this?\"",
          "git log -1 --format=%B | sorn messages send --channel <uuid> --content -",
      }));
}

Command send_diff() {
  return Command("send-diff")
      .about("Send a code diff / patch to a channel")
      .arg(text("channel", "Channel UUID").required())
      .arg(text("diff", "Diff/patch content (use '-' to read from stdin)").required())
      .arg(text("repo", "Repository URL (e.g. https://git.example.com/org/repo)").required())
      .arg(text("commit", "Commit SHA").required())
      .arg(text("file", "Single file path within the repository"))
      .arg(text("parent_commit", "Parent commit SHA for three-way diff context"))
      .arg(text("source_branch", "Source branch name"))
      .arg(text("target_branch", "Target branch name"))
      .arg(u32("pr", "Pull request number"))
      .arg(text("lang", "Language hint (auto-detected from file extension if omitted)"))
      .arg(text("description", "Human-readable description of the change"))
      .arg(reply_to());
}

Command edit() {
  return Command("edit")
      .about("Edit a previously sent message")
      .arg(text("event", "Event ID of the message to edit (64-char hex)").required())
      .arg(text("content", "New message content").required());
}

Command del() {
  return Command("delete")
      .about("Delete a message by event ID")
      .arg(text("event", "Event ID to delete (64-char hex)").required())
      .arg(Arg::option("action_id")
               .type(ValueType::Uuid)
               .help("Moderation audit action UUID for the public tombstone"))
      .arg(text("reason_code", "Machine-readable public reason code for the tombstone"))
      .arg(text("public_reason", "Human-readable public reason for the tombstone"));
}

Command get() {
  return Command("get")
      .about("Retrieve messages from a channel")
      .arg(text("channel", "Channel UUID").required())
      .arg(limit())
      .arg(u64("before", "Unix timestamp; return messages before this time"))
      .arg(since())
      .arg(text("kinds", "Comma-separated event kinds to filter (e.g. 1,1984)"))
      .after_help(examples({
          "sorn messages get --channel <uuid>",
          "sorn messages get --channel <uuid> --limit 50 --kinds 1,1984",
      }));
}

Command thread() {
  return Command("thread")
      .about("Get the containing thread for a message or Sorn message link")
      .arg(text("channel", "Channel UUID; required unless --link is supplied")
               .required_unless_present({"link"})
               .conflicts_with({"link"}))
      .arg(text("event", "Message event ID (64-char hex); required unless --link is supplied")
               .required_unless_present({"link"})
               .conflicts_with({"link"}))
      .arg(text("link", "Canonical sorn://message deep link; uses the configured relay and identity")
               .conflicts_with({"channel", "event"}))
      .arg(limit())
      .arg(u32("depth_limit", "Maximum reply nesting depth to include"))
      .after_help(examples({
          "sorn messages thread --channel <uuid> --event <event-id>",
          "sorn messages thread --link \"sorn://message?channel=<uuid>&id=<event-id>&thread=<root-id>\"",
      }));
}

Command search() {
  return Command("search")
      .about("Full-text search across messages")
      .arg(text("query", "Search query string (optional when --author is given)"))
      .arg(text("author", "Filter by author: 64-char hex pubkey, npub, or display name"))
      .arg(since())
      .arg(limit())
      .after_help(examples({
          "sorn messages search --query \"deploy failed\"",
          "sorn messages search --author npub1... --since 1700000000",
          "sorn messages search --author \"Alice\" --query standup --limit 20",
      }));
}

Command vote() {
  return Command("vote")
      .about("Upvote or downvote a forum post")
      .arg(text("event", "Event ID of the post to vote on (64-char hex)").required())
      .arg(text("direction", "Vote direction: up or down").required());
}

CliError missing(std::string_view field) {
  return CliError::usage("the following required argument was not provided: " + std::string(field));
}

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(missing(id));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(send());
  cmd.subcommand(send_diff());
  cmd.subcommand(edit());
  cmd.subcommand(del());
  cmd.subcommand(get());
  cmd.subcommand(thread());
  cmd.subcommand(search());
  cmd.subcommand(vote());
}

CliResult<MessagesCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();

  if (name == "send") {
    SendMessageParams p;
    p.channel = SORN_TRY(required(m, "channel"));
    p.content = SORN_TRY(required(m, "content"));
    p.kind = m.get_u16("kind");
    p.reply_to = m.get("reply_to");
    p.broadcast = m.flag("broadcast");
    p.files = m.values("files");
    p.mentions = m.values("mentions");
    return MessagesCmd(std::move(p));
  }
  if (name == "send-diff") {
    SendDiffParams p;
    p.channel = SORN_TRY(required(m, "channel"));
    p.diff = SORN_TRY(required(m, "diff"));
    p.repo = SORN_TRY(required(m, "repo"));
    p.commit = SORN_TRY(required(m, "commit"));
    p.file = m.get("file");
    p.parent_commit = m.get("parent_commit");
    p.source_branch = m.get("source_branch");
    p.target_branch = m.get("target_branch");
    p.pr = m.get_u32("pr");
    p.lang = m.get("lang");
    p.description = m.get("description");
    p.reply_to = m.get("reply_to");
    return MessagesCmd(std::move(p));
  }
  if (name == "edit") {
    EditArgs a;
    a.event = SORN_TRY(required(m, "event"));
    a.content = SORN_TRY(required(m, "content"));
    return MessagesCmd(std::move(a));
  }
  if (name == "delete") {
    DeleteArgs a;
    a.event = SORN_TRY(required(m, "event"));
    if (const auto* id = m.value("action_id")) {
      auto u = Uuid::parse(*id);
      if (!u) return unexpected(CliError::usage("invalid UUID: " + u.error()));
      a.action_id = *u;
    }
    a.reason_code = m.get("reason_code");
    a.public_reason = m.get("public_reason");
    return MessagesCmd(std::move(a));
  }
  if (name == "get") {
    GetArgs a;
    a.channel = SORN_TRY(required(m, "channel"));
    a.limit = m.get_u32("limit");
    a.before = m.get_u64("before");
    a.since = m.get_u64("since");
    a.kinds = m.get("kinds");
    return MessagesCmd(std::move(a));
  }
  if (name == "thread") {
    ThreadArgs a;
    a.channel = m.get("channel");
    a.event = m.get("event");
    a.link = m.get("link");
    a.limit = m.get_u32("limit");
    a.depth_limit = m.get_u32("depth_limit");
    return MessagesCmd(std::move(a));
  }
  if (name == "search") {
    SearchArgs a;
    a.query = m.get("query");
    a.author = m.get("author");
    a.since = m.get_u64("since");
    a.limit = m.get_u32("limit");
    return MessagesCmd(std::move(a));
  }
  if (name == "vote") {
    VoteArgs a;
    a.event = SORN_TRY(required(m, "event"));
    a.direction = SORN_TRY(required(m, "direction"));
    return MessagesCmd(std::move(a));
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::messages
