// The command line of `agents`: subcommands, options, help texts and examples, and the conversion of
// the parse result into AgentsCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/agents/agents.h"

namespace sorn::cli::commands::agents {

const char* to_wire(RespondToArg r) { return r == RespondToArg::OwnerOnly ? "owner-only" : "anyone"; }

namespace {

using args::Arg;
using args::Command;

constexpr const char* kAdminHelp =
    "Allow sending without owner-auth attestation after extraction fails (relay-admin path). Use only when "
    "your key is a relay admin; ordinary owners do not need this flag. Without it, auth-extraction failure "
    "after one automatic retry is a hard error rather than a silent bare send";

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

constexpr const char* kArchivedAfterHelp =
    "The snapshot's NIP-11 self authorship, event id, signature and NIP-70 '-' protection tag are verified "
    "before it is trusted. Any trust failure is an error with a nonzero exit code, never a false empty "
    "success: verification is this command's whole purpose.\n"
    "\n"
    "Examples:\n"
    "  sorn agents archived";

Arg text(const char* id) { return Arg::option(id); }

Command archive_like(const char* name, const char* about, bool with_replacement, const char* after) {
  Command c(name);
  c.about(about)
      .arg(Arg::positional("target_pubkey")
               .value_name("TARGET_PUBKEY")
               .help("Target identity pubkey (hex)")
               .required())
      .arg(text("reason").help("Machine-readable reason code, max 64 UTF-8 bytes"));
  if (with_replacement) {
    c.arg(text("replaced_by").help("Rotation pointer pubkey (hex); must differ from the target"));
  }
  c.arg(text("content").default_value("").help("Optional human-readable note (not parsed for authorization)"))
      .arg(Arg::flag("admin").help(kAdminHelp))
      .after_help(after);
  return c;
}

std::string value_of(const args::Matches& m, std::string_view id) { return m.get(id).value_or(""); }

CliError no_subcommand() { return CliError::usage("a subcommand is required but one was not provided"); }

}  // namespace

void define(args::Command& cmd) {
  cmd.subcommand(
      Command("draft-create")
          .about("Open a prefilled create-agent form in the owner's Sorn Desktop")
          .arg(
              text("channel").help("Current channel UUID; the new agent is added here after save").required())
          .arg(text("display_name").help("Proposed agent name").required())
          .arg(text("system_prompt").help("Proposed instructions; use '-' to read from stdin").required()));
  cmd.subcommand(Command("draft-update")
                     .about("Open a prefilled edit-agent form in the owner's Sorn Desktop")
                     .arg(text("channel").help("Current channel UUID").required())
                     .arg(text("agent_name").help("Current name of the personal agent to update").required())
                     .arg(text("display_name"))
                     .arg(text("system_prompt").help("Replacement instructions; use '-' to read from stdin"))
                     .arg(text("runtime"))
                     .arg(text("provider"))
                     .arg(text("model"))
                     .arg(text("respond_to").possible_values({{"owner-only", ""}, {"anyone", ""}})));
  cmd.subcommand(archive_like("archive", "Submit a NIP-IA archive request for an identity (kind 9035)", true,
                              kArchiveAfterHelp));
  cmd.subcommand(archive_like("unarchive", "Submit a NIP-IA unarchive request for an identity (kind 9036)",
                              false, kUnarchiveAfterHelp));
  cmd.subcommand(Command("archived")
                     .about("Read the relay's current NIP-IA archive snapshot (kind 13535)")
                     .after_help(kArchivedAfterHelp));
}

CliResult<AgentsCmd> from_matches(const args::Matches& top) {
  const args::Matches* m = top.subcommand();
  const std::string& name = top.subcommand_name();
  if (!m || name.empty()) return unexpected(no_subcommand());
  if (name == "draft-create") {
    return AgentsCmd{DraftCreateArgs{value_of(*m, "channel"), value_of(*m, "display_name"),
                                     value_of(*m, "system_prompt")}};
  }
  if (name == "draft-update") {
    DraftUpdateArgs a;
    a.channel = value_of(*m, "channel");
    a.agent_name = value_of(*m, "agent_name");
    a.display_name = m->get("display_name");
    a.system_prompt = m->get("system_prompt");
    a.runtime = m->get("runtime");
    a.provider = m->get("provider");
    a.model = m->get("model");
    if (auto r = m->get("respond_to"))
      a.respond_to = *r == "anyone" ? RespondToArg::Anyone : RespondToArg::OwnerOnly;
    return AgentsCmd{std::move(a)};
  }
  if (name == "archive") {
    return AgentsCmd{ArchiveArgs{value_of(*m, "target_pubkey"), m->get("reason"), m->get("replaced_by"),
                                 value_of(*m, "content"), m->flag("admin")}};
  }
  if (name == "unarchive") {
    return AgentsCmd{UnarchiveArgs{value_of(*m, "target_pubkey"), m->get("reason"), value_of(*m, "content"),
                                   m->flag("admin")}};
  }
  if (name == "archived") return AgentsCmd{ArchivedArgs{}};
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::agents
