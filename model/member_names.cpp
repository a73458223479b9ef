/*
 * Compares two names in step, each declared character consuming one ASCII byte or one whole
 * multi-byte sequence of the document's name.
 */
#include "model/member_names.h"

#include <cstddef>

namespace model {
namespace {

bool IsAsciiLetter(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

}  // namespace

bool NameSelects(std::string_view declared, std::string_view name) {
  std::size_t at = 0;
  for (char declared_char : declared) {
    if (at == name.size()) return false;
    auto d = static_cast<unsigned char>(declared_char);
    auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x80) {
      // The letter test matters: flipping 0x20 alone would let DEL (0x7F) match a declared '_'
      // (0x5F).
      if (c != d && !(IsAsciiLetter(d) && (c ^ 0x20) == d)) return false;
      ++at;
      continue;
    }
    std::string_view rest = name.substr(at);
    if (d == 'k' && rest.starts_with("\xE2\x84\xAA")) {
      at += 3;
    } else if (d == 's' && rest.starts_with("\xC5\xBF")) {
      at += 2;
    } else {
      return false;
    }
  }
  // Leftover bytes refuse the name: "zones" against "zone" stops at 4 of 5.
  return at == name.size();
}

}  // namespace model
