// Pieces of the moderation family shared by its files and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/common.h"
#include "cli/commands/moderation/moderation.h"

namespace sorn::cli::commands::moderation {

// The expiry of a ban or timeout in Unix seconds: now + expires_in, else expires_at. A negative value or
// a sum past the signed 64-bit range is a usage error (the tag is unsigned: a negative expiry would read
// as a time some 585 billion years away). The clock is read only for expires_in.
CliResult<std::optional<std::uint64_t>> resolve_expiry(std::optional<std::int64_t> expires_in,
                                                       std::optional<std::int64_t> expires_at,
                                                       std::int64_t (*clock)());

// A URL query component: A-Z a-z 0-9 - . _ ~ as they are, every other byte as %XX.
std::string percent_encode_component(std::string_view s);

std::string reports_path(const ReportsArgs& a);
std::string audit_path(const AuditArgs& a);

CliResult<void> cmd_reports(const client::SornClient& client, const ReportsArgs& a);
CliResult<void> cmd_audit(const client::SornClient& client, const AuditArgs& a);
CliResult<void> cmd_restricted(const client::SornClient& client);
CliResult<void> cmd_resolve(const client::SornClient& client, const ResolveArgs& a);
CliResult<void> cmd_ban(const client::SornClient& client, const BanArgs& a,
                        std::int64_t (*clock)() = nullptr);
CliResult<void> cmd_timeout(const client::SornClient& client, const TimeoutArgs& a,
                            std::int64_t (*clock)() = nullptr);
CliResult<void> cmd_unban(const client::SornClient& client, const UnbanArgs& a);
CliResult<void> cmd_untimeout(const client::SornClient& client, const UntimeoutArgs& a);

}  // namespace sorn::cli::commands::moderation
