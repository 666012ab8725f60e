/*
 * Builds unsigned events for moderation actions, identity archive requests, agent observer frames,
 * workflow definitions, triggers and approvals, and deletions of addressable events. Each builder
 * checks its inputs in a fixed order and returns the first error found, using SORN_TRY and
 * SORN_SDK_CHECK to pass failures back early. On success it hands a kind, an ordered tag list,
 * optional content and an optional self-tag flag to detail::event. Pubkeys and hex ids go through
 * the shared check helpers, which lowercase them. Other text values, such as reasons, statuses,
 * revisions and token hashes, are copied into tags as given.
 */
#include "sdk/builders/moderation.h"

#include <algorithm>

#include "sdk/builders/common.h"
#include "sdk/channel_rules.h"

namespace sorn::sdk {

namespace {

// The limit is compared against size(), so it counts bytes, not characters: a 64-byte reason
// passes and a 65-byte reason fails.
constexpr std::size_t kMaxReasonCodeBytes = 64;

// Scans byte by byte and returns true at the first forbidden byte. For "a\xc2\x85", the 0xc2 is
// followed by 0x85, which falls in 0x80..0x9f, so the text is rejected.
bool has_control_character(std::string_view text) {
  // C0 controls and DEL are single bytes; C1 controls (U+0080..U+009F) are encoded as C2 80..C2 9F.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) return true;
    // The i + 1 bound keeps the lookahead inside the view when 0xc2 is the last byte.
    if (b == 0xc2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return true;
    }
  }
  return false;
}

// Used by both unban and untimeout. The event has a single p tag holding the normalized target
// key, no content and no self-tag allowance.
SdkResult<UnsignedEvent> target_only(std::uint16_t kind, std::string_view target) {
  std::string key = SORN_TRY(check_pubkey_hex(target, "target_pubkey"));
  return detail::event(kind, {Tag{"p", std::move(key)}});
}

}  // namespace

// Checks run in this order: target, reason, replaced-by, then attestation. That is why a
// replaced-by equal to the target is reported even when the attestation label is also wrong. Tags
// are always ordered "-", p, then whichever optional tags were given.
SdkResult<Tags> identity_archive_tags(std::string_view target, const std::optional<std::string>& reason_code,
                                      const std::optional<std::string>& replaced_by,
                                      const std::optional<OwnerAttestation>& attestation) {
  std::string target_key = SORN_TRY(check_pubkey_hex(target, "target_pubkey"));
  Tags tags{make_tag({"-"}), Tag{"p", target_key}};
  // An empty reason string is present rather than absent, so it still yields a ["reason", ""] tag.
  if (reason_code) {
    if (reason_code->size() > kMaxReasonCodeBytes) {
      return unexpected(SdkError::invalid_input("reason code exceeds maximum length of 64 UTF-8 bytes (got " +
                                                std::to_string(reason_code->size()) + ")"));
    }
    if (has_control_character(*reason_code)) {
      return unexpected(SdkError::invalid_input("reason code must not contain control characters"));
    }
    tags.push_back(make_tag({"reason", *reason_code}));
  }
  if (replaced_by) {
    std::string replacement = SORN_TRY(check_pubkey_hex(*replaced_by, "replaced_by"));
    // Both keys are already normalized here, so the uppercase and lowercase forms of one key count
    // as equal and are rejected.
    if (replacement == target_key) {
      return unexpected(SdkError::invalid_input("replaced-by must differ from the target"));
    }
    tags.push_back(Tag{"replaced-by", std::move(replacement)});
  }
  if (attestation) {
    // Exact, case-sensitive match, so "Auth" fails.
    if (attestation->label != "auth") {
      return unexpected(
          SdkError::invalid_input("auth tag label must be \"auth\" (got \"" + attestation->label + "\")"));
    }
    (void)SORN_TRY(check_pubkey_hex(attestation->owner, "auth tag owner pubkey"));
    if (!hex::is_hex(attestation->signature, 128)) {
      return unexpected(SdkError::invalid_input("auth tag signature must be 128-character hex"));
    }
    tags.push_back(Tag{"auth", attestation->owner, attestation->conditions, attestation->signature});
  }
  return tags;
}

