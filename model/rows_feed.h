#pragma once

// The rows of one list handed, while the load writes them, to a reader on another thread that
// turns them into text as they come. The load publishes how far its rows are complete; the reader
// reads only complete rows, which the load no longer changes, from a tape that took all the room
// it can need at once and so never moves. Before the load changes the list otherwise than by
// appending rows (clearing it, dropping it, growing its tape), it stops the reader and waits
// until the reader no longer reads it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "model/value_list.h"

namespace model {

class RowsFeed {
 public:
  // How the reader ended, once it has: it read every row, was stopped, or left the rest of the
  // rows to the run (a row it does not read beside the load, or memory it could not get).
  enum class Outcome { kReading, kDone, kStopped, kLeft };

  RowsFeed() = default;
  RowsFeed(const RowsFeed&) = delete;
  RowsFeed& operator=(const RowsFeed&) = delete;
  RowsFeed(RowsFeed&&) = delete;
  RowsFeed& operator=(RowsFeed&&) = delete;
  ~RowsFeed() = default;

  // The load's side.

  // Follows `rows`, a list just cleared whose tape has no memory yet, if no list has been
  // followed before: its tape takes room for `most` bytes at once. Returns whether it does.
  bool Follow(ValueList& rows, std::size_t most);
  // Whether `rows` is the list followed, and the reader may still read it.
  bool Follows(const ValueList* rows) const { return active_ && rows == rows_; }
  // The rows before tape offset `end` of the followed list are complete.
  void Publish(std::size_t end) {
    published_.store(end, std::memory_order_release);
    if (end >= next_wake_) [[unlikely]]
      Wake(end);
  }
  // The row that starts at tape offset `row` holds a list or map whose shape is kept beside the
  // tape, where the load may still be adding shapes: the reader reads no row from there on.
  // Called before the row is published.
  void MarkWideRow(std::size_t row) {
    if (wide_row_.load(std::memory_order_relaxed) == kNoRow) {
      wide_row_.store(row, std::memory_order_release);
    }
  }
  // Every row of the followed list is complete, up to tape offset `end`.
  void Complete(std::size_t end);
  // Stops the reader before the followed list changes otherwise than by appending rows; `dropped`
  // when it is to be cleared or destroyed, so that what the reader made of it is of no use.
  // Returns once the reader no longer reads it.
  void Stop(bool dropped);

  // The run's side, after the load: `rows` is the final list of the rows that are followed (or
  // nullptr). When it is the list followed and was never dropped, the reader reads it to its end;
  // otherwise it is stopped. Returns how the reader ended, and whether what it made is of the
  // final list (`usable`); waits for it.
  Outcome Finish(const ValueList* rows, bool& usable);

  // The reader's side.

  // What the reader may read next: complete rows of `rows` up to tape offset `end`.
  struct Batch {
    ValueList* rows = nullptr;  // nullptr: the reader is to stop
    std::size_t end = 0;
    bool last = false;  // every row is complete and `end` is the end of them all
  };
  // Waits until the followed list has complete rows after offset `from`, every row is complete,
  // or the reader is to stop. Until Read or End is called, the list is not changed.
  Batch Next(std::size_t from);
  // The tape offset of the first row the reader must not read (see MarkWideRow), as far as the
  // rows of the last batch go; past the end of memory when there is none.
  std::size_t WideRow() const { return wide_row_.load(std::memory_order_acquire); }
  // The reader has read what Next gave it.
  void Read();
  // The reader has ended as `outcome` says; it reads the list no more.
  void End(Outcome outcome);

 private:
  void Wake(std::size_t end);

  // How often, in tape bytes, the load wakes a reader that may be waiting for rows.
  static constexpr std::size_t kWakeInterval = std::size_t{256} << 10;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::size_t> published_{0};
  static constexpr std::size_t kNoRow = SIZE_MAX;
  std::atomic<std::size_t> wide_row_{kNoRow};
  // The load's own.
  std::size_t next_wake_ = kWakeInterval;
  bool active_ = false;
  // Under the mutex.
  ValueList* rows_ = nullptr;
  bool stop_ = false;
  bool dropped_ = false;
  bool complete_ = false;  // the load has written the followed list to its end
  bool finished_ = false;  // ...and the run has said it is the final one
  bool reading_ = false;
  Outcome outcome_ = Outcome::kReading;
};

}  // namespace model
