// The run: read data1.json, say whether it is well-formed, load it into the configuration record
// and print the zone rows on one line, or stop at the first failure with a message line, a
// failure report on standard error and exit status 2.
#include <initializer_list>
#include <string_view>
#include <utility>
#include <variant>

#include "model/load_configuration.h"
#include "model/orvane.h"
#include "model/value_list.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "platform/stream.h"
#include "platform/trace.h"
#include "render/print_line.h"

namespace {

constexpr const char* kDocumentName = "data1.json";
constexpr int kFailureStatus = 2;

// Writes the report that begins with `first_line` and ends the process with status 2. The first
// line stands alone when no trace is wanted; otherwise an empty line and the trace follow.
// Nothing of it takes memory (the trace is built in fixed buffers), so it comes out whole when
// memory has run out.
[[noreturn]] void WriteReportAndExit(std::initializer_list<std::string_view> first_line) {
  const platform::Stream& error = platform::StandardError();
  const platform::TraceDepth depth =
      platform::ParseTraceDepth(platform::EnvironmentValue("ORVANE_TRACEBACK"));
  for (const std::string_view part : first_line) error.Write(part);
  if (depth != platform::TraceDepth::kNone) {
    error.Write("\n");
    platform::WriteTrace(error, depth, 1);
  }
  platform::EndProcess(kFailureStatus);
}

// The failure report: "panic: " and the failure's own text, then the trace. The first line is
// written in its three parts, so that a text as long as the document is not copied once more.
[[noreturn]] void ReportFailure(std::string_view text) {
  WriteReportAndExit({"panic: ", text, "\n"});
}

// Memory is exhausted: the fatal report.
[[noreturn]] void ReportOutOfMemory() {
  WriteReportAndExit({"fatal error: out of memory\n"});
}

void PrintText(std::string_view text) {
  model::ValueList operands;
  operands.PushText(text);
  render::PrintLine(platform::StandardOutput(), operands);
}

void PrintBoolean(bool value) {
  model::ValueList operands;
  operands.PushBoolean(value);
  render::PrintLine(platform::StandardOutput(), operands);
}

}  // namespace

// Nothing is thrown out of the run: allocation failures, in operator new or for a large block,
// end in ReportOutOfMemory, and no other part of the tool throws.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main() {
  platform::SetOutOfMemoryHandler(ReportOutOfMemory);
  platform::KeepRunningWhenWritesFail();

  // 1. An empty record.
  model::Orvane record;

  // 2-3. The whole document, or "No read file" and the report.
  platform::FileBytes document;
  platform::ReadFailure read_failure;
  if (!platform::ReadWholeFile(kDocumentName, document, read_failure)) {
    PrintText("No read file");
    ReportFailure(read_failure.Text());
  }

  // 4-5. One pass checks the document and loads it, so the validity line is that pass's verdict.
  // The load takes the document and gives its memory back as it goes; only the zone rows are
  // kept. Memory that runs out while the record is filled leaves the verdict standing.
  const auto load_failure =
      model::LoadConfiguration(std::move(document), record, model::KeptRows::kZoneOnly);
  PrintBoolean(model::WellFormed(load_failure));

  // 6. A load that failed: "Error unmarshal" and the report; memory that ran out while a
  // well-formed document was loaded, the fatal report.
  if (load_failure) {
    if (std::holds_alternative<model::OutOfMemory>(*load_failure)) ReportOutOfMemory();
    PrintText("Error unmarshal");
    ReportFailure(model::FailureText(*load_failure));
  }

  // 7. The zone rows, every row one operand. The line takes them and gives back their memory as
  // it grows past them.
  model::ValueList rows;
  if (record.Zone.Rows) rows = std::move(*record.Zone.Rows);
  render::PrintLine(platform::StandardOutput(), std::move(rows));

  // 8. Done.
  return 0;
}
