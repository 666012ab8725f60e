// Agent-management requests: a draft record wrapped in a management request and an observer envelope,
// encrypted to the owner and signed as an ephemeral kind 24200 frame by the identity itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cli/error.h"
#include "nostr/event.h"
#include "nostr/keys.h"
#include "util/json.h"

namespace sorn::cli::commands::agents {

// Trimmed of White_Space; "<name> is required" when nothing is left, "<name> is too long (max <n>
// characters)" past the limit (characters, not bytes).
CliResult<std::string> required(std::string_view value, std::string_view name, std::size_t max_chars);
// Absent stays absent; a given value must pass required() with the limit 300.
CliResult<std::optional<std::string>> optional(const std::optional<std::string>& value,
                                               std::string_view name);

struct DraftUpdateFields {
  std::string channel;
  std::string agent_name;
  std::optional<std::string> display_name;
  std::optional<std::string> system_prompt;
  std::optional<std::string> runtime;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> respond_to;  // the wire word
};

struct BuiltRequest {
  nostr::Event frame;
  std::string request_id;
  std::string action;  // "create" or "update"
};

// The envelope's time: RFC 3339 in UTC with "+00:00", the fraction written with 3, 6 or 9 digits as
// needed and left out when zero.
std::string rfc3339_utc(std::int64_t secs, std::uint32_t nanos);

// The plaintext of a request: {"seq":0,"timestamp":..,"kind":"agent_management_request",...}.
std::string envelope_json(std::string_view timestamp, std::string_view channel, std::string_view action,
                          std::string_view request_id, const json::Value& request);

CliResult<BuiltRequest> build_create(const nostr::SecretKey& key, const nostr::PublicKey& owner,
                                     std::string_view channel, std::string_view display_name,
                                     std::string_view system_prompt);
CliResult<BuiltRequest> build_update(const nostr::SecretKey& key, const nostr::PublicKey& owner,
                                     const DraftUpdateFields& fields);
// The steps both requests share: wrap, encrypt, build the frame, sign.
CliResult<BuiltRequest> build(const nostr::SecretKey& key, const nostr::PublicKey& owner,
                              std::string_view channel, std::string_view action, const json::Value& request);

}  // namespace sorn::cli::commands::agents
