/*
 * Words a mismatch as one sentence, from the kind found to the type expected.
 */
#include "model/type_mismatch.h"

namespace model {

std::string TypeMismatch::Text() const {
  std::string text = "json: cannot unmarshal ";
  text += Found;
  // Record "Row" with path "A.B" reads "into field Row.A.B".
  if (RecordType.empty() && MemberPath.empty()) {
    text += " into value";
  } else {
    text += " into field ";
    text += RecordType;
    text += '.';
    text += MemberPath;
  }
  text += " of type ";
  text += Expected;
  return text;
}

}  // namespace model
