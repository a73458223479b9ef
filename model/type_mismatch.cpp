/*
 * Builds the report in two passes over one list of parts: the first adds up their sizes, the
 * second copies them into a block reserved once.
 */
#include "model/type_mismatch.h"

#include <cstring>
#include <initializer_list>

namespace model {

bool TypeMismatch::TryMake(const Fields& fields) {
  // With record "T", path "A", tail "b": "number into field T.A.b of type int"; with all three
  // empty: "number into value of type int".
  const bool top_level = fields.record_type.empty() && fields.member_path.empty();
  const std::string_view point = fields.path_tail.empty() ? "" : ".";
  const std::initializer_list<std::string_view> parts = {
      "json: cannot unmarshal ",
      fields.found,
      fields.found_token.empty() ? "" : " ",
      fields.found_token,
      top_level ? " into value" : " into field ",
      fields.record_type,
      top_level ? "" : ".",
      fields.member_path,
      point,
      fields.path_tail,
      " of type ",
      fields.expected,
  };
  // Room for the whole text at once: a found number may be as long as the document.
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  text_.Release();
  if (!text_.TryReserve(size)) return false;
  for (const std::string_view part : parts) {
    // A field left at its default has a null data pointer, which memcpy must not be given.
    if (part.empty()) continue;
    std::memcpy(text_.data() + text_.size(), part.data(), part.size());
    text_.Commit(part.size());
  }
  return true;
}

}  // namespace model
