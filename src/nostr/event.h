// NIP-01 events: canonical serialisation, ids, BIP-340 signatures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nostr/keys.h"
#include "util/expected.h"
#include "util/json.h"

namespace sorn::nostr {

using Tag = std::vector<std::string>;
using Tags = std::vector<Tag>;

struct Event {
  std::string id;      // 64 lower-case hex
  std::string pubkey;  // 64 lower-case hex
  std::int64_t created_at = 0;
  std::uint16_t kind = 0;
  Tags tags;
  std::string content;
  std::string sig;  // 128 lower-case hex
};

// [0,"<pubkey>",<created_at>,<kind>,<tags>,"<content>"] with the JSON escaping of json::append_quoted.
std::string serialize_for_id(std::string_view pubkey_hex, std::int64_t created_at, std::uint16_t kind,
                             const Tags& tags, std::string_view content);
std::string compute_id(std::string_view pubkey_hex, std::int64_t created_at, std::uint16_t kind,
                       const Tags& tags, std::string_view content);

// Signs with fresh auxiliary randomness from the operating system.
Event sign_event(const SecretKey& key, std::int64_t created_at, std::uint16_t kind, Tags tags,
                 std::string content);

// BIP-340 primitives over a message of any length (Nostr signs 32-byte event ids).
std::array<std::uint8_t, 64> schnorr_sign(const SecretKey& key, std::span<const std::uint8_t> msg,
                                          const std::array<std::uint8_t, 32>& aux_rand);
bool schnorr_verify(const PublicKey& key, std::span<const std::uint8_t> msg,
                    const std::array<std::uint8_t, 64>& sig);

// Checks that the id and the author are lower-case hex and the id is the hash of the event's fields: what
// an event that is not signed by a trusted author can still be held to.
bool has_valid_id(const Event& ev);
// Checks that the id matches the contents and the signature verifies.
bool verify_event(const Event& ev);

// The event as a typed record: id, pubkey, created_at, kind, tags, content, sig (in that order).
json::Value to_json(const Event& ev);
// Reads an event object; the error names the first missing or ill-typed field.
Expected<Event, std::string> event_from_json(const json::Value& v);

// Seconds since the Unix epoch.
std::int64_t unix_now();

}  // namespace sorn::nostr
