// The command line of `users`: each action declared once, with its help, its options bound to its record
// and its handler.
#include <string>

#include "cli/actions.h"
#include "cli/commands/users/internal.h"

namespace sorn::cli::commands::users {

namespace {

using args::Arg;

// One word table serves both ways: to_string prints from it, and set-presence's --status parses
// with it. A status printed is therefore always a word the command line accepts.
constexpr Word<PresenceStatus> kPresence[] = {
    {"online", PresenceStatus::Online}, {"away", PresenceStatus::Away}, {"offline", PresenceStatus::Offline}};

}  // namespace

// The printed name of a status is found by looking it up in kPresence, the same table the --status
// option reads.
const char* to_string(PresenceStatus s) { return word_of(kPresence, s); }

// The family is built once, on first call, as a function-local static; later calls return the same
// object. Each action ties a subcommand name to its argument record and its handler. Each option
// is bound to a field through a member pointer, so parsing fills that record directly. The rules
// between options live here, not in the handlers: --owner needs --name, --text is required unless
// --clear is given, and --pubkeys is required for presence. Note that get takes a repeated
// --pubkey, while presence takes one comma-separated --pubkeys value.
const Family<UsersCmd>& family() {
  static const Family<UsersCmd> f{
      action<GetArgs>("get", cmd_get_users)
          .about("Look up user profiles by pubkey or name")
          .opt(&GetArgs::pubkeys, Arg::option("pubkey").value_name("PUBKEYS").help(
                                      "User pubkey(s) to look up (64-char hex). Omit for your own profile"))
          .opt(&GetArgs::name,
               Arg::option("name").help("Search by display name (case-insensitive substring match)"))
          .opt(&GetArgs::owner, Arg::option("owner").requires_args({"name"}).help(
                                    "Scope an exact-name agent lookup to its owner (`me`, hex, or npub)"))
          .after_help(examples({"sorn users get", "sorn users get --pubkey <hex> --pubkey <hex>",
                                "sorn users get --name alice", "sorn users get --name scout --owner me"})),
      action<SetProfileArgs>("set-profile", cmd_set_profile)
          .about("Update the current identity's profile")
          .opt(&SetProfileArgs::name, Arg::option("name").help("Display name"))
          .opt(&SetProfileArgs::avatar, Arg::option("avatar").help("Avatar URL"))
          .opt(&SetProfileArgs::about, Arg::option("about").help("Bio / about text"))
          .opt(&SetProfileArgs::nip05,
               Arg::option("nip05").help("NIP-05 identifier (e.g. alice@example.com)"))
          .after_help(examples({"sorn users set-profile --name Alice --about \"Builds things\""})),
      action<PresenceArgs>("presence", cmd_get_presence)
          .about("Get presence status for users")
          .opt(&PresenceArgs::pubkeys,
               Arg::option("pubkeys").required().help("Comma-separated pubkeys (64-char hex)"))
          .after_help(examples({"sorn users presence --pubkeys <hex>,<hex>"})),
      action<SetPresenceArgs>("set-presence", cmd_set_presence)
          .about("Set your presence status (online/away/offline)")
          .opt(&SetPresenceArgs::status, Arg::option("status").required().help("Presence status"), kPresence)
          .after_help(examples({"sorn users set-presence --status away"})),
      action<SetStatusArgs>("set-status", cmd_set_status)
          .about("Set your user status (NIP-38 kind:30315 — the \"status\" line on your profile)")
          .opt(&SetStatusArgs::text, Arg::option("text").required_unless_present({"clear"}).help(
                                         "Status text (required unless --clear)"))
          .opt(&SetStatusArgs::emoji,
               Arg::option("emoji").help("Optional emoji shown before the status text"))
          .opt(&SetStatusArgs::clear, Arg::flag("clear").help("Remove your status entirely"))
          .after_help(examples({"sorn users set-status --text \"In a meeting\" --emoji \":calendar:\"",
                                "sorn users set-status --clear"})),
  };
  // The reference stays valid for the rest of the program, since it names the static.
  return f;
}

}  // namespace sorn::cli::commands::users
