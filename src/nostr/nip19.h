// NIP-19 bech32 entities (bech32 only, never bech32m).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/expected.h"
#include "util/wipe.h"

namespace sorn::nip19 {

using Bytes32 = std::array<std::uint8_t, 32>;

struct Profile {  // nprofile
  Bytes32 pubkey{};
  std::vector<std::string> relays;
};
struct EventPointer {  // nevent
  Bytes32 id{};
  std::vector<std::string> relays;
  std::optional<Bytes32> author;
  std::optional<std::uint32_t> kind;
};
struct AddressPointer {  // naddr
  std::string identifier;
  Bytes32 pubkey{};
  std::uint32_t kind = 0;
  std::vector<std::string> relays;
};
struct Npub {
  Bytes32 pubkey{};
};
struct Nsec {  // wiped when dropped
  Bytes32 seckey{};
  ~Nsec() { secure_wipe(seckey.data(), seckey.size()); }
};
struct Note {
  Bytes32 id{};
};

using Entity = std::variant<Npub, Nsec, Note, Profile, EventPointer, AddressPointer>;

// Errors name the problem ("invalid checksum", "unknown prefix \"x\"", ...), never the secret data.
// All-lower or all-upper case; bech32 only (a bech32m checksum is an error); at most 5000 characters.
// Unknown TLV types are skipped; of a repeated special, author or kind entry the first counts.
Expected<Entity, std::string> decode(std::string_view text);

std::string encode_npub(const Bytes32& pubkey);
std::string encode_nsec(const Bytes32& seckey);
std::string encode_note(const Bytes32& id);
// TLV entities fail when a relay or identifier is longer than 255 bytes (one TLV entry) or the result
// would pass NIP-19's 5000-character limit.
Expected<std::string, std::string> encode_nprofile(const Profile& p);
Expected<std::string, std::string> encode_nevent(const EventPointer& p);
Expected<std::string, std::string> encode_naddr(const AddressPointer& p);

}  // namespace sorn::nip19
