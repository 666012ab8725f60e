#include "nostr/crypto.h"

#include <openssl/conf.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "util/wipe.h"

namespace sorn::crypto {

namespace {

// OpenSSL fails here only when it runs out of memory or its default provider is missing; neither can
// be answered sensibly by the caller, so it is a hard stop rather than a silently wrong digest.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fatal: OpenSSL %s failed\n", what);
  std::abort();
}

// MACs and ciphers need no configuration file, so OpenSSL starts without reading one (a file read and
// parse at every run that uses them); the file is read before the first TLS context instead
// (load_tls_configuration). SHA-256 (sha256.cpp) does not start OpenSSL at all.
void start_openssl() {
  static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
  if (!started) fail("initialisation");
}

// Fetched once on first use: fetching walks the provider tables, which costs more than hashing a
// short message.
EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = [] {
    start_openssl();
    EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (m == nullptr) fail("HMAC fetch");
    return m;
  }();
  return mac;
}

EVP_KDF* hkdf_algorithm() {
  static EVP_KDF* kdf = [] {
    start_openssl();
    EVP_KDF* k = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (k == nullptr) fail("HKDF fetch");
    return k;
  }();
  return kdf;
}

struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// OpenSSL's parameter API takes non-const pointers even for inputs it only reads.
void* mut(const void* p) { return const_cast<void*>(p); }

char kSha256Name[] = "SHA256";

}  // namespace

void load_tls_configuration() {
  static std::once_flag once;
  std::call_once(once, [] {
    start_openssl();
    // OPENSSL_CONF or the system's file, as OpenSSL itself would read it; a missing file is no error.
    if (CONF_modules_load_file(nullptr, nullptr,
                               CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE) <= 0) {
      ERR_clear_error();
    }
  });
}

Hash32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> first,
                   std::span<const std::uint8_t> second) {
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(hmac_algorithm()));
  if (!ctx) fail("HMAC context");
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, kSha256Name, 0),
      OSSL_PARAM_construct_end(),
  };
  // An empty key is legal HMAC; OpenSSL wants a non-null pointer for it.
  static const std::uint8_t kEmpty = 0;
  const std::uint8_t* k = key.empty() ? &kEmpty : key.data();
  if (EVP_MAC_init(ctx.get(), k, key.size(), params) != 1) fail("HMAC init");
  for (const auto part : {first, second}) {
    if (!part.empty() && EVP_MAC_update(ctx.get(), part.data(), part.size()) != 1) fail("HMAC update");
  }
  Hash32 out{};
  std::size_t len = 0;
  if (EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1 || len != out.size()) fail("HMAC final");
  return out;
}

Hash32 hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  return hmac_sha256(key, data, {});
}

Hash32 hkdf_extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm) {
  // RFC 5869: PRK = HMAC-Hash(salt, IKM), with a zero-filled salt of hash length when none is given.
  if (salt.empty()) {
    const Hash32 zero{};
    return hmac_sha256(zero, ikm);
  }
  return hmac_sha256(salt, ikm);
}

std::vector<std::uint8_t> hkdf_expand(std::span<const std::uint8_t> prk, std::span<const std::uint8_t> info,
                                      std::size_t length) {
  std::vector<std::uint8_t> out(length);
  if (length == 0) return out;
  if (length > 255 * 32 || prk.size() < 32) {
    // Outside what RFC 5869 allows; callers pass constants, so this is a programming error.
    fail("HKDF-Expand length");
  }
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(hkdf_algorithm()));
  if (!ctx) fail("HKDF context");
  int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  static const std::uint8_t kEmpty = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, kSha256Name, 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mut(prk.data()), prk.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mut(info.empty() ? &kEmpty : info.data()),
                                        info.size()),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) fail("HKDF-Expand");
  return out;
}

namespace {

void chacha20_to(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                 const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  start_openssl();
  // OpenSSL's ChaCha20 takes a 16-byte IV: the 32-bit block counter (little-endian) and then the
  // 96-bit nonce of RFC 8439. The counter starts at 0.
  std::array<std::uint8_t, 16> iv{};
  std::copy(nonce.begin(), nonce.end(), iv.begin() + 4);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) fail("ChaCha20 context");
  if (EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key.data(), iv.data()) != 1)
    fail("ChaCha20 init");
  // EVP_EncryptUpdate takes an int length; feed large inputs in pieces. In and out may be the same.
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = std::min<std::size_t>(size - done, 1u << 30);
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(chunk)) != 1 ||
        static_cast<std::size_t>(written) != chunk) {
      fail("ChaCha20");
    }
    done += chunk;
  }
  secure_wipe(iv.data(), iv.size());
}

}  // namespace

std::vector<std::uint8_t> chacha20(std::span<const std::uint8_t, 32> key,
                                   std::span<const std::uint8_t, 12> nonce,
                                   std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(data.size());
  chacha20_to(key, nonce, data.data(), out.data(), data.size());
  return out;
}

void chacha20_in_place(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
                       std::span<std::uint8_t> data) {
  chacha20_to(key, nonce, data.data(), data.data(), data.size());
}

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "fatal: the operating system gives no random bytes\n");
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The lengths are public (fixed-size MACs and keys); only the contents must not leak through timing.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace sorn::crypto
