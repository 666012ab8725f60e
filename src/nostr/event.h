// NIP-01 events: canonical serialisation, ids, BIP-340 signatures.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nostr/keys.h"
#include "util/expected.h"
#include "util/json.h"
#include "util/json_doc.h"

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

// An event's fields where they stand in a json::Doc (a query reply read once): nothing is copied, so a
// reply's events can be checked in place and only the one a command keeps made into an Event. The tags
// are the event's tags array, every element an array of strings (event_ref_from_json checks it).
struct EventRef {
  std::string_view id, pubkey;
  std::int64_t created_at = 0;
  std::uint16_t kind = 0;
  json::View tags;
  std::string_view content, sig;
};

// The NIP-01 id hash of an event written piece by piece: the serialisation is hashed as it is written, a
// buffer at a time, and never held whole.
class IdHasher {
 public:
  IdHasher(std::string_view pubkey_hex, std::int64_t created_at, std::uint16_t kind);
  ~IdHasher();
  IdHasher(const IdHasher&) = delete;
  IdHasher& operator=(const IdHasher&) = delete;
  void begin_tag();
  void value(std::string_view v);
  void end_tag();
  std::array<std::uint8_t, 32> finish(std::string_view content);

 private:
  struct State;
  std::unique_ptr<State> s_;
  bool first_tag_ = true, first_value_ = true;
};

std::array<std::uint8_t, 32> id_hash(const EventRef& ev);
// The BIP-340 signature over an id already known to be the hash of the event's fields; false for a key or
// signature that is not lower-case hex of its length.
bool verify_signature(std::string_view pubkey_hex, const std::array<std::uint8_t, 32>& id,
                      std::string_view sig_hex);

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
bool has_valid_id(const EventRef& ev);
bool verify_event(const EventRef& ev);

// The event as a typed record: id, pubkey, created_at, kind, tags, content, sig (in that order).
json::Value to_json(const Event& ev);
// Reads an event object; the error names the first missing or ill-typed field.
Expected<Event, std::string> event_from_json(const json::Value& v);
Expected<Event, std::string> event_from_json(json::View v);
// The same reading and errors, the fields left where they stand. A string may hold an unpaired surrogate (a
// relay's reply read as JSON.parse reads it): it is a character of the string, hashed as its escape, as
// JSON.stringify writes it. Members no NIP-01 field uses are not read, whatever they hold.
Expected<EventRef, std::string> event_ref_from_json(json::View v);
Event to_event(const EventRef& ev);
// A copy of tags already checked to be an array of arrays of strings.
Tags copy_tags(json::View tags);

// Seconds since the Unix epoch.
std::int64_t unix_now();

}  // namespace sorn::nostr
