// Memory records (engrams): an agent's memories for its owner, as addressable kind 30174 events whose
// content is a NIP-44 v2 encryption of a small JSON body. The `d` tag is an HMAC of the memory's name
// under the agent-owner conversation key, so the relay learns neither names nor contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "nostr/event.h"
#include "nostr/keys.h"
#include "nostr/nip44.h"
#include "util/expected.h"

namespace sorn::core::engram {

inline constexpr std::uint16_t kKind = 30174;
inline constexpr std::size_t kMaxPlaintextBytes = 65535;
inline constexpr std::size_t kMaxSlugBytes = 255;
inline constexpr std::size_t kMaxSegmentBytes = 64;

struct EngramError {
  enum class Kind {
    InvalidSlug,
    InvalidBody,
    InvalidEnvelope,
    DecryptFailed,
    EncryptFailed,
    BodyTooLarge,
    SignFailed
  };
  Kind kind = Kind::InvalidBody;
  std::string text;      // InvalidSlug, InvalidBody, InvalidEnvelope, EncryptFailed, SignFailed
  std::size_t size = 0;  // BodyTooLarge

  static EngramError invalid_slug(std::string t) { return {Kind::InvalidSlug, std::move(t), 0}; }
  static EngramError invalid_body(std::string t) { return {Kind::InvalidBody, std::move(t), 0}; }
  static EngramError invalid_envelope(std::string t) { return {Kind::InvalidEnvelope, std::move(t), 0}; }
  static EngramError decrypt_failed() { return {Kind::DecryptFailed, {}, 0}; }
  static EngramError encrypt_failed(std::string t) { return {Kind::EncryptFailed, std::move(t), 0}; }
  static EngramError body_too_large(std::size_t n) { return {Kind::BodyTooLarge, {}, n}; }
  static EngramError sign_failed(std::string t) { return {Kind::SignFailed, std::move(t), 0}; }

  std::string message() const;
};

template <class T>
using EngramResult = Expected<T, EngramError>;

// The decrypted body of a record.
struct Body {
  struct Core {  // the reserved slug "core": the agent's profile
    std::string profile;
  };
  struct Memory {  // a "mem/..." slug; no value marks a deleted memory (a tombstone)
    std::string slug;
    std::optional<std::string> value;
  };
  std::variant<Core, Memory> v;

  static Body core(std::string profile) { return Body{Core{std::move(profile)}}; }
  static Body memory(std::string slug, std::optional<std::string> value) {
    return Body{Memory{std::move(slug), std::move(value)}};
  }
  bool is_core() const { return std::holds_alternative<Core>(v); }
  // "core" for Core.
  std::string_view slug() const;

  // Compact JSON, keys in the order slug, then profile or value.
  std::string to_json_bytes() const;
  static EngramResult<Body> from_json_bytes(std::string_view bytes);
};

// One row of a memory listing.
struct Listing {
  std::string slug;
  std::string event_id;  // 64 lower-case hex
  std::uint64_t created_at = 0;
};

EngramResult<void> validate_slug(std::string_view slug);
// "core" and "mem/..." stay as typed, anything else gets "mem/" in front; then validated. No case folding.
EngramResult<std::string> normalize_slug(std::string_view typed);

// The NIP-44 v2 conversation key; the same from either side. Fails (EncryptFailed) when the public key is
// not a point on the curve.
EngramResult<nip44::ConversationKey> conversation_key(const nostr::SecretKey& sk, const nostr::PublicKey& pk);
// 64 lower-case hex: HMAC-SHA256(conversation key, "agent-memory/v1/d-tag" 0x00 slug).
std::string d_tag(const nip44::ConversationKey& key, std::string_view slug);

// The created_at of a new version: never behind the version it replaces.
std::uint64_t monotonic_created_at(std::uint64_t now, std::optional<std::uint64_t> previous);

// Appends `text` as a JSON string literal.
void write_json_string(std::string& out, std::string_view text);

// Encrypts, addresses and signs a record with the agent's key. Signed here, never by the relay client, so
// it carries no owner-attestation tag.
EngramResult<nostr::Event> build_event(const nostr::SecretKey& agent, const nostr::PublicKey& owner,
                                       const Body& body, std::uint64_t created_at);
// The same with the conversation key already derived (a command derives it once, not once per record).
EngramResult<nostr::Event> build_event(const nostr::SecretKey& agent, const nostr::PublicKey& owner,
                                       const nip44::ConversationKey& key, const Body& body,
                                       std::uint64_t created_at);

// Checks the envelope, decrypts with the reader's secret key and the other party's public key, and binds the
// decrypted slug to the `d` tag the record was stored under. The signature is not checked here.
EngramResult<Body> validate_and_decrypt(const nostr::Event& ev, const nostr::PublicKey& expected_agent,
                                        const nostr::PublicKey& expected_owner,
                                        const nostr::SecretKey& reader, const nostr::PublicKey& peer);
// The same with the conversation key of reader and peer already derived.
EngramResult<Body> validate_and_decrypt(const nostr::Event& ev, const nostr::PublicKey& expected_agent,
                                        const nostr::PublicKey& expected_owner,
                                        const nip44::ConversationKey& key);

}  // namespace sorn::core::engram
