/*
 * Builds the failures ReadDocument returns and finds where a document's trailing whitespace
 * begins.
 */
#include "reader/read_document.h"

namespace reader::read_detail {

std::optional<SyntaxFailure> Invalid(Byte byte, SyntaxContext context) {
  return SyntaxFailure(
      {"invalid character ", QuotedByte(byte).view(), " ", ContextText(context)});
}

std::optional<SyntaxFailure> UnexpectedEnd() {
  return SyntaxFailure({kUnexpectedEndMessage});
}

std::optional<SyntaxFailure> Report(const Fault& fault) {
  // Tested first: ScanString sets only this flag, leaving byte and context at their defaults.
  if (fault.end_of_input) return UnexpectedEnd();
  return Invalid(fault.byte, fault.context);
}

const Byte* RunsTail(const Byte* begin, const Byte* end) {
  // A document that is all whitespace yields `begin`.
  const Byte* tail = end;
  while (tail != begin && IsSpace(tail[-1])) --tail;
  return tail;
}

}  // namespace reader::read_detail
