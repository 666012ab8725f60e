/*
 * Parses, builds, copies and drops secp256k1 secret keys, and checks x-only public keys. Parsing
 * and generating both end in from_bytes, which range-checks the secret with the library's static
 * context and derives the public key through one shared, randomised context. The derived public
 * key is cached beside the secret. Moves, assignment, wipe and the destructor zero the secret
 * bytes they replace or leave behind. parse_with_reason tries hex first and then NIP-19, and parse
 * reduces every failure to one fixed message.
 */
#include "nostr/keys.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "nostr/crypto.h"
#include "nostr/nip19.h"
#include "nostr/secp_context.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/wipe.h"

namespace sorn::nostr {

namespace detail {

// Built once, on first use, and shared by every later call; the static local makes that first
// build thread-safe. Failing to create or randomise it aborts the process.
const secp256k1_context* secp_context() {
  static secp256k1_context* ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    if (c == nullptr) {
      std::fprintf(stderr, "fatal: cannot create the secp256k1 context\n");
      std::abort();
    }
    // Blinding against side channels while signing.
    std::array<std::uint8_t, 32> seed{};
    crypto::random_bytes(seed);
    if (secp256k1_context_randomize(c, seed.data()) != 1) {
      std::fprintf(stderr, "fatal: cannot randomise the secp256k1 context\n");
      std::abort();
    }
    // The context keeps its own blinding state, so the seed is not needed after randomising.
    secure_wipe(seed.data(), seed.size());
    return c;
  }();
  return ctx;
}

}  // namespace detail

namespace {

constexpr std::string_view kInvalidSecretKey = "Invalid secret key";

// Derives the x-only public key; the secret must already have passed secp256k1_ec_seckey_verify.
PublicKey derive_public(const std::array<std::uint8_t, 32>& secret) {
  const secp256k1_context* ctx = detail::secp_context();
  secp256k1_keypair keypair;
  secp256k1_xonly_pubkey xonly;
  std::array<std::uint8_t, 32> out{};
  // The && chain stops at the first failed step, but the keypair holds the secret and is wiped
  // either way.
  const bool ok = secp256k1_keypair_create(ctx, &keypair, secret.data()) == 1 &&
                  secp256k1_keypair_xonly_pub(ctx, &xonly, nullptr, &keypair) == 1 &&
                  secp256k1_xonly_pubkey_serialize(ctx, out.data(), &xonly) == 1;
  secure_wipe(&keypair, sizeof keypair);
  // The caller has already verified the secret, so a failure here is not bad input and is not
  // reported as one.
  if (!ok) {
    std::fprintf(stderr, "fatal: public key derivation failed for a verified secret key\n");
    std::abort();
  }
  return PublicKey(out);
}

const char* entity_name(const nip19::Entity& e) {
  struct Visitor {
    const char* operator()(const nip19::Npub&) const { return "an npub"; }
    const char* operator()(const nip19::Nsec&) const { return "an nsec"; }
    const char* operator()(const nip19::Note&) const { return "a note"; }
    const char* operator()(const nip19::Profile&) const { return "an nprofile"; }
    const char* operator()(const nip19::EventPointer&) const { return "an nevent"; }
    const char* operator()(const nip19::AddressPointer&) const { return "an naddr"; }
  };
  return std::visit(Visitor{}, e);
}

// True when the text carries the bech32 prefix "nsec" (either case), so decoder errors can be shown
// as problems of an nsec string rather than of a hex key.
bool looks_like_nsec(std::string_view text) {
  // "nsec1" is five characters, so shorter text cannot carry the prefix; "NSEC1qq…" lowers to
  // "nsec1" and matches.
  if (text.size() < 5) return false;
  const std::string head = text::ascii_lower(text.substr(0, 5));
  return head == "nsec1";
}

}  // namespace

Expected<PublicKey, std::string> PublicKey::from_hex(std::string_view hex) {
  if (hex.size() != 64) {
    return unexpected("invalid length: expected 64 hex digits, found " + std::to_string(hex.size()));
  }
  std::array<std::uint8_t, 32> b{};
  // The length is already 64, so decoding fails only on a non-hex character.
  if (!hex::decode_into(hex, b)) return unexpected(std::string("invalid hex"));
  return PublicKey(b);
}

