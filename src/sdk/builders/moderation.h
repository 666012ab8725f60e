// Moderation actions, identity archive requests, observer frames, workflow events and the deletion of
// addressable events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nostr/uuid.h"
#include "sdk/unsigned_event.h"

namespace sorn::sdk {

// The target's NIP-OA auth tag as four texts: label, owner key, conditions, signature.
struct OwnerAttestation {
  std::string label;
  std::string owner;
  std::string conditions;
  std::string signature;
};

// Tags -, p, reason, replaced-by, auth (the optional ones only when given).
SdkResult<Tags> identity_archive_tags(std::string_view target, const std::optional<std::string>& reason_code,
                                      const std::optional<std::string>& replaced_by,
                                      const std::optional<OwnerAttestation>& attestation);
// Kind 9035; self-tag allowance on.
SdkResult<UnsignedEvent> build_archive_identity_request(std::string_view target, std::string_view content,
                                                        const std::optional<std::string>& reason_code,
                                                        const std::optional<std::string>& replaced_by,
                                                        const std::optional<OwnerAttestation>& attestation);
// Kind 9036; self-tag allowance on; never a replaced-by tag.
SdkResult<UnsignedEvent> build_unarchive_identity_request(std::string_view target, std::string_view content,
                                                          const std::optional<std::string>& reason_code,
                                                          const std::optional<OwnerAttestation>& attestation);

SdkResult<UnsignedEvent> build_moderation_ban(std::string_view target,
                                              std::optional<std::uint64_t> expiration,
                                              const std::optional<std::string>& reason);  // 9040
SdkResult<UnsignedEvent> build_moderation_unban(std::string_view target);                 // 9041
SdkResult<UnsignedEvent> build_moderation_timeout(std::string_view target, std::uint64_t expiration,
                                                  const std::optional<std::string>& reason);  // 9042
SdkResult<UnsignedEvent> build_moderation_untimeout(std::string_view target);                 // 9043
// Kind 9044: status "resolved" or "dismissed"; action delete, kick, ban, timeout, dismiss or escalate.
SdkResult<UnsignedEvent> build_moderation_resolve_report(std::string_view report_event_id,
                                                         std::string_view status, std::string_view action,
                                                         const std::optional<std::string>& reason);

// Kind 24200: frame type "telemetry" or "control", content a NIP-44 v2 payload.
SdkResult<UnsignedEvent> build_agent_observer_frame(std::string_view recipient, std::string_view agent,
                                                    std::string_view frame_type, std::string_view content);

SdkResult<UnsignedEvent> build_workflow_def(const Uuid& channel, const Uuid& workflow,
                                            std::string_view yaml);  // 30620
SdkResult<UnsignedEvent> build_workflow_update(const Uuid& channel, const Uuid& workflow,
                                               std::string_view yaml,
                                               std::string_view expected_revision);  // 30620
SdkResult<UnsignedEvent> build_workflow_trigger(const Uuid& workflow);               // 46020
// Kind 46030 when approved, 46031 when denied; the token hash is kept as given.
SdkResult<UnsignedEvent> build_workflow_approval(std::string_view token_hash, bool approved,
                                                 std::string_view note);
// Kind 5 with ["a", "<kind>:<author>:<d>"]; only the replaceable-list and addressable kind ranges.
SdkResult<UnsignedEvent> build_delete_addressable(std::uint32_t kind, std::string_view author,
                                                  std::string_view d);
// build_delete_addressable for the workflow definition (kind 30620).
SdkResult<UnsignedEvent> build_workflow_delete(std::string_view author, const Uuid& workflow);

}  // namespace sorn::sdk
