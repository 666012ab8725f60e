// The command line of `agents`: each action declared once, with its help, its options bound to its record
// and its handler.
#include "cli/actions.h"
#include "cli/commands/agents/internal.h"

namespace sorn::cli::commands::agents {

namespace {

using args::Arg;

// A single word table serves both for parsing --respond_to and for to_wire, so the CLI word and
// the wire word are the same, e.g. Anyone becomes "anyone".
constexpr Word<RespondToArg> kRespondTo[] = {{"owner-only", RespondToArg::OwnerOnly},
                                             {"anyone", RespondToArg::Anyone}};

// Describes resolve_auth's --admin branch; keep this text in step with that code.
constexpr const char* kAdminHelp =
    "Allow sending without owner-auth attestation after extraction fails (relay-admin path). Use only when "
    "your key is a relay admin; ordinary owners do not need this flag. Without it, auth-extraction failure "
    "after one automatic retry is a hard error rather than a silent bare send";

// Describes the self path, the single profile refetch and the --admin bypass implemented by
// resolve_auth and extract_auth.
constexpr const char* kArchiveAfterHelp =
    "Auth flow: when the target differs from your key, the target's kind:0 profile is fetched and its "
    "owner-auth tag is attached to the request. If extraction fails, the profile is fetched once more (a "
    "profile republish may be in progress); if the retry also fails the command exits with an error. "
    "--admin bypasses this guard for relay admins.\n"
    "\n"
    "Suggested reason codes (other values are allowed too): rotated, retired, bot-rebuilt, "
    "left-organization, spam.\n"
    "\n"
    "Archiving another party's identity is a human owner's or a relay admin's action: an agent running "
    "under SORN_AUTH_TAG signs as itself and can only satisfy the self path.\n"
    "\n"
    "Examples:\n"
    "  sorn agents archive <TARGET_HEX> --reason retired\n"
    "  sorn agents archive <TARGET_HEX> --reason bot-rebuilt --replaced-by <NEW_HEX>";

constexpr const char* kUnarchiveAfterHelp =
    "The auth flow is the same as for archive: the target's kind:0 fetch is retried once on extraction "
    "failure, then the command exits with an error; --admin bypasses this for relay-admin callers.\n"
    "\n"
    "Examples:\n"
    "  sorn agents unarchive <TARGET_HEX> --reason returned";

// States that cmd_archived fails rather than printing an empty list when the snapshot does not
// verify.
constexpr const char* kArchivedAfterHelp =
    "The snapshot's NIP-11 self authorship, event id, signature and NIP-70 '-' protection tag are verified "
    "before it is trusted. Any trust failure is an error with a nonzero exit code, never a false empty "
    "success: verification is this command's whole purpose.\n"
    "\n"
    "Examples:\n"
    "  sorn agents archived";

// Shared by archive and unarchive; the target must be 64 hex characters, which submit_request
// checks before any network call.
Arg target_arg() { return Arg::positional("target_pubkey").help("Target identity pubkey (hex)").required(); }
// The 64-byte limit is stated in help only; this file does not enforce it.
Arg reason_arg() { return Arg::option("reason").help("Machine-readable reason code, max 64 UTF-8 bytes"); }
Arg content_arg() {
  return Arg::option("content").help("Optional human-readable note (not parsed for authorization)");
}

}  // namespace

// Looks up r in kRespondTo, so adding an enumerator without a table entry leaves word_of with
// nothing to find for it.
const char* to_wire(RespondToArg r) { return word_of(kRespondTo, r); }

// Built once on first call as a function-local static. Each action ties a record type to its
// handler and binds each option to a field of that record. Later calls return the same instance.
const Family<AgentsCmd>& family() {
  static const Family<AgentsCmd> f{
      action<DraftCreateArgs>("draft-create", cmd_draft_create)
          .about("Open a prefilled create-agent form in the owner's Sorn Desktop")
          .opt(&DraftCreateArgs::channel,
               Arg::option("channel")
                   .help("Current channel UUID; the new agent is added here after save")
                   .required())
          .opt(&DraftCreateArgs::display_name,
               Arg::option("display_name").help("Proposed agent name").required())
          .opt(&DraftCreateArgs::system_prompt, Arg::option("system_prompt")
                                                    .help("Proposed instructions; use '-' to read from stdin")
                                                    .required()),
      action<DraftUpdateArgs>("draft-update", cmd_draft_update)
          .about("Open a prefilled edit-agent form in the owner's Sorn Desktop")
          .opt(&DraftUpdateArgs::channel, Arg::option("channel").help("Current channel UUID").required())
          .opt(&DraftUpdateArgs::agent_name,
               Arg::option("agent_name").help("Current name of the personal agent to update").required())
          .opt(&DraftUpdateArgs::display_name, Arg::option("display_name"))
          .opt(&DraftUpdateArgs::system_prompt,
               Arg::option("system_prompt").help("Replacement instructions; use '-' to read from stdin"))
          .opt(&DraftUpdateArgs::runtime, Arg::option("runtime"))
          .opt(&DraftUpdateArgs::provider, Arg::option("provider"))
          .opt(&DraftUpdateArgs::model, Arg::option("model"))
          .opt(&DraftUpdateArgs::respond_to, Arg::option("respond_to"), kRespondTo),
      action<ArchiveArgs>("archive", cmd_archive)
          .about("Submit a NIP-IA archive request for an identity (kind 9035)")
          .opt(&ArchiveArgs::target_pubkey, target_arg())
          .opt(&ArchiveArgs::reason, reason_arg())
          .opt(&ArchiveArgs::replaced_by,
               Arg::option("replaced_by").help("Rotation pointer pubkey (hex); must differ from the target"))
          .opt(&ArchiveArgs::content, content_arg(), with_default)
          .opt(&ArchiveArgs::admin, Arg::flag("admin").help(kAdminHelp))
          .after_help(kArchiveAfterHelp),
      action<UnarchiveArgs>("unarchive", cmd_unarchive)
          .about("Submit a NIP-IA unarchive request for an identity (kind 9036)")
          .opt(&UnarchiveArgs::target_pubkey, target_arg())
          .opt(&UnarchiveArgs::reason, reason_arg())
          .opt(&UnarchiveArgs::content, content_arg(), with_default)
          .opt(&UnarchiveArgs::admin, Arg::flag("admin").help(kAdminHelp))
          .after_help(kUnarchiveAfterHelp),
      action<ArchivedArgs>("archived", [](const client::SornClient& client,
                                          const ArchivedArgs&) { return cmd_archived(client); })
          .about("Read the relay's current NIP-IA archive snapshot (kind 13535)")
          .after_help(kArchivedAfterHelp),
  };
  // Returns a reference to the static, which stays valid for the whole program run.
  return f;
}

}  // namespace sorn::cli::commands::agents
