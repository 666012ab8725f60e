// The command line of `moderation` and the conversion of the parse result into ModerationCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/moderation/moderation.h"

namespace sorn::cli::commands::moderation {

namespace {

using args::Arg;
using args::Command;

Arg pubkey() { return Arg::option("pubkey").help("Target member pubkey (hex)").required(); }
Arg i64(const char* id) { return Arg::option(id).type(args::ValueType::I64).allow_hyphen_values(); }
Arg limit(const char* help) { return i64("limit").default_value("50").help(help); }

std::string value_of(const args::Matches& m, std::string_view id) { return m.get(id).value_or(""); }

}  // namespace

void define(args::Command& cmd) {
  cmd.long_about(
      "Community moderation commands\n\n"
      "The community (tenant) is the one selected by the relay host in --relay / SORN_RELAY_URL. Moderation "
      "commands are community-global and carry no channel scope. The signing key must belong to a community "
      "owner or admin; the relay authorizes every command.");
  cmd.subcommand(
      Command("reports")
          .about("List reports in the moderation queue (newest first)")
          .arg(Arg::option("status").help(
              "Filter by status: open | resolved | dismissed | escalated (default: all)"))
          .arg(limit("Maximum number of reports to return"))
          .after_help(
              "Examples:\n  sorn moderation reports\n  sorn moderation reports --status open --limit 20"));
  cmd.subcommand(
      Command("resolve")
          .about("Resolve or dismiss a report (kind 9044)")
          .arg(Arg::option("report").help("Hex event id of the kind:1984 report being resolved").required())
          .arg(Arg::option("status").help("Resolution status: resolved | dismissed").required())
          .arg(Arg::option("action")
                   .help("Action taken: delete | kick | ban | timeout | dismiss | escalate")
                   .required())
          .arg(Arg::option("reason").help(
              "Optional reason \xE2\x80\x94 relayed to the reporter, so keep it tombstone-safe"))
          .after_help(
              "Examples:\n"
              "  sorn moderation resolve --report <REPORT_ID> --status dismissed --action dismiss\n"
              "  sorn moderation resolve --report <REPORT_ID> --status resolved --action ban --reason \"spam "
              "links\""));
  cmd.subcommand(
      Command("ban")
          .about("Ban a member from the community (kind 9040)")
          .arg(pubkey())
          .arg(i64("expires_in")
                   .conflicts_with({"expires_at"})
                   .help("Ban duration in seconds from now (omit for a permanent ban)"))
          .arg(i64("expires_at").help("Absolute ban expiry as a unix timestamp (seconds)"))
          .arg(Arg::option("reason").help("Optional private ban reason (audit only)"))
          .after_help("Examples:\n  sorn moderation ban --pubkey <HEX>\n"
                      "  sorn moderation ban --pubkey <HEX> --expires-in 604800 --reason \"spam\""));
  cmd.subcommand(Command("unban").about("Lift a member's ban (kind 9041)").arg(pubkey()));
  cmd.subcommand(
      Command("timeout")
          .about("Time out a member \xE2\x80\x94 stops their writes without disconnecting them (kind 9042)")
          .arg(pubkey())
          .arg(i64("expires_in").conflicts_with({"expires_at"}).help("Timeout duration in seconds from now"))
          .arg(i64("expires_at").help("Absolute timeout expiry as a unix timestamp (seconds)"))
          .arg(Arg::option("reason").help("Optional private timeout reason (audit only)"))
          .after_help(
              "Examples:\n  sorn moderation timeout --pubkey <HEX> --expires-in 3600\n"
              "  sorn moderation timeout --pubkey <HEX> --expires-at 1783500000 --reason \"cool down\""));
  cmd.subcommand(Command("untimeout").about("Clear a member's timeout early (kind 9043)").arg(pubkey()));
  cmd.subcommand(Command("restricted").about("List currently-restricted members (active ban or timeout)"));
  cmd.subcommand(Command("audit")
                     .about("Read the moderation audit trail (newest first)")
                     .arg(limit("Maximum number of audit rows to return")));
}

CliResult<ModerationCmd> from_matches(const args::Matches& top) {
  const args::Matches* m = top.subcommand();
  const std::string& name = top.subcommand_name();
  if (!m || name.empty())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  if (name == "reports")
    return ModerationCmd{ReportsArgs{m->get("status"), m->get_i64("limit").value_or(50)}};
  if (name == "resolve") {
    return ModerationCmd{ResolveArgs{value_of(*m, "report"), value_of(*m, "status"), value_of(*m, "action"),
                                     m->get("reason")}};
  }
  if (name == "ban") {
    return ModerationCmd{BanArgs{value_of(*m, "pubkey"), m->get_i64("expires_in"), m->get_i64("expires_at"),
                                 m->get("reason")}};
  }
  if (name == "unban") return ModerationCmd{UnbanArgs{value_of(*m, "pubkey")}};
  if (name == "timeout") {
    return ModerationCmd{TimeoutArgs{value_of(*m, "pubkey"), m->get_i64("expires_in"),
                                     m->get_i64("expires_at"), m->get("reason")}};
  }
  if (name == "untimeout") return ModerationCmd{UntimeoutArgs{value_of(*m, "pubkey")}};
  if (name == "restricted") return ModerationCmd{RestrictedArgs{}};
  if (name == "audit") return ModerationCmd{AuditArgs{m->get_i64("limit").value_or(50)}};
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::moderation
