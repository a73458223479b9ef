#pragma once

// The zone rows line built on a second thread while the load is still going, so that printing
// overlaps loading. The load hands the rows over as it completes them (model::RowsFeed); this
// reader turns each into text at once and gives back the tape memory of the rows it has written,
// so that the line takes the place of the rows as they are loaded. The line it makes is the line
// that would be built after the load; where it could not finish it (the rows were replaced,
// a row it leaves to the run, memory it could not get), the run builds the rest or all of it.

#include <cstddef>

#include "model/rows_feed.h"
#include "model/value_list.h"
#include "platform/thread.h"
#include "render/line_buffer.h"
#include "render/print_line.h"

namespace render {

class LineOverlap {
 public:
  LineOverlap() = default;
  LineOverlap(const LineOverlap&) = delete;
  LineOverlap& operator=(const LineOverlap&) = delete;
  LineOverlap(LineOverlap&&) = delete;
  LineOverlap& operator=(LineOverlap&&) = delete;
  // Stops the reader if it still runs.
  ~LineOverlap();

  // Starts the reader; false when no second thread can be had.
  bool Start();
  // What the load hands the zone rows to.
  model::RowsFeed& feed() { return feed_; }

  // After a load that succeeded, with `rows` the final zone rows (nullptr when there are none):
  // ends the reader, waiting for it to write what is left of those rows.
  void Finish(const model::ValueList* rows);
  // Then, with the same rows (moved elsewhere, perhaps): the whole line, line feed included, the
  // rows the reader left written after its own (the tape memory of the rows before the next one
  // to be told to `progress`, as BuildLine does); or nullptr when nothing the reader made is of
  // use, and the line is to be built from the start.
  const LineBuffer* Complete(const model::ValueList& rows, const LineProgress& progress);

  // What Finish found left to do: nothing but to write the line, the rows after the reader's,
  // or the whole line.
  enum class Left { kNothing, kRest, kAll };
  Left left() const { return left_; }

 private:
  static void Run(void* self);
  void Read();
  [[noreturn]] static void GiveUp();

  model::RowsFeed feed_;
  LineBuffer line_;
  platform::Thread thread_;
  bool finished_ = false;
  Left left_ = Left::kAll;
  // The reader's progress after its last whole row: read by the run once the reader has ended.
  std::size_t next_ = 0;
  std::size_t line_size_ = 0;
  bool any_ = false;
  bool parked_ = false;  // ran out of memory; its thread waits for the process to end
};

}  // namespace render
