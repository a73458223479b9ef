#include "render/line_overlap.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "model/value.h"
#include "model/value_tape.h"
#include "platform/memory.h"
#include "render/append_value.h"

namespace render {
namespace {

// The rows the reader takes before it lets a load that waits for it go on.
constexpr std::size_t kBatch = std::size_t{1} << 20;

// The reader on this thread, for GiveUp.
LineOverlap*& ReaderOfThisThread() {
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): a handler takes no context
  thread_local LineOverlap* reader = nullptr;
  return reader;
}

}  // namespace

LineOverlap::~LineOverlap() {
  if (thread_.running && !finished_) {
    bool usable = false;
    feed_.Finish(nullptr, usable);  // stops the reader and waits for it
  }
  if (!parked_) platform::JoinThread(thread_);
}

bool LineOverlap::Start() {
  return platform::StartThread(thread_, Run, this);
}

void LineOverlap::Run(void* self) {
  static_cast<LineOverlap*>(self)->Read();
}

// Memory ran out on the reader's thread: the reader ends where its last whole row left it, and
// its thread waits for the process to end (it cannot return from here). The run goes on from
// that row with memory of its own.
void LineOverlap::GiveUp() {
  LineOverlap* const self = ReaderOfThisThread();
  self->parked_ = true;
  self->feed_.End(model::RowsFeed::Outcome::kLeft);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void LineOverlap::Read() {
  ReaderOfThisThread() = this;
  platform::SetThreadOutOfMemoryHandler(GiveUp);
  using Outcome = model::RowsFeed::Outcome;
  ValueTextWriter writer(line_);
  std::size_t release_at = kRowsReleaseInterval;
  for (;;) {
    const model::RowsFeed::Batch batch = feed_.Next(next_);
    if (batch.rows == nullptr) {
      feed_.End(Outcome::kStopped);
      return;
    }
    // The tape does not move while the reader reads it, and the rows before `batch.end` do not
    // change.
    model::tape::ValueTape& tape = batch.rows->tape();
    const std::uint8_t* const base = tape.data();
    const std::uint8_t* at = base + next_;
    const std::uint8_t* const stop = base + batch.end;
    const std::uint8_t* const enough = at + kBatch;
    // A row whose lists or maps have shapes kept beside the tape is not read beside the load,
    // which may be adding to those shapes while it reads.
    const std::size_t wide_row = feed_.WideRow();
    while (at < stop && at < enough) {
      if (static_cast<std::size_t>(at - base) >= wide_row) {
        feed_.End(Outcome::kLeft);
        return;
      }
      if (any_) line_.Append(' ');
      writer.Append(model::Value(tape, at));
      at = model::tape::SkipValue(tape, at);
      any_ = true;
      next_ = static_cast<std::size_t>(at - base);
      line_size_ = line_.size();
      if (line_size_ >= release_at) {
        tape.ReleaseBefore(next_);
        line_.TakeGivenBack(kRowsReleaseInterval + kTakenBeyond);
        release_at = line_size_ + kRowsReleaseInterval;
      }
    }
    if (batch.last && at == stop) {
      line_.Append('\n');
      line_size_ = line_.size();
      feed_.End(Outcome::kDone);
      return;
    }
    feed_.Read();
  }
}

void LineOverlap::Finish(const model::ValueList* rows) {
  bool usable = false;
  const model::RowsFeed::Outcome outcome = feed_.Finish(rows, usable);
  finished_ = true;
  if (!parked_) platform::JoinThread(thread_);
  if (!usable) {
    left_ = Left::kAll;
  } else if (outcome == model::RowsFeed::Outcome::kDone) {
    left_ = Left::kNothing;
  } else {
    // The line as it was after the last whole row.
    line_.SetEnd(line_.view().data() + line_size_);
    left_ = Left::kRest;
  }
}

const LineBuffer* LineOverlap::Complete(const model::ValueList& rows,
                                        const LineProgress& progress) {
  switch (left_) {
    case Left::kNothing:
      return &line_;
    case Left::kRest: {
      const std::uint8_t* const tape = rows.tape().data();
      ContinueLine(line_, model::ListIterator(rows.tape(), tape + next_, tape + rows.tape().size()),
                   any_, progress);
      return &line_;
    }
    case Left::kAll:
      break;
  }
  return nullptr;
}

}  // namespace render