SdkResult<UnsignedEvent> build_archive_identity_request(std::string_view target, std::string_view content,
                                                        const std::optional<std::string>& reason_code,
                                                        const std::optional<std::string>& replaced_by,
                                                        const std::optional<OwnerAttestation>& attestation) {
  // Content size is checked before any tag, so oversized content is reported even when the target
  // key is also invalid.
  SORN_SDK_CHECK(check_content_size(content));
  Tags tags = SORN_TRY(identity_archive_tags(target, reason_code, replaced_by, attestation));
  // The trailing true sets allow_self_tag, so signing keeps the p tag when the signer archives its
  // own identity.
  return detail::event(9035, std::move(tags), std::string(content), true);
}

SdkResult<UnsignedEvent> build_unarchive_identity_request(
    std::string_view target, std::string_view content, const std::optional<std::string>& reason_code,
    const std::optional<OwnerAttestation>& attestation) {
  SORN_SDK_CHECK(check_content_size(content));
  // Passing std::nullopt for replaced_by means an unarchive never carries a replaced-by tag.
  Tags tags = SORN_TRY(identity_archive_tags(target, reason_code, std::nullopt, attestation));
  return detail::event(9036, std::move(tags), std::string(content), true);
}

SdkResult<UnsignedEvent> build_moderation_ban(std::string_view target,
                                              std::optional<std::uint64_t> expiration,
                                              const std::optional<std::string>& reason) {
  std::string key = SORN_TRY(check_pubkey_hex(target, "target_pubkey"));
  Tags tags{Tag{"p", std::move(key)}};
  // Written as decimal, so the full uint64 range is accepted; the maximum becomes
  // "18446744073709551615".
  if (expiration) tags.push_back(Tag{"expiration", std::to_string(*expiration)});
  if (reason) tags.push_back(make_tag({"reason", *reason}));
  return detail::event(9040, std::move(tags));
}

SdkResult<UnsignedEvent> build_moderation_unban(std::string_view target) { return target_only(9041, target); }

SdkResult<UnsignedEvent> build_moderation_timeout(std::string_view target, std::uint64_t expiration,
                                                  const std::optional<std::string>& reason) {
  std::string key = SORN_TRY(check_pubkey_hex(target, "target_pubkey"));
  // The expiration is mandatory here and any value, including 0, is accepted.
  Tags tags{Tag{"p", std::move(key)}, Tag{"expiration", std::to_string(expiration)}};
  if (reason) tags.push_back(make_tag({"reason", *reason}));
  return detail::event(9042, std::move(tags));
}

SdkResult<UnsignedEvent> build_moderation_untimeout(std::string_view target) {
  return target_only(9043, target);
}

SdkResult<UnsignedEvent> build_moderation_resolve_report(std::string_view report_event_id,
                                                         std::string_view status, std::string_view action,
                                                         const std::optional<std::string>& reason) {
  // The id is normalized like a pubkey, so an uppercase id ends up lowercase in the report tag.
  std::string id = SORN_TRY(check_hex_exact(report_event_id, "report_event_id"));
  // Case-sensitive comparison: "Resolved" is rejected.
  if (status != "resolved" && status != "dismissed") {
    return unexpected(
        SdkError::invalid_input("status must be resolved or dismissed (got: " + std::string(status) + ")"));
  }
  constexpr std::string_view kActions[] = {"delete", "kick", "ban", "timeout", "dismiss", "escalate"};
  // Linear search over the six allowed values, compared by content; no case folding, so "Ban"
  // fails.
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions)) {
    return unexpected(SdkError::invalid_input(
        "action must be delete, kick, ban, timeout, dismiss, or escalate (got: " + std::string(action) +
        ")"));
  }
  Tags tags{Tag{"report", std::move(id)}, make_tag({"status", status}), make_tag({"action", action})};
  if (reason) tags.push_back(make_tag({"reason", *reason}));
  return detail::event(9044, std::move(tags));
}

