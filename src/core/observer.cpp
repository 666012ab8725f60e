/*
 * Checks the payload size, then NIP-44-encrypts the caller's JSON with a key derived from the
 * sender's secret and the recipient's public key. The JSON is zeroed on every exit. Also renders
 * each error kind as text.
 */
#include "core/observer.h"

#include "nostr/nip44.h"
#include "util/wipe.h"

namespace sorn::core::observer {

namespace {

ObserverPayloadError nip44_error(std::string text) {
  ObserverPayloadError e;
  e.kind = ObserverPayloadError::Kind::Nip44Error;
  e.text = std::move(text);
  return e;
}

}  // namespace

std::string ObserverPayloadError::message() const {
  switch (kind) {
    case Kind::Nip44Error:
      return "NIP-44 error: " + text;
    case Kind::JsonError:
      return "JSON error: " + text;
    case Kind::InvalidCiphertextLength:
      return "invalid NIP-44 ciphertext length: " + std::to_string(length);
    case Kind::PlaintextTooLarge:
      return "observer plaintext exceeds " + std::to_string(max) + " bytes (got " + std::to_string(got) + ")";
    case Kind::InvalidPayloadField:
      return "invalid payload field: " + text;
  }
  // Reached only when kind holds a value outside the enum.
  return "NIP-44 error: " + text;
}

Expected<std::string, ObserverPayloadError> encrypt_observer_payload(const nostr::SecretKey& sender,
                                                                     const nostr::PublicKey& recipient,
                                                                     std::string payload_json) {
  // The guard's destructor runs on every return, including the size error, so the taken-over JSON
  // is wiped whatever the outcome; an empty string is left alone.
  struct Wipe {
    std::string& s;
    ~Wipe() {
      if (!s.empty()) secure_wipe(s.data(), s.size());
    }
  } guard{payload_json};

  // 65535 bytes pass and 65536 fail, before any key work is done.
  if (payload_json.size() > kMaxObserverPlaintextBytes) {
    ObserverPayloadError e;
    e.kind = ObserverPayloadError::Kind::PlaintextTooLarge;
    e.max = kMaxObserverPlaintextBytes;
    e.got = payload_json.size();
    return unexpected(std::move(e));
  }
  // A failure from either key derivation or encryption is reported as Nip44Error with the
  // library's text.
  auto key = nip44::conversation_key(sender, recipient);
  if (!key) return unexpected(nip44_error(key.error()));
  auto payload = nip44::encrypt(payload_json, *key);
  if (!payload) return unexpected(nip44_error(payload.error()));
  return std::move(*payload);
}

}  // namespace sorn::core::observer
