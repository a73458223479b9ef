#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reader/decode_number.h"
#include "reader/decode_text.h"

namespace {

void BM_IsPlainTextAscii(benchmark::State& state) {
  const std::string body(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(reader::IsPlainText(body));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IsPlainTextAscii)->Arg(16)->Arg(1 << 16);

void BM_IsPlainTextMixedUtf8(benchmark::State& state) {
  std::string body;
  while (body.size() < (1u << 16)) body += "Hall \xC3\xA9tage \xE2\x82\xAC 12 \xF0\x9F\x98\x80 ";
  for (auto _ : state) benchmark::DoNotOptimize(reader::IsPlainText(body));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_IsPlainTextMixedUtf8);

void BM_DecodeTextWithEscapes(benchmark::State& state) {
  std::string token = "\"";
  while (token.size() < (1u << 16)) token += "line of text\\n\\u00e9 and a tab\\t ";
  token += '"';
  for (auto _ : state) benchmark::DoNotOptimize(reader::DecodeText(token));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(token.size()));
}
BENCHMARK(BM_DecodeTextWithEscapes);

void DecodeAll(benchmark::State& state, const std::vector<std::string>& tokens) {
  for (auto _ : state) {
    for (const std::string& token : tokens) {
      double value = 0;
      benchmark::DoNotOptimize(reader::DecodeNumberTo(token, value));
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tokens.size()));
}

void BM_DecodeNumberShortIntegers(benchmark::State& state) {
  DecodeAll(state, {"0", "7", "42", "-17", "1234", "65535", "999999999999999"});
}
BENCHMARK(BM_DecodeNumberShortIntegers);

void BM_DecodeNumberFractions(benchmark::State& state) {
  DecodeAll(state, {"0.1", "3.25", "-12.5e3", "1.7976931348623157e308", "2.5e-310",
                    "12345678901234567890", "0.30000000000000004"});
}
BENCHMARK(BM_DecodeNumberFractions);

}  // namespace

BENCHMARK_MAIN();
