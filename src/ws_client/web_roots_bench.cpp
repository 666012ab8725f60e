// The cost of reading the built-in web roots into an OpenSSL store, paid once per wss:// publish (on a
// helper thread while TCP connects), and of parsing a typical relay frame.
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "ws_client/message.h"
#include "ws_client/web_roots.h"

namespace {

void BM_LoadWebRoots(benchmark::State& state) {
  const std::string_view pem = sorn::ws_client::web_roots_pem();
  for (auto _ : state) {
    X509_STORE* store = X509_STORE_new();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 != nullptr) X509_STORE_add_cert(store, info->x509);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    BIO_free(bio);
    X509_STORE_free(store);
  }
}
BENCHMARK(BM_LoadWebRoots)->Unit(benchmark::kMillisecond);

void BM_ParseOk(benchmark::State& state) {
  const std::string frame = R"(["OK",")" + std::string(64, 'a') + R"(",true,"duplicate: already have this event"])";
  for (auto _ : state) benchmark::DoNotOptimize(sorn::ws_client::parse_relay_message(frame));
}
BENCHMARK(BM_ParseOk);

}  // namespace
