// The command line of `moderation`: subcommands, options, help texts and examples, and the conversion of
// the parse result into ModerationCmd.
#include <string>
#include <utility>

#include "cli/args.h"
#include "cli/commands/moderation/moderation.h"

namespace sorn::cli::commands::moderation {

namespace {

using args::Arg;
using args::Command;

std::string examples(std::initializer_list<const char*> lines) {
  std::string s = "Examples:";
  for (const char* l : lines) {
    s += "\n  ";
    s += l;
  }
  return s;
}

Arg pubkey_arg() { return Arg::option("pubkey").help("Target member pubkey (hex)").required(); }
Arg i64(const char* id) { return Arg::option(id).type(args::ValueType::I64).allow_hyphen_values(); }

CliResult<std::string> required(const args::Matches& m, std::string_view id) {
  if (const auto* v = m.value(id)) return *v;
  return unexpected(CliError::usage("the following required argument was not provided: " + std::string(id)));
}

}  // namespace

void define(args::Command& cmd) {
  cmd.long_about(
      "Community moderation commands\n\n"
      "The community (tenant) is the one selected by the relay host in --relay / SORN_RELAY_URL. Moderation "
      "commands are community-global and carry no channel scope. The signing key must be a community owner "
      "or admin; the relay authorizes every command.");
  cmd.subcommand(Command("reports")
                     .about("List reports in the moderation queue (newest first)")
                     .arg(Arg::option("status").help(
                         "Filter by status: open | resolved | dismissed | escalated (default: all)"))
                     .arg(i64("limit").default_value("50").help("Maximum number of reports to return"))
                     .after_help(examples(
                         {"sorn moderation reports", "sorn moderation reports --status open --limit 20"})));
  cmd.subcommand(
      Command("resolve")
          .about("Resolve or dismiss a report (kind 9044)")
          .arg(Arg::option("report").help("Hex event id of the kind:1984 report being resolved").required())
          .arg(Arg::option("status").help("Resolution status: resolved | dismissed").required())
          .arg(Arg::option("action")
                   .help("Action taken: delete | kick | ban | timeout | dismiss | escalate")
                   .required())
          .arg(Arg::option("reason").help(
              "Optional reason — relayed to the reporter, so keep it tombstone-safe"))
          .after_help(
              examples({"sorn moderation resolve --report <hex> --status dismissed --action dismiss",
                        "sorn moderation resolve --report <hex> --status resolved --action ban --reason "
                        "\"spam\""})));
  cmd.subcommand(Command("ban")
                     .about("Ban a member from the community (kind 9040)")
                     .arg(pubkey_arg())
                     .arg(i64("expires_in")
                              .conflicts_with({"expires_at"})
                              .help("Ban duration in seconds from now (omit for a permanent ban)"))
                     .arg(i64("expires_at").help("Absolute ban expiry as a unix timestamp (seconds)"))
                     .arg(Arg::option("reason").help("Optional private ban reason (audit only)"))
                     .after_help(examples({"sorn moderation ban --pubkey <hex>",
                                           "sorn moderation ban --pubkey <hex> --expires-in 604800 --reason "
                                           "\"repeated spam\""})));
  cmd.subcommand(Command("unban").about("Lift a member's ban (kind 9041)").arg(pubkey_arg()));
  cmd.subcommand(
      Command("timeout")
          .about("Time out a member — stops their writes without disconnecting them (kind 9042)")
          .arg(pubkey_arg())
          .arg(i64("expires_in").conflicts_with({"expires_at"}).help("Timeout duration in seconds from now"))
          .arg(i64("expires_at").help("Absolute timeout expiry as a unix timestamp (seconds)"))
          .arg(Arg::option("reason").help("Optional private timeout reason (audit only)"))
          .after_help(examples({"sorn moderation timeout --pubkey <hex> --expires-in 3600",
                                "sorn moderation timeout --pubkey <hex> --expires-at 1783500000 --reason "
                                "\"cool down\""})));
  cmd.subcommand(Command("untimeout").about("Clear a member's timeout early (kind 9043)").arg(pubkey_arg()));
  cmd.subcommand(Command("restricted").about("List currently-restricted members (active ban or timeout)"));
  cmd.subcommand(Command("audit")
                     .about("Read the moderation audit trail (newest first)")
                     .arg(i64("limit").default_value("50").help("Maximum number of audit rows to return")));
}

CliResult<ModerationCmd> from_matches(const args::Matches& root) {
  const std::string& name = root.subcommand_name();
  if (name.empty() || !root.subcommand())
    return unexpected(CliError::usage("a subcommand is required but one was not provided"));
  const args::Matches& m = *root.subcommand();
  if (name == "reports") return ModerationCmd(ReportsArgs{m.get("status"), m.get_i64("limit").value_or(50)});
  if (name == "resolve") {
    ResolveArgs a;
    a.report = SORN_TRY(required(m, "report"));
    a.status = SORN_TRY(required(m, "status"));
    a.action = SORN_TRY(required(m, "action"));
    a.reason = m.get("reason");
    return ModerationCmd(std::move(a));
  }
  if (name == "ban" || name == "timeout") {
    const std::string pubkey = SORN_TRY(required(m, "pubkey"));
    if (name == "ban")
      return ModerationCmd(
          BanArgs{pubkey, m.get_i64("expires_in"), m.get_i64("expires_at"), m.get("reason")});
    return ModerationCmd(
        TimeoutArgs{pubkey, m.get_i64("expires_in"), m.get_i64("expires_at"), m.get("reason")});
  }
  if (name == "unban") return ModerationCmd(UnbanArgs{SORN_TRY(required(m, "pubkey"))});
  if (name == "untimeout") return ModerationCmd(UntimeoutArgs{SORN_TRY(required(m, "pubkey"))});
  if (name == "restricted") return ModerationCmd(RestrictedArgs{});
  if (name == "audit") return ModerationCmd(AuditArgs{m.get_i64("limit").value_or(50)});
  return unexpected(CliError::usage("the subcommand '" + name + "' wasn't recognized"));
}

}  // namespace sorn::cli::commands::moderation
