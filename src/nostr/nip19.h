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
struct Npub { Bytes32 pubkey{}; };
struct Nsec { Bytes32 seckey{}; };
struct Note { Bytes32 id{}; };

using Entity = std::variant<Npub, Nsec, Note, Profile, EventPointer, AddressPointer>;

// Errors name the problem ("invalid checksum", "unknown prefix \"x\"", ...), never the secret data.
Expected<Entity, std::string> decode(std::string_view text);

std::string encode_npub(const Bytes32& pubkey);
std::string encode_nsec(const Bytes32& seckey);
std::string encode_note(const Bytes32& id);
std::string encode_nprofile(const Profile& p);
std::string encode_nevent(const EventPointer& p);
std::string encode_naddr(const AddressPointer& p);

}  // namespace sorn::nip19
