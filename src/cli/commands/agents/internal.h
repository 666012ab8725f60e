// Pieces of the agents family shared by its files and its tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/commands/agents/agents.h"
#include "cli/error.h"
#include "nostr/keys.h"
#include "util/json.h"

namespace sorn::cli::commands::agents {

// The owner named by the configured attestation: an auth error without one.
CliResult<nostr::PublicKey> require_owner(const client::SornClient& client);

// Why a target's profile yields no usable attestation.
struct AuthFailure {
  enum class Kind {
    NoProfile,
    NoTagsArray,
    NoAuthTag,
    MultipleAuthTags,
    WrongArity,
    NonStringElement,
    BadOwnerHex,
    BadSigHex,
    OwnerMismatch,
  };
  Kind kind = Kind::NoProfile;
  std::string text;       // the target (NoProfile, NoTagsArray) or the owner (BadOwnerHex, OwnerMismatch)
  std::size_t count = 0;  // MultipleAuthTags, WrongArity

  std::string message() const;
};

// The four texts of an owner attestation, as the profile holds them.
struct Attestation {
  std::string label, owner, conditions, signature;
};

// The target's newest kind 0 profile, or nothing. Other errors "failed to fetch target kind:0: ..." and
// "invalid kind:0 query response: ...".
CliResult<std::optional<json::Value>> fetch_kind0(const client::SornClient& client, std::string_view target);
Expected<Attestation, AuthFailure> extract_auth(const std::optional<json::Value>& profile,
                                                std::string_view target, std::string_view signer_hex);
// Self path, one retry, then --admin's bare send (with a warning line) or a usage error.
CliResult<std::optional<Attestation>> resolve_auth(const client::SornClient& client, std::string_view target,
                                                   std::string_view signer_hex, bool admin,
                                                   const std::function<void(std::string_view)>& warn);

CliResult<void> cmd_draft_create(const client::SornClient& client, const DraftCreateArgs& a);
CliResult<void> cmd_draft_update(const client::SornClient& client, const DraftUpdateArgs& a);
CliResult<void> cmd_archive(const client::SornClient& client, const ArchiveArgs& a);
CliResult<void> cmd_unarchive(const client::SornClient& client, const UnarchiveArgs& a);
CliResult<void> cmd_archived(const client::SornClient& client);

// The line a successful draft request prints, from the publisher's reply.
std::string draft_result_line(const client::WriteReply& reply, std::string_view request_id,
                              std::string_view action);

}  // namespace sorn::cli::commands::agents
