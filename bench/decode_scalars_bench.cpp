/*
 * Times the handling of single values, reading and printing: checking and unescaping string text,
 * turning number tokens into doubles, and writing doubles as text. Each benchmark builds its input
 * before the timed loop and passes results to DoNotOptimize, so that the compiler cannot drop the
 * work. The number benchmarks draw on one generator with a fixed seed, so for a given shape
 * decoding, appending and the standard library yardstick handle the same doubles and their items
 * per second can be set side by side.
 */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "reader/decode_number.h"
#include "reader/decode_text.h"
#include "render/append_number.h"
#include "render/line_buffer.h"

namespace {

void BM_IsPlainTextAscii(benchmark::State& state) {
  const std::string body(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(reader::IsPlainText(body));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// With 16 bytes the fixed cost of a call weighs most; with 65536 it is the speed per byte.
BENCHMARK(BM_IsPlainTextAscii)->Arg(16)->Arg(1 << 16);

void BM_IsPlainTextMixedUtf8(benchmark::State& state) {
  // Each piece is 24 bytes and holds sequences of two, three and four bytes. Only whole pieces are
  // added, so no sequence is cut: 2731 of them make 65544 bytes, which is why the rate below uses
  // body.size().
  std::string body;
  while (body.size() < (1u << 16)) body += "Hall \xC3\xA9tage \xE2\x82\xAC 12 \xF0\x9F\x98\x80 ";
  for (auto _ : state) benchmark::DoNotOptimize(reader::IsPlainText(body));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_IsPlainTextMixedUtf8);

void BM_DecodeTextWithEscapes(benchmark::State& state) {
  // The token keeps its quotes, and the doubled backslashes put escapes as written into it
  // (backslash and n, not a line break). The byte rate therefore counts the escaped form, not the
  // shorter decoded text.
  std::string token = "\"";
  while (token.size() < (1u << 16)) token += "line of text\\n\\u00e9 and a tab\\t ";
  token += '"';
  for (auto _ : state) benchmark::DoNotOptimize(reader::DecodeText(token));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(token.size()));
}
BENCHMARK(BM_DecodeTextWithEscapes);

// Numbers of four kinds that documents hold: doubles that need 16 or 17 significant digits,
// between -1000 and 1000 or with decimal exponents from -30 to 30 (so that both the fixed and
// the scientific form occur, in no order), short decimals (two places) and integers (up to
// 2^40, past the narrow integer forms).
enum class NumberShape { kLongDouble, kWideDouble, kShortDecimal, kInteger };

std::vector<double> Numbers(NumberShape shape, std::size_t count) {
  // The constant seed makes every call with the same shape and count return the same numbers.
  std::mt19937_64 random(1213);
  std::uniform_real_distribution<double> uniform(-1000.0, 1000.0);
  std::vector<double> numbers;
  numbers.reserve(count);
  while (numbers.size() < count) {
    switch (shape) {
      case NumberShape::kLongDouble:
        numbers.push_back(uniform(random));
        break;
      case NumberShape::kWideDouble: {
        // The remainder, 0 to 60, becomes an int before 30 is taken off; in the generator's
        // unsigned type, 5 - 30 would wrap instead of giving -25.
        const double scale = std::pow(10.0, static_cast<int>(random() % 61) - 30);
        numbers.push_back(uniform(random) * scale);
        break;
      }
      case NumberShape::kShortDecimal:
        // Hundredths from -1000000 to 999999: a remainder of 1000325 gives 325, hence 3.25.
        numbers.push_back(
            static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 100.0);
        break;
      case NumberShape::kInteger:
        // Values below 2^40 fit a double's 53-bit significand, so the conversion is exact.
        numbers.push_back(static_cast<double>(random() % (std::uint64_t{1} << 40)));
        break;
    }
  }
  return numbers;
}

// The numbers written as a document holds them, with their shortest digits, separated by commas.
std::string NumberTokens(NumberShape shape, std::size_t count, std::size_t& tokens) {
  std::string text;
  char buffer[40];
  for (double number : Numbers(shape, count)) {
    // The shortest form of a double takes at most 24 characters, so 40 suffice and the error code
    // needs no look. No terminating zero is written; `end` alone bounds the text.
    char* end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    text.append(buffer, end);
    text += ',';
  }
  tokens = count;
  return text;
}

constexpr std::size_t kNumbersPerPass = 4096;

void BM_DecodeNumbers(benchmark::State& state, NumberShape shape) {
  std::size_t tokens = 0;
  const std::string text = NumberTokens(shape, kNumbersPerPass, tokens);
  for (auto _ : state) {
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
      double value = 0;
      const std::optional<reader::NumberToken> token =
          reader::ReadNumberToken({at, static_cast<std::size_t>(end - at)});
      benchmark::DoNotOptimize(reader::DecodeNumber(*token, value));
      benchmark::DoNotOptimize(value);
      // Every number, the last included, is followed by a comma, so this step lands on the next
      // token or exactly on `end`. For "1,25," `at` goes from 0 to 2 to 5.
      at = token->end + 1;  // the comma
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tokens));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_DecodeNumbers, LongDoubles, NumberShape::kLongDouble);
BENCHMARK_CAPTURE(BM_DecodeNumbers, WideDoubles, NumberShape::kWideDouble);
BENCHMARK_CAPTURE(BM_DecodeNumbers, ShortDecimals, NumberShape::kShortDecimal);
BENCHMARK_CAPTURE(BM_DecodeNumbers, Integers, NumberShape::kInteger);

void BM_DecodeNumberOddTokens(benchmark::State& state) {
  // Among these are the largest finite double, a subnormal (2.5e-310) and an integer of 20 digits,
  // too large for a signed 64-bit integer.
  const std::vector<std::string> tokens = {"0.1",
                                           "3.25",
                                           "-12.5e3",
                                           "1.7976931348623157e308",
                                           "2.5e-310",
                                           "12345678901234567890",
                                           "0.30000000000000004"};
  std::vector<reader::NumberToken> read;
  // Tokens are read ahead, so the loop times DecodeNumber alone, whereas BM_DecodeNumbers includes
  // finding each token. A token points into its string, so `tokens` must stay unchanged while
  // `read` is in use.
  for (const std::string& token : tokens) read.push_back(*reader::ReadNumberToken(token));
  for (auto _ : state) {
    for (const reader::NumberToken& token : read) {
      double value = 0;
      benchmark::DoNotOptimize(reader::DecodeNumber(token, value));
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tokens.size()));
}
BENCHMARK(BM_DecodeNumberOddTokens);

void BM_AppendNumbers(benchmark::State& state, NumberShape shape) {
  const std::vector<double> numbers = Numbers(shape, kNumbersPerPass);
  render::LineBuffer line;
  for (auto _ : state) {
    // Without this the line would grow by another 4096 numbers in every iteration.
    line.Clear();
    for (double number : numbers) render::AppendNumber(line, number);
    benchmark::DoNotOptimize(line.view().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}
BENCHMARK_CAPTURE(BM_AppendNumbers, LongDoubles, NumberShape::kLongDouble);
BENCHMARK_CAPTURE(BM_AppendNumbers, WideDoubles, NumberShape::kWideDouble);
BENCHMARK_CAPTURE(BM_AppendNumbers, ShortDecimals, NumberShape::kShortDecimal);
BENCHMARK_CAPTURE(BM_AppendNumbers, Integers, NumberShape::kInteger);

// The yardstick for the numbers above: the standard library's shortest round-trip digits of the
// same doubles, with nothing else between them.
void BM_PeerShortestDigits(benchmark::State& state, NumberShape shape) {
  const std::vector<double> numbers = Numbers(shape, kNumbersPerPass);
  // At 32 bytes a number, more than the 24 the longest can take, the limit `at + 32` stays inside
  // the buffer.
  std::vector<char> text(numbers.size() * 32);
  for (auto _ : state) {
    char* at = text.data();
    for (double number : numbers) at = std::to_chars(at, at + 32, number).ptr;
    benchmark::DoNotOptimize(text.data());
    // Makes the compiler treat the buffer as read here, so the digits must really be stored in
    // each iteration.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numbers.size()));
}
BENCHMARK_CAPTURE(BM_PeerShortestDigits, LongDoubles, NumberShape::kLongDouble);
BENCHMARK_CAPTURE(BM_PeerShortestDigits, WideDoubles, NumberShape::kWideDouble);
BENCHMARK_CAPTURE(BM_PeerShortestDigits, ShortDecimals, NumberShape::kShortDecimal);
BENCHMARK_CAPTURE(BM_PeerShortestDigits, Integers, NumberShape::kInteger);

}  // namespace

BENCHMARK_MAIN();
