#include "model/value_list.h"

namespace model {
namespace {
// Where iteration of a list that holds nothing starts: the end mark alone.
const tape::ValueTape& EmptyTape() {
  static const tape::ValueTape empty;
  return empty;
}
constexpr std::uint8_t kEmptyList[] = {tape::kEnd};
}  // namespace

ListIterator ValueList::begin() const {
  if (tape_.size() == 0) return {EmptyTape(), kEmptyList};
  return {tape_, tape_.data()};
}

void ValueList::PushBoolean(bool value) {
  Reopen();
  tape_.PutByte(value ? tape::kTrue : tape::kFalse);
  Finish(count_ + 1);
}

void ValueList::PushText(std::string_view text) {
  Reopen();
  tape::PutText(tape_, text);
  Finish(count_ + 1);
}

void ValueList::Reopen() {
  if (tape_.size() != 0) tape_.Truncate(tape_.size() - 1);  // the end mark
}

}  // namespace model
