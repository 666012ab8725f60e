// The command line of `moderation`: each action declared once, with its help, its options bound to its
// record and its handler.
#include <string>

#include "cli/actions.h"
#include "cli/commands/moderation/internal.h"

namespace sorn::cli::commands::moderation {

namespace {

using args::Arg;

// Shared by ban, unban, timeout and untimeout, this is a required --pubkey. The handlers put it in
// canonical form and refuse the signer's own key.
Arg pubkey_arg() { return Arg::option("pubkey").help("Target member pubkey (hex)").required(); }
// Numeric options accept values starting with "-", so a value such as -5 is read as the option's
// value rather than as another flag. For expiries, resolve_expiry then rejects a negative value
// with its own usage message.
Arg signed_number(const char* id) { return Arg::option(id).allow_hyphen_values(); }

}  // namespace

// The family is built once, on the first call, as a function-local static. Each action ties a
// subcommand name to its argument record and handler, and each opt binds an option to a field of
// that record.
const Family<ModerationCmd>& family() {
  // ban and timeout are wrapped in lambdas because their handlers also take a clock. The lambdas
  // call them without one, so the declared default applies. restricted's lambda drops its empty
  // record. expires_in conflicts with expires_at, so only one of them can be given.
  static const Family<ModerationCmd> f{
      action<ReportsArgs>("reports", cmd_reports)
          .about("List reports in the moderation queue (newest first)")
          .opt(&ReportsArgs::status,
               Arg::option("status").help(
                   "Filter by status: open | resolved | dismissed | escalated (default: all)"))
          .opt(&ReportsArgs::limit, signed_number("limit").help("Maximum number of reports to return"),
               with_default)
          .after_help(
              examples({"sorn moderation reports", "sorn moderation reports --status open --limit 20"})),
      action<ResolveArgs>("resolve", cmd_resolve)
          .about("Resolve or dismiss a report (kind 9044)")
          .opt(&ResolveArgs::report,
               Arg::option("report").help("Hex event id of the kind:1984 report being resolved").required())
          .opt(&ResolveArgs::status,
               Arg::option("status").help("Resolution status: resolved | dismissed").required())
          .opt(&ResolveArgs::action,
               Arg::option("action")
                   .help("Action taken: delete | kick | ban | timeout | dismiss | escalate")
                   .required())
          .opt(&ResolveArgs::reason,
               Arg::option("reason").help(
                   "Optional reason — relayed to the reporter, so keep it tombstone-safe"))
          .after_help(
              examples({"sorn moderation resolve --report <hex> --status dismissed --action dismiss",
                        "sorn moderation resolve --report <hex> --status resolved --action ban --reason "
                        "\"spam\""})),
      action<BanArgs>("ban",
                      [](const client::SornClient& client, const BanArgs& a) { return cmd_ban(client, a); })
          .about("Ban a member from the community (kind 9040)")
          .opt(&BanArgs::pubkey, pubkey_arg())
          .opt(&BanArgs::expires_in, signed_number("expires_in")
                                         .conflicts_with({"expires_at"})
                                         .help("Ban duration in seconds from now (omit for a permanent ban)"))
          .opt(&BanArgs::expires_at,
               signed_number("expires_at").help("Absolute ban expiry as a unix timestamp (seconds)"))
          .opt(&BanArgs::reason, Arg::option("reason").help("Optional private ban reason (audit only)"))
          .after_help(examples(
              {"sorn moderation ban --pubkey <hex>",
               "sorn moderation ban --pubkey <hex> --expires-in 604800 --reason \"repeated spam\""})),
      action<UnbanArgs>("unban", cmd_unban)
          .about("Lift a member's ban (kind 9041)")
          .opt(&UnbanArgs::pubkey, pubkey_arg()),
      action<TimeoutArgs>("timeout", [](const client::SornClient& client,
                                        const TimeoutArgs& a) { return cmd_timeout(client, a); })
          .about("Time out a member — stops their writes without disconnecting them (kind 9042)")
          .opt(&TimeoutArgs::pubkey, pubkey_arg())
          .opt(&TimeoutArgs::expires_in, signed_number("expires_in")
                                             .conflicts_with({"expires_at"})
                                             .help("Timeout duration in seconds from now"))
          .opt(&TimeoutArgs::expires_at,
               signed_number("expires_at").help("Absolute timeout expiry as a unix timestamp (seconds)"))
          .opt(&TimeoutArgs::reason,
               Arg::option("reason").help("Optional private timeout reason (audit only)"))
          .after_help(examples({"sorn moderation timeout --pubkey <hex> --expires-in 3600",
                                "sorn moderation timeout --pubkey <hex> --expires-at 1783500000 --reason "
                                "\"cool down\""})),
      action<UntimeoutArgs>("untimeout", cmd_untimeout)
          .about("Clear a member's timeout early (kind 9043)")
          .opt(&UntimeoutArgs::pubkey, pubkey_arg()),
      action<RestrictedArgs>("restricted", [](const client::SornClient& client,
                                              const RestrictedArgs&) { return cmd_restricted(client); })
          .about("List currently-restricted members (active ban or timeout)"),
      action<AuditArgs>("audit", cmd_audit)
          .about("Read the moderation audit trail (newest first)")
          .opt(&AuditArgs::limit, signed_number("limit").help("Maximum number of audit rows to return"),
               with_default),
  };
  // The static lives for the rest of the program, so callers may keep the returned reference.
  return f;
}

}  // namespace sorn::cli::commands::moderation
