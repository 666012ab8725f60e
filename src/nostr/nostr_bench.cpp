// Costs of the Nostr layer's hot operations, kept for comparison as the code changes.
#include <benchmark/benchmark.h>

#include "nostr/event.h"
#include "nostr/nip44.h"

namespace {

using namespace sorn;

// Static, so every benchmark uses one key, generated once.
const nostr::SecretKey& key() {
  static const nostr::SecretKey k = nostr::SecretKey::generate();
  return k;
}

const nostr::Tags& tags() {
  // Fixed tags and content keep each iteration's input identical, so results compare across runs.
  static const nostr::Tags t = {{"h", "0f8e7d6c-5b4a-4392-8170-6a5b4c3d2e1f"},
                                {"p", "0db3a83801eb8931cba9dd2864d0726a1b0f665a625d227af225bd90926e2d7d"},
                                {"e", std::string(64, 'a'), "", "reply"}};
  return t;
}

const std::string content =
    "A channel message of typical length, with \"quotes\", a line\nbreak and caf\xc3\xa9.";

void BM_EventId(benchmark::State& state) {
  const std::string pub = key().public_key().hex();
  // Only id hashing is timed; the public key hex is computed before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(nostr::compute_id(pub, 1700000000, 9, tags(), content));
}
BENCHMARK(BM_EventId);

void BM_SignEvent(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nostr::sign_event(key(), 1700000000, 9, tags(), content));
}
BENCHMARK(BM_SignEvent);

void BM_VerifyEvent(benchmark::State& state) {
  // Signed once before the loop, so each iteration times verification alone.
  const nostr::Event ev = nostr::sign_event(key(), 1700000000, 9, tags(), content);
  for (auto _ : state) benchmark::DoNotOptimize(nostr::verify_event(ev));
}
BENCHMARK(BM_VerifyEvent);

void BM_Nip44ConversationKey(benchmark::State& state) {
  // The peer key is generated once, so each iteration times only ECDH and HKDF-extract.
  const nostr::PublicKey peer = nostr::SecretKey::generate().public_key();
  for (auto _ : state) benchmark::DoNotOptimize(nip44::conversation_key(key(), peer));
}
BENCHMARK(BM_Nip44ConversationKey);

void BM_Nip44Encrypt(benchmark::State& state) {
  const auto ck = nip44::conversation_key(key(), nostr::SecretKey::generate().public_key()).value();
  const std::string plaintext(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(nip44::encrypt(plaintext, ck));
  // Throughput counts plaintext bytes; 65535 is the largest plaintext encrypt accepts.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Nip44Encrypt)->Arg(64)->Arg(1024)->Arg(65535);

void BM_Nip44Decrypt(benchmark::State& state) {
  const auto ck = nip44::conversation_key(key(), nostr::SecretKey::generate().public_key()).value();
  // The payload is built once; each iteration times MAC check, decryption and padding check only.
  const std::string payload =
      nip44::encrypt(std::string(static_cast<std::size_t>(state.range(0)), 'x'), ck).value();
  for (auto _ : state) benchmark::DoNotOptimize(nip44::decrypt(payload, ck));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Nip44Decrypt)->Arg(64)->Arg(1024)->Arg(65535);

}  // namespace
