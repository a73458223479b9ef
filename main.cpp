// The run: read data1.json, say whether it is well-formed, load it into the configuration record
// and print the zone rows on one line, or stop at the first failure with a message line, a
// failure report on standard error and exit status 2.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "model/document_arrival.h"
#include "model/load_configuration.h"
#include "model/orvane.h"
#include "model/value_list.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "platform/stream.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "reader/check_document.h"
#include "render/line_overlap.h"
#include "render/print_line.h"

namespace {

constexpr const char* kDocumentName = "data1.json";
constexpr int kFailureStatus = 2;
// From this size on, a document's zone rows line is built on a second thread while it loads.
constexpr std::size_t kOverlapFrom = std::size_t{8} << 20;
// From this size on, a document is loaded while a second thread still reads it.
constexpr std::size_t kArrivingFrom = std::size_t{8} << 20;

platform::TraceDepth TraceDepthSetting() {
  return platform::ParseTraceDepth(platform::EnvironmentValue("ORVANE_TRACEBACK"));
}

// Writes the report that begins with `first_line` and ends the process with status 2. The first
// line stands alone when no trace is wanted; otherwise an empty line and the trace follow.
// The first line goes out before anything that could need memory. Should memory run out while the
// report is being written (the trace needs some), the report is not begun again: the process ends
// at once with what was written so far and the same status.
[[noreturn]] void WriteReportAndExit(std::string_view first_line) {
  static bool report_begun = false;
  if (report_begun) platform::EndProcess(kFailureStatus);
  report_begun = true;
  const platform::Stream& error = platform::StandardError();
  platform::TraceDepth depth = TraceDepthSetting();
  error.Write(first_line);
  if (depth != platform::TraceDepth::kNone) {
    error.Write("\n");
    platform::WriteTrace(error, depth, 1);
  }
  platform::EndProcess(kFailureStatus);
}

// The failure report: "panic: " and the failure's own text, then the trace.
[[noreturn]] void ReportFailure(const std::string& text) {
  std::string first_line = "panic: " + text + "\n";
  WriteReportAndExit(first_line);
}

void PrintText(std::string_view text) {
  model::ValueList operands;
  operands.PushText(text);
  render::PrintLine(platform::StandardOutput(), operands);
}

// The document could not be read: the message line, then the report.
[[noreturn]] void ReportReadFailure(const platform::ReadFailure& failure) {
  PrintText("No read file");
  ReportFailure(failure.Text());
}

// The rows before `next` are in the line: the memory of their tape goes back, so that the line's
// memory takes the place of theirs.
void ReleaseWrittenRows(void* rows, const model::ListIterator& next) {
  static_cast<model::ValueList*>(rows)->ReleaseBefore(next);
}

// Gives back the memory of every part of the record but the zone rows, which keep their place.
void KeepOnlyZoneRows(model::Orvane& record) {
  record.Device = model::Device{};
  record.Zone.Keys.reset();
  record.ZoneGroup = model::ZoneGroup{};
  record.Input = model::Input{};
  record.Output = model::Output{};
  record.Reader = model::Reader{};
  record.Channel = model::Channel{};
  record.AccessGroup = model::AccessGroup{};
}

void PrintBoolean(bool value) {
  model::ValueList operands;
  operands.PushBoolean(value);
  render::PrintLine(platform::StandardOutput(), operands);
}

// The document while it is loaded (the validity line is not yet printed then), the last row
// start the load has passed, before which its memory has gone back, and the reading of the
// document if it is still arriving.
struct Loading {
  platform::FileBytes* document;
  const char* passed_row;
  platform::FileArrival* arriving;
};
// The load under way, if one is.
std::optional<Loading>& CurrentLoad() {
  static std::optional<Loading> load;
  return load;
}

// The load has passed the row start `row`: the document before it is not read again.
void ReleaseReadDocument(void* /*context*/, const char* row) {
  CurrentLoad()->passed_row = row;
  CurrentLoad()->document->ReleaseBefore(row);
}

[[noreturn]] void ReportOutOfMemory() {
  if (CurrentLoad() && CurrentLoad()->arriving != nullptr) {
    // The check below needs the whole file. Should its reading have failed, the run ends as it
    // would have had the file been read before the load; should the file have changed while it
    // was read, what it holds now is not known, and the report is of memory alone.
    platform::ReadFailure failure;
    if (!CurrentLoad()->arriving->Finish(failure)) {
      CurrentLoad().reset();
      if (failure.SystemError != 0) ReportReadFailure(failure);
    }
  }
  if (CurrentLoad()) {
    // Memory ran out in the pass that checks and loads. The run's lines stay what they would be
    // had the document been checked on its own first: the check alone needs no memory that the
    // load took, so it settles the validity line, and a document that is not well-formed ends
    // with its syntax failure as it would have without the load. What the load has passed, and
    // given back, was well-formed: the check goes on from there.
    const Loading state = *std::exchange(CurrentLoad(), std::nullopt);
    const std::string_view document = state.document->view();
    std::optional<reader::SyntaxFailure> syntax =
        state.passed_row != nullptr ? reader::CheckDocumentFromRow(document, state.passed_row)
                                    : reader::CheckDocument(document);
    PrintBoolean(!syntax);
    if (syntax) {
      PrintText("Error unmarshal");
      ReportFailure(syntax->Message);
    }
  }
  WriteReportAndExit("fatal error: out of memory\n");
}

std::size_t WaitForFile(void* file, std::size_t position) {
  return static_cast<platform::FileArrival*>(file)->WaitFor(position);
}

void ReadOrReport(platform::FileBytes& document) {
  platform::ReadFailure read_failure;
  if (!platform::ReadWholeFile(kDocumentName, document, read_failure)) {
    ReportReadFailure(read_failure);
  }
}

// One pass checks the document and loads it into `record`: the validity line is that pass's
// verdict, and a document that is not well-formed fails to load with the check's own failure.
// While it goes on, the document's memory goes back behind it, so that the record's takes its
// place. With `overlap`, the zone rows go to its second thread as they are loaded; with
// `arrival`, the document is still arriving.
std::optional<model::LoadFailure> LoadDocument(platform::FileBytes& document, model::Orvane& record,
                                               std::optional<render::LineOverlap>& overlap,
                                               platform::FileArrival* file,
                                               model::DocumentArrival* arrival) {
  CurrentLoad() = Loading{&document, nullptr, file};
  std::optional<model::LoadFailure> failure =
      model::LoadConfiguration(document.view(), record,
                               {ReleaseReadDocument, arrival, overlap ? &overlap->feed() : nullptr,
                                true, arrival != nullptr ? model::DocumentArrival::Next : nullptr});
  CurrentLoad().reset();
  return failure;
}

}  // namespace

