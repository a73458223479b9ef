// What a general SIMD JSON parser does with the same documents on the same machine: simdjson's
// DOM parse (it checks the whole document, UTF-8 included, and builds its tape of every value,
// numbers converted and strings unescaped). It is the yardstick for BM_CheckDocument and
// BM_LoadConfiguration: run the three binaries in turn on one document to see how far this
// host lets a one-pass reader go. Built only where the simdjson package is installed
// (Debian: libsimdjson-dev).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

#include "bench/bench_document.h"

namespace {

void BM_PeerDomParse(benchmark::State& state) {
  const std::string& document = bench::Document();
  // The parser's copy of the document carries the padding it reads past the end into.
  const simdjson::padded_string padded(document);
  simdjson::dom::parser parser;
  if (parser.allocate(padded.size()) != simdjson::SUCCESS) {
    state.SkipWithError("the parser could not take its memory");
    return;
  }
  simdjson::dom::element root;
  if (const auto error = parser.parse(padded).get(root); error != simdjson::SUCCESS) {
    static std::string message;
    message = std::string("the parser rejects the document: ") + simdjson::error_message(error);
    state.SkipWithError(message.c_str());
    return;
  }
  for (auto _ : state) {
    const auto error = parser.parse(padded).get(root);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document.size()));
  state.SetLabel(bench::DocumentLabel() + ", kernel " +
                 simdjson::get_active_implementation()->name());
}
BENCHMARK(BM_PeerDomParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
