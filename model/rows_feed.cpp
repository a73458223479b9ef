#include "model/rows_feed.h"

#include <chrono>

namespace model {
namespace {

// A reader that has caught up with the load waits at most this long for it to say more: the load
// wakes it only every few hundred KiB, not at every row.
constexpr auto kPoll = std::chrono::microseconds(500);

}  // namespace

bool RowsFeed::Follow(ValueList& rows, std::size_t most) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (rows_ != nullptr || stop_ || !rows.tape().TryReserveWhole(most)) return false;
  rows_ = &rows;
  active_ = true;
  wide_row_.store(kNoRow, std::memory_order_relaxed);
  published_.store(0, std::memory_order_release);
  changed_.notify_all();
  return true;
}

void RowsFeed::Wake(std::size_t end) {
  next_wake_ = end + kWakeInterval;
  changed_.notify_one();
}

void RowsFeed::Complete(std::size_t end) {
  const std::lock_guard<std::mutex> lock(mutex_);
  published_.store(end, std::memory_order_release);
  complete_ = true;
  changed_.notify_all();
}

void RowsFeed::Stop(bool dropped) {
  std::unique_lock<std::mutex> lock(mutex_);
  stop_ = true;
  dropped_ = dropped_ || dropped;
  active_ = false;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !reading_; });
}

RowsFeed::Outcome RowsFeed::Finish(const ValueList* rows, bool& usable) {
  std::unique_lock<std::mutex> lock(mutex_);
  usable = rows_ != nullptr && rows == rows_ && !dropped_;
  if (usable && !stop_) {
    finished_ = true;
  } else {
    stop_ = true;
  }
  active_ = false;
  changed_.notify_all();
  changed_.wait(lock, [this] { return outcome_ != Outcome::kReading; });
  return outcome_;
}

RowsFeed::Batch RowsFeed::Next(std::size_t from) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stop_) return {};
    if (rows_ == nullptr) {
      // Nothing followed yet: Follow, Stop and Finish all say so under the lock.
      changed_.wait(lock);
      continue;
    }
    const std::size_t end = published_.load(std::memory_order_acquire);
    if (end > from || finished_) {
      reading_ = true;
      return {rows_, end, finished_};
    }
    if (complete_) {
      // Nothing more comes until the run says this list is final (or it is dropped).
      changed_.wait(lock);
    } else {
      changed_.wait_for(lock, kPoll);
    }
  }
}

void RowsFeed::Read() {
  const std::lock_guard<std::mutex> lock(mutex_);
  reading_ = false;
  changed_.notify_all();
}

void RowsFeed::End(Outcome outcome) {
  const std::lock_guard<std::mutex> lock(mutex_);
  reading_ = false;
  outcome_ = outcome;
  changed_.notify_all();
}

}  // namespace model