// Nothing is thrown out of the run: allocation failures, in operator new or for a large block,
// end in ReportOutOfMemory, and no other part of the tool throws.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main() {
  platform::SetOutOfMemoryHandler(ReportOutOfMemory);
  platform::KeepRunningWhenWritesFail();

  model::Orvane record;

  // A large document is loaded while a second thread still reads it: the load waits for what
  // has not arrived.
  platform::FileBytes document;
  platform::FileArrival file;
  const bool arriving =
      platform::AddressSpaceUnlimited() && file.Start(kDocumentName, kArrivingFrom, document);
  if (!arriving) ReadOrReport(document);
  std::optional<model::DocumentArrival> arrival;
  if (arriving) {
    arrival.emplace(document.view(), WaitForFile, &file);
    arrival->Begin(file.TailSize());
  }

  // A large document's zone rows go to a second thread as they are loaded, which builds their
  // line beside the load. It takes room for them ahead of need, which a process with a limit on
  // its address space does not do.
  std::optional<render::LineOverlap> overlap;
  if (document.view().size() >= kOverlapFrom && platform::AddressSpaceUnlimited()) {
    overlap.emplace();
    if (!overlap->Start()) overlap.reset();
  }
  std::optional<model::LoadFailure> load_failure = LoadDocument(
      document, record, overlap, arriving ? &file : nullptr, arrival ? &*arrival : nullptr);
  if (arrival) {
    // The load stands if the file was read whole and the load read only what had arrived.
    // Otherwise it is done again, on its own: on the document as it stands where that is the
    // whole file and none of its memory has gone back (as after a fault near the front), else on
    // the file read again.
    platform::ReadFailure read_failure;
    const bool whole = file.Finish(read_failure);
    if (!whole && read_failure.SystemError != 0) ReportReadFailure(read_failure);
    if (!whole || !arrival->LoadReadArrived()) {
      overlap.reset();
      record = model::Orvane{};
      if (!whole || document.GaveBack()) {
        document.Release();
        ReadOrReport(document);
      }
      load_failure = LoadDocument(document, record, overlap, nullptr, nullptr);
    }
  }
  PrintBoolean(!load_failure || std::holds_alternative<model::TypeMismatch>(*load_failure));
  if (load_failure) {
    PrintText("Error unmarshal");
    ReportFailure(model::FailureText(*load_failure));
  }

  // Only the zone rows are read from here on: the document and the rest of the record give their
  // memory back before the line takes its own, and the rows give back theirs as it grows.
  // (The zone rows stay where they are until the second thread, which follows that very list,
  // has ended.)
  document.Release();
  KeepOnlyZoneRows(record);
  if (overlap) overlap->Finish(record.Zone.Rows ? &*record.Zone.Rows : nullptr);
  model::ValueList rows;
  if (record.Zone.Rows) rows = std::move(*record.Zone.Rows);
  record = model::Orvane{};
  const render::LineProgress progress{render::kRowsReleaseInterval, ReleaseWrittenRows, &rows};
  if (const render::LineBuffer* line = overlap ? overlap->Complete(rows, progress) : nullptr) {
    platform::StandardOutput().Write(line->view());
  } else {
    render::PrintLine(platform::StandardOutput(), rows, progress);
  }
  return 0;
}
