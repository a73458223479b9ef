/*
 * Both checks run ReadDocument with a throwaway handler and pass on only its verdict.
 */
#include "reader/check_document.h"

#include "reader/read_document.h"

namespace reader {

std::optional<SyntaxFailure> CheckDocument(std::string_view document) {
  NullHandler nothing;
  return ReadDocument(document, nothing);
}

std::optional<SyntaxFailure> CheckDocumentFromRow(std::string_view document, const char* row) {
  NullHandler nothing;
  // `row` must point into `document` itself, not a copy.
  return ReadDocument(document, nothing, row);
}

}  // namespace reader
