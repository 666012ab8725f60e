// The encrypted content of agent observer frames: the caller's compact JSON payload, NIP-44 v2 encrypted
// to the recipient.
#pragma once

#include <cstddef>
#include <string>

#include "nostr/keys.h"
#include "sdk/channel_rules.h"
#include "util/expected.h"

namespace sorn::core::observer {

inline constexpr std::size_t kMaxObserverPlaintextBytes = 65535;

struct ObserverPayloadError {
  enum class Kind { Nip44Error, JsonError, InvalidCiphertextLength, PlaintextTooLarge, InvalidPayloadField };
  Kind kind = Kind::Nip44Error;
  std::string text;        // Nip44Error, JsonError, InvalidPayloadField
  std::size_t length = 0;  // InvalidCiphertextLength
  std::size_t max = 0;     // PlaintextTooLarge
  std::size_t got = 0;     // PlaintextTooLarge

  std::string message() const;
};

// `payload_json` is the payload record already written as one compact JSON object (for agent requests,
// the serialised ObserverEvent); it is taken over and zeroed before it is released, whatever the outcome.
Expected<std::string, ObserverPayloadError> encrypt_observer_payload(const nostr::SecretKey& sender,
                                                                     const nostr::PublicKey& recipient,
                                                                     std::string payload_json);

using sdk::content_looks_like_nip44;

}  // namespace sorn::core::observer
