// The command line of `social`: each action declared once, with its help, its options bound to its record
// and its handler.
#include "cli/actions.h"
#include "cli/commands/social/internal.h"

namespace sorn::cli::commands::social {

namespace {

using args::Arg;

// Shared by set-list and list. It names the same kinds that validate_social_list_kind accepts.
const char* kListKindHelp = "Supported kind: 10000, 10001, 10002, 10003, 30000, or 30003";

}  // namespace

// Built once, on first call, as a function-local static. Each action ties a subcommand name to its
// argument record, its handler and its options. Options marked with_default are not required and
// take the record's default.
const Family<SocialCmd>& family() {
  static const Family<SocialCmd> f{
      action<PublishArgs>("publish", cmd_publish_note)
          .about("Publish a text note (NIP-01 kind:1)")
          .opt(&PublishArgs::content,
               Arg::option("content").help("Text content of the note").required().allow_hyphen_values())
          .opt(&PublishArgs::reply_to, Arg::option("reply_to").help("64-char hex event ID to reply to")),
      action<SetContactsArgs>("set-contacts", cmd_set_contact_list)
          .about("Set your contact list (NIP-02 kind:3)")
          .opt(&SetContactsArgs::contacts,
               Arg::option("contacts")
                   .help("JSON array of contacts: "
                         "[{\"pubkey\":\"hex\",\"relay_url\":\"...\",\"petname\":\"...\"}]")
                   .required()),
      action<EventArgs>("event", cmd_get_event)
          .about("Get a single event by ID")
          .opt(&EventArgs::event, Arg::option("event").help("64-char hex event ID").required()),
      action<NotesArgs>("notes", cmd_get_user_notes)
          .about("Get recent notes published by a user")
          .opt(&NotesArgs::pubkey, Arg::option("pubkey").help("64-char hex pubkey of the author").required())
          .opt(&NotesArgs::limit,
               Arg::option("limit").help("Maximum number of notes to return (default {default}, max 100)"),
               with_default)
          .opt(&NotesArgs::before, Arg::option("before").allow_hyphen_values().help(
                                       "Unix timestamp cursor — return notes created before this time"))
          .opt(
              &NotesArgs::before_id,
              Arg::option("before_id")
                  .help("Event ID cursor — return notes created before this event (composite pagination with "
                        "--before)")),
      action<ContactsArgs>("contacts", cmd_get_contact_list)
          .about("Get a user's contact list")
          .opt(&ContactsArgs::pubkey, Arg::option("pubkey").help("64-char hex pubkey").required()),
      action<SetListArgs>("set-list", cmd_set_list)
          .about("Publish a NIP-51/NIP-65 social list or set")
          .opt(&SetListArgs::kind, Arg::option("kind").help(kListKindHelp).required())
          .opt(&SetListArgs::tags,
               Arg::option("tags")
                   .help("JSON array of Nostr tags, e.g. [[\"p\",\"<hex>\"],[\"d\",\"friends\"]]")
                   .required())
          .opt(&SetListArgs::content, Arg::option("content").help("Event content").allow_hyphen_values(),
               with_default),
      action<ListArgs>("list", cmd_get_list)
          .about("Get NIP-51/NIP-65 social lists or sets by author and kind")
          .opt(&ListArgs::pubkey, Arg::option("pubkey").help("64-char hex pubkey of the author").required())
          .opt(&ListArgs::kind, Arg::option("kind").help(kListKindHelp).required())
          .opt(&ListArgs::d_tag,
               Arg::option("d_tag").help("Optional d-tag for parameterized replaceable sets")),
  };
  // The reference stays valid for the program's lifetime because f is static.
  return f;
}

}  // namespace sorn::cli::commands::social
