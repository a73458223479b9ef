#include "model/type_mismatch.h"

#include <string_view>

namespace model {

std::string TypeMismatch::Text() const {
  // Room for the whole text at once: a found number may be as long as the document, and a text
  // that grows by doubling would hold twice that.
  static constexpr std::string_view kHead = "json: cannot unmarshal ";
  std::string text;
  text.reserve(kHead.size() + Found.size() + RecordType.size() + MemberPath.size() +
               Expected.size() + 32);
  text = kHead;
  text += Found;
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
