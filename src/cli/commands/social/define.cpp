// The command line of `social` and the conversion of the parse result into SocialCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/social/social.h"

namespace sorn::cli::commands::social {

namespace {

using args::Arg;
using args::Command;

constexpr const char* kListKinds = "Supported kind: 10000, 10001, 10002, 10003, 30000, or 30003";

std::string value_of(const args::Matches& m, std::string_view id) { return m.get(id).value_or(""); }

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(Command("publish")
                     .about("Publish a text note (NIP-01 kind:1)")
                     .arg(Arg::option("content").help("Text content of the note").required())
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
                   .help("Unix timestamp cursor \xE2\x80\x94 return notes created before this time"))
          .arg(Arg::option("before_id")
                   .help("Event ID cursor \xE2\x80\x94 return notes created before this event (composite "
                         "pagination with --before)")));
  cmd.subcommand(Command("contacts")
                     .about("Get a user's contact list")
                     .arg(Arg::option("pubkey").help("64-char hex pubkey").required()));
  cmd.subcommand(Command("set-list")
                     .about("Publish a NIP-51/NIP-65 social list or set")
                     .arg(Arg::option("kind").type(args::ValueType::U16).help(kListKinds).required())
                     .arg(Arg::option("tags")
                              .help("JSON array of Nostr tags, e.g. [[\"p\",\"<hex>\"],[\"d\",\"friends\"]]")
                              .required())
                     .arg(Arg::option("content").default_value("").help("Event content")));
  cmd.subcommand(Command("list")
                     .about("Get NIP-51/NIP-65 social lists or sets by author and kind")
                     .arg(Arg::option("pubkey").help("64-char hex pubkey of the author").required())
                     .arg(Arg::option("kind").type(args::ValueType::U32).help(kListKinds).required())
                     .arg(Arg::option("d_tag").help("Optional d-tag for parameterized replaceable sets")));
}

CliResult<SocialCmd> from_matches(const args::Matches& top) {
  const args::Matches* m = top.subcommand();
  const std::string& name = top.subcommand_name();
  if (!m || name.empty())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  if (name == "publish") return SocialCmd{PublishNoteArgs{value_of(*m, "content"), m->get("reply_to")}};
  if (name == "set-contacts") return SocialCmd{SetContactListArgs{value_of(*m, "contacts")}};
  if (name == "event") return SocialCmd{GetEventArgs{value_of(*m, "event")}};
  if (name == "notes") {
    return SocialCmd{GetUserNotesArgs{value_of(*m, "pubkey"), m->get_u32("limit"), m->get_i64("before"),
                                      m->get("before_id")}};
  }
  if (name == "contacts") return SocialCmd{GetContactListArgs{value_of(*m, "pubkey")}};
  if (name == "set-list") {
    return SocialCmd{
        SetListArgs{m->get_u16("kind").value_or(0), value_of(*m, "tags"), value_of(*m, "content")}};
  }
  if (name == "list")
    return SocialCmd{GetListArgs{value_of(*m, "pubkey"), m->get_u32("kind").value_or(0), m->get("d_tag")}};
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::social
