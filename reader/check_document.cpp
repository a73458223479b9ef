/*
 * Checks a document by running ReadDocument over it and passing on its result unchanged.
 */
#include "reader/check_document.h"

#include "reader/read_document.h"

namespace reader {

std::optional<SyntaxFailure> CheckDocument(std::string_view document) {
  NullHandler nothing;
  return ReadDocument(document, nothing);
}

}  // namespace reader