SdkResult<UnsignedEvent> build_agent_observer_frame(std::string_view recipient, std::string_view agent,
                                                    std::string_view frame_type, std::string_view content) {
  // Checks run in this order: frame type, content shape, recipient, then agent. Bad keys are
  // therefore only reported once the type and content pass.
  if (frame_type != "control" && frame_type != "telemetry") {
    return unexpected(SdkError::invalid_input("observer frame must be \"telemetry\" or \"control\""));
  }
  if (!content_looks_like_nip44(content)) {
    return unexpected(SdkError::invalid_input("observer frame content must be NIP-44 v2 ciphertext"));
  }
  std::string recipient_key = SORN_TRY(check_pubkey_hex(recipient, "recipient_pubkey"));
  std::string agent_key = SORN_TRY(check_pubkey_hex(agent, "agent_pubkey"));
  // Unlike the archive requests, no self-tag flag is set here.
  return detail::event(24200,
                       {Tag{"p", std::move(recipient_key)}, Tag{"agent", std::move(agent_key)},
                        make_tag({"frame", frame_type})},
                       std::string(content));
}

SdkResult<UnsignedEvent> build_workflow_def(const Uuid& channel, const Uuid& workflow,
                                            std::string_view yaml) {
  SORN_SDK_CHECK(check_content_size(yaml));
  // Same kind and d/h layout as build_workflow_update. The workflow id keys the addressable event
  // and the channel goes in h.
  return detail::event(30620, {make_tag({"d", workflow.str()}), make_tag({"h", channel.str()})},
                       std::string(yaml));
}

SdkResult<UnsignedEvent> build_workflow_update(const Uuid& channel, const Uuid& workflow,
                                               std::string_view yaml, std::string_view expected_revision) {
  SORN_SDK_CHECK(check_content_size(yaml));
  // The expected revision is copied as given, after the d and h tags.
  return detail::event(30620,
                       {make_tag({"d", workflow.str()}), make_tag({"h", channel.str()}),
                        make_tag({"expected-revision", expected_revision})},
                       std::string(yaml));
}

SdkResult<UnsignedEvent> build_workflow_trigger(const Uuid& workflow) {
  return detail::event(46020, {make_tag({"d", workflow.str()})});
}

SdkResult<UnsignedEvent> build_workflow_approval(std::string_view token_hash, bool approved,
                                                 std::string_view note) {
  // Only the shape is checked; the hash is not lowercased, so it lands in the d tag with its
  // original case.
  if (!hex::is_hex(token_hash, 64)) {
    return unexpected(SdkError::invalid_input("token_hash must be a 64-character hex SHA-256 digest"));
  }
  return detail::event(approved ? 46030 : 46031, {make_tag({"d", token_hash})}, std::string(note));
}

SdkResult<UnsignedEvent> build_delete_addressable(std::uint32_t kind, std::string_view author,
                                                  std::string_view d) {
  // Both ranges are inclusive: 10000, 19999, 30000 and 39999 pass, while 9999, 20000 and 40000
  // fail. The kind is checked before the author and d.
  const bool addressable = (kind >= 10000 && kind <= 19999) || (kind >= 30000 && kind <= 39999);
  if (!addressable) {
    return unexpected(SdkError::invalid_input("kind " + std::to_string(kind) +
                                              " is not an addressable kind (must be 10000\u201319999 or "
                                              "30000\u201339999)"));
  }
  std::string key = SORN_TRY(check_pubkey_hex(author, "pubkey"));
  // Checked after the author, so a bad author is reported ahead of an empty d.
  if (d.empty()) return unexpected(SdkError::invalid_input("d must not be empty"));
  // For example, kind 30023, an uppercase author and d "my:post" give "30023:<lowercase
  // author>:my:post". Colons inside d are kept as is.
  std::string coordinate = std::to_string(kind) + ":" + key + ":" + std::string(d);
  return detail::event(5, {Tag{"a", std::move(coordinate)}});
}

SdkResult<UnsignedEvent> build_workflow_delete(std::string_view author, const Uuid& workflow) {
  // The workflow UUID string becomes the d part of the coordinate, so the author check and range
  // rules apply unchanged.
  return build_delete_addressable(30620, author, workflow.str());
}

}  // namespace sorn::sdk
