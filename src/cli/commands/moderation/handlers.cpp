// The `moderation` subcommands: three reads printed as the relay sends them, and five actions submitted
// through the client's moderation path.
#include <limits>
#include <string>
#include <utility>

#include "cli/commands/moderation/internal.h"
#include "cli/commands/replies.h"
#include "cli/validate.h"
#include "client/sorn_client.h"
#include "sdk/builders/moderation.h"

namespace sorn::cli::commands::moderation {

namespace {

// The reply body is printed as received, without parsing. A failed request returns before anything
// is printed.
CliResult<void> print_read(const client::SornClient& client, const std::string& path) {
  const std::string reply = SORN_TRY(client.get_authed(path));
  print_line(reply);
  return {};
}

// A builder's rejection becomes a usage error prefixed with what, for example "invalid ban: ...".
// Only a built event is signed and submitted, and the relay's reply is printed in normalised form.
CliResult<void> submit(const client::SornClient& client, sdk::SdkResult<sdk::UnsignedEvent> built,
                       std::string_view what) {
  if (!built)
    return unexpected(CliError::usage("invalid " + std::string(what) + ": " + built.error().display()));
  const auto reply = SORN_TRY(sign_and_submit(client, *built));
  print_line(normalize_write_response(reply.read));
  return {};
}

// The member a restriction names. Signing drops a "p" tag naming the signer, so an action on one's own
// key would reach the relay with no target at all.
CliResult<std::string> target_key(const client::SornClient& client, std::string_view pubkey,
                                  std::string_view action) {
  // The comparison below uses the canonical form of the typed key, not the text as typed.
  std::string target = SORN_TRY(canonical_hex64(pubkey));
  if (target == client.public_key_hex()) {
    return unexpected(CliError::usage("cannot " + std::string(action) +
                                      " your own key: --pubkey names the signing identity"));
  }
  return target;
}

}  // namespace

// --expires-in is relative and takes precedence over --expires-at. With neither, the result is an
// empty optional, which ban passes on and timeout rejects. With a clock of 1000 and --expires-in
// 3600, the result is 4600.
CliResult<std::optional<std::uint64_t>> resolve_expiry(std::optional<std::int64_t> expires_in,
                                                       std::optional<std::int64_t> expires_at,
                                                       std::int64_t (*clock)()) {
  if (expires_in) {
    if (*expires_in < 0) {
      return unexpected(
          CliError::usage("--expires-in must not be negative (got " + std::to_string(*expires_in) + ")"));
    }
    // A null clock falls back to unix_now.
    const std::int64_t now = (clock ? clock : unix_now)();
    std::int64_t sum = 0;
    // A negative clock reading, or a sum past the int64 range, is a usage error. Both operands are
    // then non-negative and the sum cannot wrap, so the cast below always gets a value of zero or
    // more.
    if (now < 0 || __builtin_add_overflow(now, *expires_in, &sum))
      return unexpected(
          CliError::usage("--expires-in is too large (got " + std::to_string(*expires_in) + ")"));
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(sum));
  }
  if (expires_at) {
    if (*expires_at < 0) {
      return unexpected(
          CliError::usage("--expires-at must not be negative (got " + std::to_string(*expires_at) + ")"));
    }
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(*expires_at));
  }
  return std::optional<std::uint64_t>();
}

// Leaves RFC 3986 unreserved characters as they are and writes every other byte as %XX in
// upper-case hex. A space becomes %20, and a two-byte UTF-8 character becomes two escapes.
std::string percent_encode_component(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// limit always goes in the query. status is added only when given, and encoding it means "&" or
// "=" inside it cannot add parameters.
std::string reports_path(const ReportsArgs& a) {
  std::string path = "/moderation/reports?limit=" + std::to_string(a.limit);
  if (a.status) path += "&status=" + percent_encode_component(*a.status);
  return path;
}

// The audit path takes no status filter; limit is its only parameter.
std::string audit_path(const AuditArgs& a) { return "/moderation/audit?limit=" + std::to_string(a.limit); }

CliResult<void> cmd_reports(const client::SornClient& client, const ReportsArgs& a) {
  return print_read(client, reports_path(a));
}
CliResult<void> cmd_audit(const client::SornClient& client, const AuditArgs& a) {
  return print_read(client, audit_path(a));
}
CliResult<void> cmd_restricted(const client::SornClient& client) {
  return print_read(client, "/moderation/restricted");
}

// The report id is put in canonical form first, so a malformed id fails before the builder runs.
// Status, action and reason go to the builder unchecked here.
CliResult<void> cmd_resolve(const client::SornClient& client, const ResolveArgs& a) {
  const std::string report = SORN_TRY(canonical_hex64(a.report));
  return submit(client, sdk::build_moderation_resolve_report(report, a.status, a.action, a.reason),
                "resolution");
}

// The target check runs first, then the expiry, then the build. A ban on one's own key therefore
// fails before the clock is read.
CliResult<void> cmd_ban(const client::SornClient& client, const BanArgs& a, std::int64_t (*clock)()) {
  const std::string target = SORN_TRY(target_key(client, a.pubkey, "ban"));
  const auto expiry = SORN_TRY(resolve_expiry(a.expires_in, a.expires_at, clock));
  return submit(client, sdk::build_moderation_ban(target, expiry, a.reason), "ban");
}

CliResult<void> cmd_timeout(const client::SornClient& client, const TimeoutArgs& a, std::int64_t (*clock)()) {
  const std::string target = SORN_TRY(target_key(client, a.pubkey, "time out"));
  const auto expiry = SORN_TRY(resolve_expiry(a.expires_in, a.expires_at, clock));
  // Unlike a ban, a timeout with no expiry is refused.
  if (!expiry) return unexpected(CliError::usage("timeout requires --expires-in or --expires-at"));
  return submit(client, sdk::build_moderation_timeout(target, *expiry, a.reason), "timeout");
}

// Lifting a ban or a timeout checks the target the same way but needs no expiry.
CliResult<void> cmd_unban(const client::SornClient& client, const UnbanArgs& a) {
  const std::string target = SORN_TRY(target_key(client, a.pubkey, "unban"));
  return submit(client, sdk::build_moderation_unban(target), "unban");
}

CliResult<void> cmd_untimeout(const client::SornClient& client, const UntimeoutArgs& a) {
  const std::string target = SORN_TRY(target_key(client, a.pubkey, "lift the timeout of"));
  return submit(client, sdk::build_moderation_untimeout(target), "untimeout");
}

}  // namespace sorn::cli::commands::moderation
