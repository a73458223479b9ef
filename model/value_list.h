#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "model/block_array.h"
#include "model/value.h"
#include "model/value_tape.h"

namespace model {

// An ordered list of generic values held in one tape of its own; destroying it frees every
// value in it at once, whatever their nesting.
class ValueList {
 public:
  ValueList() = default;
  ValueList(ValueList&&) noexcept = default;
  ValueList& operator=(ValueList&&) noexcept = default;
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;
  ~ValueList() = default;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  ListIterator begin() const { return {tape_, tape_.data(), tape_.data() + tape_.size()}; }
  std::default_sentinel_t end() const { return {}; }

  // Filling: values are appended to the tape in order; Finish() records how many there are.
  tape::ValueTape& tape() { return tape_; }
  const tape::ValueTape& tape() const { return tape_; }
  void Clear() {
    tape_.Clear();
    count_ = 0;
    marks_.clear();
  }
  void Finish(std::size_t count) { count_ = count; }

  // Notes that a value begins at tape offset `offset`; marks come in tape order, one every few
  // MiB, so that the tape can be given back up to them. False, with nothing noted, when memory
  // for it is refused.
  [[nodiscard]] bool TryMarkValueStart(std::size_t offset) { return marks_.TryPushBack(offset); }

  // For a list whose values before `next` are not read again: gives back what memory it can
  // under them (up to the last mark before `next`).
  void ReleaseBefore(const ListIterator& next) {
    const auto offset = static_cast<std::size_t>(next.position() - tape_.data());
    while (released_ < marks_.size() && marks_[released_] <= offset) ++released_;
    if (released_ != 0) tape_.ReleaseBefore(marks_[released_ - 1]);
  }

  // Appends one scalar to a finished (or empty) list.
  void PushBoolean(bool value) {
    tape_.Commit(tape::WriteBoolean(tape_.Reserve(1), value));
    ++count_;
  }
  void PushText(std::string_view text) {
    tape::PutText(tape_, text);
    ++count_;
  }

 private:
  tape::ValueTape tape_;
  std::size_t count_ = 0;
  BlockArray<std::size_t> marks_;
  std::size_t released_ = 0;  // marks the memory has been given back up to
};

}  // namespace model
