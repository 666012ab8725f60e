// SHA-256 through OpenSSL's low-level interface. Every EVP digest in OpenSSL 3 (EVP_Digest, and the
// one-shot SHA256() too, which calls EVP_Q_digest) fetches its algorithm from a provider: the first
// fetch starts libcrypto, activates the default provider and builds its name tables, and an exit
// handler tears all of it down again, together about as much as the rest of a plain command's run.
// SHA256_Init/Update/Final run the same compression code directly, with none of that, so a command
// that only hashes and signs (an http:// relay) never starts the provider machinery; TLS still does.
// They are deprecated in OpenSSL 3.0 but kept in it; this file alone opts in to them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "nostr/crypto.h"
#include "util/wipe.h"

namespace sorn::crypto {

Hash32 sha256(std::span<const std::uint8_t> data) {
  static_assert(SHA256_DIGEST_LENGTH == std::tuple_size_v<Hash32>);
  SHA256_CTX ctx;
  Hash32 out{};
  // These fail only on a null context or digest pointer, which cannot happen here.
  if (SHA256_Init(&ctx) != 1 || SHA256_Update(&ctx, data.data(), data.size()) != 1 ||
      SHA256_Final(out.data(), &ctx) != 1) {
    std::fprintf(stderr, "fatal: SHA-256 failed\n");
    std::abort();
  }
  // Leave no trace of the input in the stack frame, as freeing an EVP digest context does.
  secure_wipe(&ctx, sizeof ctx);
  return out;
}

Hash32 sha256(std::string_view data) {
  return sha256(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

namespace {

SHA256_CTX* ctx_of(std::array<std::uint8_t, 128>& state) {
  static_assert(sizeof(SHA256_CTX) <= 128 && alignof(SHA256_CTX) <= 8);
  return std::launder(reinterpret_cast<SHA256_CTX*>(state.data()));
}

[[noreturn]] void sha256_failed() {
  std::fprintf(stderr, "fatal: SHA-256 failed\n");
  std::abort();
}

}  // namespace

Sha256::Sha256() {
  ::new (state_.data()) SHA256_CTX;
  if (SHA256_Init(ctx_of(state_)) != 1) sha256_failed();
}

Sha256::~Sha256() { secure_wipe(state_.data(), state_.size()); }

void Sha256::update(std::string_view data) {
  if (SHA256_Update(ctx_of(state_), data.data(), data.size()) != 1) sha256_failed();
}

Hash32 Sha256::finish() {
  Hash32 out{};
  if (SHA256_Final(out.data(), ctx_of(state_)) != 1) sha256_failed();
  return out;
}

}  // namespace sorn::crypto
