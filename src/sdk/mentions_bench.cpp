// Mention scanning on hostile and busy texts: 64 KiB made of "@" against 5,000 known names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sdk/mentions.h"

namespace {

constexpr std::size_t kTextBytes = 64 * 1024;

std::vector<std::string> known_names() {
  std::vector<std::string> names;
  names.reserve(5000);
  for (int i = 0; i < 5000; ++i) names.push_back("Member Name " + std::to_string(i));
  return names;
}

std::string repeat(const std::string& unit) {
  std::string s;
  while (s.size() + unit.size() <= kTextBytes) s += unit;
  return s;
}

void run(benchmark::State& state, const std::string& text) {
  const auto names = known_names();
  for (auto _ : state) benchmark::DoNotOptimize(sorn::sdk::extract_at_mentions_with_known(text, names));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Only the first "@" may start a mention.
void BM_AtRun(benchmark::State& state) { run(state, std::string(kTextBytes, '@')); }
// Every other byte is an eligible "@".
void BM_AtSpaced(benchmark::State& state) { run(state, repeat("@ ")); }
// Every "@" walks deep into the names before failing.
void BM_AtNearMiss(benchmark::State& state) { run(state, repeat("@member name x ")); }
// Every "@" names a known member.
void BM_AtKnown(benchmark::State& state) { run(state, repeat("@member name 4321, ")); }

void BM_StripCode(benchmark::State& state) {
  const std::string text = repeat("``` `@x` text\n");
  for (auto _ : state) benchmark::DoNotOptimize(sorn::sdk::strip_code_regions(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_AtRun);
BENCHMARK(BM_AtSpaced);
BENCHMARK(BM_AtNearMiss);
BENCHMARK(BM_AtKnown);
BENCHMARK(BM_StripCode);
