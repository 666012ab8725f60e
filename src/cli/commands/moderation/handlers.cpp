// The moderation handlers: reads print the relay's text as received; writes check the target, build,
// sign and submit through the client's moderation path.
#include <limits>
#include <utility>
#include <variant>

#include "cli/client/replies.h"
#include "cli/client/sorn_client.h"
#include "cli/commands/common.h"
#include "cli/commands/moderation/moderation.h"
#include "cli/validate.h"
#include "sdk/builders/moderation.h"

namespace sorn::cli::commands::moderation {

namespace {

// RFC 3986 unreserved characters pass; everything else is %XX (a query component).
std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

CliResult<void> read_and_print(const SornClient& client, const std::string& path) {
  print_line(SORN_TRY(client.get_authed(path)));
  return {};
}

CliResult<void> write(const SornClient& client, const sdk::SdkResult<sdk::UnsignedEvent>& ev,
                      const char* what) {
  if (!ev) return unexpected(CliError::usage(std::string("invalid ") + what + ": " + ev.error().display()));
  print_line(normalize_write_response(SORN_TRY(sign_and_submit(client, *ev))));
  return {};
}

std::optional<std::uint64_t> as_tag_value(const std::optional<std::int64_t>& expiry) {
  if (!expiry) return std::nullopt;
  return static_cast<std::uint64_t>(*expiry);
}

}  // namespace

CliResult<std::optional<std::int64_t>> resolve_expiry(std::optional<std::int64_t> expires_in,
                                                      std::optional<std::int64_t> expires_at,
                                                      std::int64_t now) {
  if (expires_in) {
    if (*expires_in < 0) {
      return unexpected(
          CliError::usage("--expires-in must not be negative (got " + std::to_string(*expires_in) + ")"));
    }
    std::int64_t at = 0;
    if (__builtin_add_overflow(now, *expires_in, &at)) {
      return unexpected(
          CliError::usage("--expires-in is too large (got " + std::to_string(*expires_in) + ")"));
    }
    return std::optional<std::int64_t>{at};
  }
  if (expires_at && *expires_at < 0) {
    return unexpected(
        CliError::usage("--expires-at must not be negative (got " + std::to_string(*expires_at) + ")"));
  }
  return expires_at;
}

CliResult<void> cmd_reports(const SornClient& client, const ReportsArgs& a) {
  std::string path = "/moderation/reports?limit=" + std::to_string(a.limit);
  if (a.status) path += "&status=" + percent_encode(*a.status);
  return read_and_print(client, path);
}

CliResult<void> cmd_resolve(const SornClient& client, const ResolveArgs& a) {
  SORN_TRY(validate_hex64(a.report));
  return write(client, sdk::build_moderation_resolve_report(a.report, a.status, a.action, a.reason),
               "resolution");
}

CliResult<void> cmd_ban(const SornClient& client, const BanArgs& a) {
  SORN_TRY(validate_hex64(a.pubkey));
  const auto expiry = SORN_TRY(resolve_expiry(a.expires_in, a.expires_at, a.expires_in ? unix_now() : 0));
  return write(client, sdk::build_moderation_ban(a.pubkey, as_tag_value(expiry), a.reason), "ban");
}

CliResult<void> cmd_timeout(const SornClient& client, const TimeoutArgs& a) {
  SORN_TRY(validate_hex64(a.pubkey));
  const auto expiry = SORN_TRY(resolve_expiry(a.expires_in, a.expires_at, a.expires_in ? unix_now() : 0));
  if (!expiry) return unexpected(CliError::usage("timeout requires --expires-in or --expires-at"));
  return write(client, sdk::build_moderation_timeout(a.pubkey, static_cast<std::uint64_t>(*expiry), a.reason),
               "timeout");
}

CliResult<void> cmd_audit(const SornClient& client, const AuditArgs& a) {
  return read_and_print(client, "/moderation/audit?limit=" + std::to_string(a.limit));
}

CliResult<void> dispatch(const SornClient& client, const ModerationCmd& cmd, OutputFormat) {
  struct Visitor {
    const SornClient& c;
    CliResult<void> operator()(const ReportsArgs& a) const { return cmd_reports(c, a); }
    CliResult<void> operator()(const ResolveArgs& a) const { return cmd_resolve(c, a); }
    CliResult<void> operator()(const BanArgs& a) const { return cmd_ban(c, a); }
    CliResult<void> operator()(const UnbanArgs& a) const {
      SORN_TRY(validate_hex64(a.pubkey));
      return write(c, sdk::build_moderation_unban(a.pubkey), "unban");
    }
    CliResult<void> operator()(const TimeoutArgs& a) const { return cmd_timeout(c, a); }
    CliResult<void> operator()(const UntimeoutArgs& a) const {
      SORN_TRY(validate_hex64(a.pubkey));
      return write(c, sdk::build_moderation_untimeout(a.pubkey), "untimeout");
    }
    CliResult<void> operator()(const RestrictedArgs&) const {
      return read_and_print(c, "/moderation/restricted");
    }
    CliResult<void> operator()(const AuditArgs& a) const { return cmd_audit(c, a); }
  };
  return std::visit(Visitor{client}, cmd);
}

}  // namespace sorn::cli::commands::moderation