std::string PublicKey::hex() const { return hex::encode(bytes_); }

bool PublicKey::is_valid_point() const {
  // Parsing needs no precomputed tables, so the static context will do.
  secp256k1_xonly_pubkey parsed;
  return secp256k1_xonly_pubkey_parse(secp256k1_context_static, &parsed, bytes_.data()) == 1;
}

SecretKey::~SecretKey() { wipe(); }

SecretKey::SecretKey(const SecretKey& o) : bytes_(o.bytes_), pub_(o.pub_) {}

SecretKey& SecretKey::operator=(const SecretKey& o) {
  if (this != &o) {
    wipe();
    bytes_ = o.bytes_;
    pub_ = o.pub_;
  }
  return *this;
}

// The source is wiped, so after a move only the destination holds the secret, and the source
// reports a default public key.
SecretKey::SecretKey(SecretKey&& o) noexcept : bytes_(o.bytes_), pub_(o.pub_) { o.wipe(); }

SecretKey& SecretKey::operator=(SecretKey&& o) noexcept {
  if (this != &o) {
    wipe();
    bytes_ = o.bytes_;
    pub_ = o.pub_;
    o.wipe();
  }
  return *this;
}

void SecretKey::wipe() {
  secure_wipe(bytes_.data(), bytes_.size());
  // The cached public key is reset as well, so a wiped key no longer names its former owner.
  pub_ = PublicKey();
}

Expected<SecretKey, std::string> SecretKey::from_bytes(const std::array<std::uint8_t, 32>& b) {
  // Rejects zero and every value at or above the curve order.
  if (secp256k1_ec_seckey_verify(secp256k1_context_static, b.data()) != 1) {
    return unexpected(std::string("secret key out of range"));
  }
  SecretKey k;
  k.bytes_ = b;
  k.pub_ = derive_public(b);
  return k;
}

Expected<SecretKey, std::string> SecretKey::parse_with_reason(std::string_view text) {
  // Hex goes first; a real nsec string holds 'n' and 's', so it never passes is_hex.
  if (text.size() == 64 && hex::is_hex(text)) {
    std::array<std::uint8_t, 32> b{};
    (void)hex::decode_into(text, b);
    auto k = from_bytes(b);
    // The local copy is wiped whether or not from_bytes accepted it.
    secure_wipe(b.data(), b.size());
    return k;
  }
  auto decoded = nip19::decode(text);
  if (decoded) {
    auto* nsec = std::get_if<nip19::Nsec>(&*decoded);
    if (nsec == nullptr) {
      return unexpected(std::string("expected an nsec string, found ") + entity_name(*decoded));
    }
    auto k = from_bytes(nsec->seckey);
    secure_wipe(nsec->seckey.data(), nsec->seckey.size());
    return k;
  }
  // Errors are chosen in order: nsec-prefixed text gets the decoder's reason, other 64-character
  // text "invalid hex", and anything else the length, e.g. 63 characters gives "found 63
  // characters".
  if (looks_like_nsec(text)) return unexpected("invalid nsec: " + decoded.error());
  if (text.size() == 64) return unexpected(std::string("invalid hex"));
  return unexpected("invalid length: expected 64 hex digits or an nsec string, found " +
                    std::to_string(text.size()) + " characters");
}

Expected<SecretKey, std::string> SecretKey::parse(std::string_view text) {
  auto k = parse_with_reason(text);
  // The reason is dropped so the message never depends on the input.
  if (!k) return unexpected(std::string(kInvalidSecretKey));
  return k;
}

SecretKey SecretKey::generate() {
  std::array<std::uint8_t, 32> b{};
  // Each rejected draw is replaced by a fresh one, until from_bytes accepts it.
  for (;;) {
    crypto::random_bytes(b);
    // A random 256-bit value is out of range with probability about 2^-128.
    auto k = from_bytes(b);
    if (k) {
      secure_wipe(b.data(), b.size());
      return std::move(*k);
    }
  }
}

PublicKey SecretKey::public_key() const { return pub_; }

}  // namespace sorn::nostr
