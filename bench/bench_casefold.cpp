// Case-insensitive name comparison: the ASCII fast path against full
// Unicode folding, for the name tests that run on every selection change.
#include <benchmark/benchmark.h>

#include <string>

#include "zk/zkfoundation.h"

namespace {

// The names differ only in ASCII case, so an equal answer has to take in all 18 characters; an
// early mismatch would time almost nothing.
void BM_EqualAscii(benchmark::State& state) {
  const std::string a = "Scale 1:100 (Plan)", b = "SCALE 1:100 (PLAN)";
  for (auto _ : state) benchmark::DoNotOptimize(zkCaseInsensitiveEqual(a, b));
}
BENCHMARK(BM_EqualAscii);

void BM_EqualUnicode(benchmark::State& state) {
  // Full folding turns ß into ss, so these 24 and 26 characters are equal; folding one letter to
  // one letter would find them different.
  const std::string a = "Maßstab 1:100 (Grundriß)", b = "MASSSTAB 1:100 (GRUNDRISS)";
  for (auto _ : state) benchmark::DoNotOptimize(zkCaseInsensitiveEqual(a, b));
}
BENCHMARK(BM_EqualUnicode);

// Folds the first name of BM_EqualAscii, so the two times can be set side by side.
void BM_FoldAscii(benchmark::State& state) {
  const std::string a = "Scale 1:100 (Plan)";
  for (auto _ : state) benchmark::DoNotOptimize(zkFoldCase(a));
}
BENCHMARK(BM_FoldAscii);

void BM_FoldUnicode(benchmark::State& state) {
  const std::string a = "Maßstab 1:100 (Grundriß)";
  for (auto _ : state) benchmark::DoNotOptimize(zkFoldCase(a));
}
BENCHMARK(BM_FoldUnicode);

void BM_PrefixAscii(benchmark::State& state) {
  // Only the S differs in case, so all six characters of the prefix have to match.
  const std::string text = "Scale 123", prefix = "scale ";
  std::size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(zkHasPrefixCaseInsensitive(text, prefix, &n));
}
BENCHMARK(BM_PrefixAscii);

}  // namespace

BENCHMARK_MAIN();
