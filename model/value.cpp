/*
 * Reads one stored value in place: its tag byte selects the kind, and members are counted by
 * walking them.
 */
#include "model/value.h"

namespace model {

Kind Value::kind() const {
  switch (*at_) {
    case tape::kNull:
      return Kind::kNull;
    case tape::kFalse:
    case tape::kTrue:
      return Kind::kBoolean;
    case tape::kInt8:
    case tape::kInt16:
    case tape::kInt32:
    case tape::kDouble:
      return Kind::kNumber;
    case tape::kList:
      return Kind::kList;
    case tape::kMap:
      return Kind::kMap;
    default:
      return Kind::kText;
  }
}

std::string_view Value::AsText() const {
  // Receives the position after the text, which is not needed here.
  const std::uint8_t* next = nullptr;
  return tape::ReadText(at_, next);
}

std::size_t Value::MemberCount() const {
  std::size_t count = 0;
  if (*at_ == tape::kList) {
    for (ListIterator it = AsList().begin(); it != std::default_sentinel; ++it) ++count;
  } else if (*at_ == tape::kMap) {
    // The iterator passes over keys marked dead, so {"a":1,"a":2} counts one member.
    for (MapIterator it = AsMap().begin(); it != std::default_sentinel; ++it) ++count;
  }
  return count;
}

}  // namespace model
