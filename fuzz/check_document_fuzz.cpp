// The document check on any bytes: it never crashes, gives the same answer twice, and a failure
// message has one of the two shapes and is well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "reader/check_document.h"
#include "reader/syntax_message.h"

namespace {

bool HasAllowedShape(std::string_view message) {
  if (message == reader::kUnexpectedEndMessage) return true;
  constexpr std::string_view kPrefix = "invalid character ";
  if (!message.starts_with(kPrefix)) return false;
  for (std::size_t i = 0; i < reader::kSyntaxContextCount; ++i) {
    std::string_view context = reader::ContextText(static_cast<reader::SyntaxContext>(i));
    if (message.size() < kPrefix.size() + context.size() + 1 || !message.ends_with(context) ||
        message[message.size() - context.size() - 1] != ' ') {
      continue;
    }
    std::string_view quoted =
        message.substr(kPrefix.size(), message.size() - kPrefix.size() - context.size() - 1);
    for (int byte = 0; byte < 256; ++byte) {
      std::string shown;
      reader::AppendQuotedByte(shown, static_cast<unsigned char>(byte));
      if (shown == quoted) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  auto first = reader::CheckDocument(document);
  auto second = reader::CheckDocument(document);
  fuzz::Require(first.has_value() == second.has_value(), "check answers differently twice");
  if (!first) return 0;
  fuzz::Require(first->Text() == second->Text(), "check gives two messages", first->Text());
  fuzz::Require(fuzz::IsWellFormedUtf8(first->Text()), "message is not UTF-8", first->Text());
  fuzz::Require(HasAllowedShape(first->Text()), "message has another shape", first->Text());
  return 0;
}
