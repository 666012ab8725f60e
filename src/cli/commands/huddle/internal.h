// Pieces of the huddle family shared by its files, its tests and its fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands/huddle/huddle.h"
#include "cli/commands/query_reply.h"
#include "nostr/event.h"
#include "nostr/keys.h"

namespace sorn::cli::commands::huddle {

inline constexpr std::uint16_t kControlKind = 48107;
inline constexpr std::int64_t kControlLifetimeSecs = 60;

// The events of a status reply; an error carrying only the reader's message when the reply is not JSON,
// and "invalid type: expected a JSON array of events" when it is another JSON value.
CliResult<ReplyEvents> status_events(std::string reply);
// The line status prints for a reply: its events normalised, in the relay's order.
CliResult<std::string> status_output(std::string reply);

// {"action","expires_at","protocol","room"} in this order, compact.
std::string control_content(std::string_view action, std::int64_t now, std::string_view room);

// The control event, signed with the identity key itself: no attestation tag, and the "p" tag kept even
// when it names the signer. Ids are canonical; the caller has validated them.
nostr::Event control_event(const nostr::SecretKey& key, std::string_view action, std::string_view channel,
                           std::string_view room, std::string_view agent, std::int64_t now);

CliResult<void> cmd_status(const client::SornClient& client, const StatusArgs& a);
CliResult<void> cmd_control(const client::SornClient& client, std::string_view action,
                            std::string_view channel, std::string_view room, std::string_view agent);
CliResult<void> cmd_invite(const client::SornClient& client, const InviteArgs& a);
// The agent defaults to this CLI's own identity.
CliResult<void> cmd_leave(const client::SornClient& client, const LeaveArgs& a);

}  // namespace sorn::cli::commands::huddle
