// Loading (check included) and printing a configuration document held in memory, and how much
// memory the loaded record takes next to the document. The document is the one of
// bench_document.h: ORVANE_BENCH_DOC, ORVANE_BENCH_SHAPE, or about 100 MB generated.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "bench/bench_document.h"
#include "model/load_configuration.h"
#include "render/print_line.h"

namespace {

using bench::Document;

std::size_t RecordBytes(const model::Orvane& record) {
  const model::Section* sections[] = {&record.Device,  &record.Zone,       &record.ZoneGroup,
                                      &record.Input,   &record.Output,     &record.Reader,
                                      &record.Channel, &record.AccessGroup};
  std::size_t bytes = 0;
  for (const model::Section* section : sections) {
    if (section->Rows) bytes += section->Rows->tape().capacity();
    if (section->Keys) {
      for (std::size_t i = 0; i < section->Keys->size(); ++i) {
        bytes += sizeof(std::size_t) + (*section->Keys)[i].size();
      }
    }
  }
  return bytes;
}

// The whole load: the check and the filling of a fresh record in one pass (the record's memory is
// touched for the first time in every iteration, as in a real run). Unlike the run, it keeps the
// rows of every section and the whole document in memory: the run keeps only the zone rows and
// gives the document's memory back behind the load (bench/e2e.py times the whole run).
void BM_LoadConfiguration(benchmark::State& state) {
  const std::string& document = Document();
  std::size_t record_bytes = 0;
  for (auto _ : state) {
    model::Orvane record;
    auto failure = model::LoadConfiguration(document, record);
    if (failure) {
      state.SkipWithError("the benchmark document does not load");
      break;
    }
    record_bytes = RecordBytes(record);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
  state.counters["record_per_document_byte"] =
      static_cast<double>(record_bytes) / static_cast<double>(document.size());
  state.SetLabel(bench::DocumentLabel());
}
BENCHMARK(BM_LoadConfiguration)->Unit(benchmark::kMillisecond)->UseRealTime();

// The zone rows line: built in one buffer and written once, here to /dev/null.
void BM_PrintZoneRows(benchmark::State& state) {
  model::Orvane record;
  if (model::LoadConfiguration(Document(), record) || !record.Zone.Rows) {
    state.SkipWithError("the benchmark document has no zone rows");
    return;
  }
  int null_device = open("/dev/null", O_WRONLY);
  platform::Stream stream(null_device);
  std::size_t written = 0;
  for (auto _ : state) written = render::PrintLine(stream, *record.Zone.Rows).written;
  close(null_device);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
  state.counters["output_MB"] = static_cast<double>(written) / (1 << 20);
  state.SetLabel(bench::DocumentLabel());
}
BENCHMARK(BM_PrintZoneRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
