// The `moderation` command family: the community's reports queue, restricted members and audit trail,
// and the moderation actions (kinds 9040-9044).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/commands/family.h"

namespace sorn::cli::commands::moderation {

// reports_path writes limit first, as given (even 0 or -3), and appends status, percent-encoded,
// only when it is set.
struct ReportsArgs {
  std::optional<std::string> status;
  std::int64_t limit = 50;
};
struct ResolveArgs {
  std::string report;
  std::string status;
  std::string action;
  std::optional<std::string> reason;
};
// expires_in is seconds from the clock and expires_at is absolute Unix seconds. resolve_expiry
// takes expires_in when it is set and refuses negatives.
struct BanArgs {
  std::string pubkey;
  std::optional<std::int64_t> expires_in;
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> reason;
};
struct UnbanArgs {
  std::string pubkey;
};
// These are the same fields as BanArgs, but cmd_timeout sends nothing unless one of the expiry
// options is set.
struct TimeoutArgs {
  std::string pubkey;
  std::optional<std::int64_t> expires_in;
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> reason;
};
struct UntimeoutArgs {
  std::string pubkey;
};
struct RestrictedArgs {};
struct AuditArgs {
  std::int64_t limit = 50;
};

using ModerationCmd = std::variant<ReportsArgs, ResolveArgs, BanArgs, UnbanArgs, TimeoutArgs, UntimeoutArgs,
                                   RestrictedArgs, AuditArgs>;

const Family<ModerationCmd>& family();

}  // namespace sorn::cli::commands::moderation
