// Throughput of the document check on a configuration document held in memory. The document is
// the one of bench_document.h: ORVANE_BENCH_DOC, ORVANE_BENCH_SHAPE, or about 100 MB generated.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_document.h"
#include "reader/check_document.h"

namespace {

using bench::Document;

void BM_CheckDocument(benchmark::State& state) {
  const std::string& document = Document();
  if (auto failure = reader::CheckDocument(document)) {
    static std::string error;
    error = "the benchmark document is not well-formed: " + std::string(failure->Text());
    state.SkipWithError(error.c_str());
  }
  for (auto _ : state) {
    auto failure = reader::CheckDocument(document);
    benchmark::DoNotOptimize(failure);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document.size()));
  state.counters["MB"] = static_cast<double>(document.size()) / (1 << 20);
  state.SetLabel(bench::DocumentLabel());
}
BENCHMARK(BM_CheckDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
