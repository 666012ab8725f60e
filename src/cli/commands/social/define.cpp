// The command line of `social`: subcommands, options and help texts, and the conversion of the parse
// result into SocialCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/social/social.h"

namespace sorn::cli::commands::social {

namespace {

using args::Arg;
using args::Command;

const char* kListKindHelp = "Supported kind: 10000, 10001, 10002, 10003, 30000, or 30003";

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("publish")
          .about("Publish a text note (NIP-01 kind:1)")
          .arg(Arg::option("content").help("Text content of the note").required().allow_hyphen_values())
          .arg(Arg::option("reply_to").help("64-char hex event ID to reply to")));
  cmd.subcommand(Command("set-contacts")
                     .about("Set your contact list (NIP-02 kind:3)")
                     .arg(Arg::option("contacts")
                              .help("JSON array of contacts: "
                                    "[{\"pubkey\":\"hex\",\"relay_url\":\"...\",\"petname\":\"...\"}]")
                              .required()));
  cmd.subcommand(Command("event")
                     .about("Get a single event by ID")
                     .arg(Arg::option("event").help("64-char hex event ID").required()));
  cmd.subcommand(
      Command("notes")
          .about("Get recent notes published by a user")
          .arg(Arg::option("pubkey").help("64-char hex pubkey of the author").required())
          .arg(Arg::option("limit")
                   .type(args::ValueType::U32)
                   .help("Maximum number of notes to return (default 50, max 100)"))
          .arg(Arg::option("before")
                   .type(args::ValueType::I64)
                   .allow_hyphen_values()
                   .help("Unix timestamp cursor — return notes created before this time"))
          .arg(
              Arg::option("before_id")
                  .help("Event ID cursor — return notes created before this event (composite pagination with "
                        "--before)")));
  cmd.subcommand(Command("contacts")
                     .about("Get a user's contact list")
                     .arg(Arg::option("pubkey").help("64-char hex pubkey").required()));
  cmd.subcommand(
      Command("set-list")
          .about("Publish a NIP-51/NIP-65 social list or set")
          .arg(Arg::option("kind").type(args::ValueType::U16).help(kListKindHelp).required())
          .arg(Arg::option("tags")
                   .help("JSON array of Nostr tags, e.g. [[\"p\",\"<hex>\"],[\"d\",\"friends\"]]")
                   .required())
          .arg(Arg::option("content").help("Event content").default_value("").allow_hyphen_values()));
  cmd.subcommand(Command("list")
                     .about("Get NIP-51/NIP-65 social lists or sets by author and kind")
                     .arg(Arg::option("pubkey").help("64-char hex pubkey of the author").required())
                     .arg(Arg::option("kind").type(args::ValueType::U32).help(kListKindHelp).required())
                     .arg(Arg::option("d_tag").help("Optional d-tag for parameterized replaceable sets")));
}

CliResult<SocialCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "publish") {
    PublishArgs a;
    a.content = SORN_TRY(required(m, "content"));
    a.reply_to = m.get("reply_to");
    return SocialCmd(std::move(a));
  }
  if (name == "set-contacts") return SocialCmd(SetContactsArgs{SORN_TRY(required(m, "contacts"))});
  if (name == "event") return SocialCmd(EventArgs{SORN_TRY(required(m, "event"))});
  if (name == "notes") {
    NotesArgs a;
    a.pubkey = SORN_TRY(required(m, "pubkey"));
    a.limit = m.get_u32("limit");
    a.before = m.get_i64("before");
    a.before_id = m.get("before_id");
    return SocialCmd(std::move(a));
  }
  if (name == "contacts") return SocialCmd(ContactsArgs{SORN_TRY(required(m, "pubkey"))});
  if (name == "set-list") {
    SetListArgs a;
    const auto kind = m.get_u16("kind");
    if (!kind) return unexpected(CliError::usage("the following required argument was not provided: kind"));
    a.kind = *kind;
    a.tags = SORN_TRY(required(m, "tags"));
    a.content = m.get("content").value_or("");
    return SocialCmd(std::move(a));
  }
  if (name == "list") {
    ListArgs a;
    a.pubkey = SORN_TRY(required(m, "pubkey"));
    const auto kind = m.get_u32("kind");
    if (!kind) return unexpected(CliError::usage("the following required argument was not provided: kind"));
    a.kind = *kind;
    a.d_tag = m.get("d_tag");
    return SocialCmd(std::move(a));
  }
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::social
