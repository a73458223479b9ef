// The document check on any bytes: it never crashes, gives the same answer twice, its message is
// well-formed UTF-8, and its verdict and message are those of the tests' reference reader, which
// words its messages with code of its own. Past the depth the reference goes to, only the
// message's opening is judged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "reader/check_document.h"
#include "tests/reference/reference_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  auto first = reader::CheckDocument(document);
  auto second = reader::CheckDocument(document);
  fuzz::Require(first.has_value() == second.has_value(), "check answers differently twice");
  if (first) {
    fuzz::Require(first->Text() == second->Text(), "check gives two messages", first->Text());
    fuzz::Require(fuzz::IsWellFormedUtf8(first->Text()), "message is not UTF-8", first->Text());
  }
  const reference::Outcome expected = reference::Read(document);
  switch (expected.result) {
    case reference::Result::kLoaded:
    case reference::Result::kMismatch:
      fuzz::Require(!first, "check refuses a well-formed document",
                    first ? first->Text() : std::string_view{});
      break;
    case reference::Result::kSyntaxFault:
      fuzz::Require(first.has_value(), "check accepts a malformed document", expected.failure);
      fuzz::Require(first->Text() == expected.failure, "message differs from the reference's",
                    std::string(first->Text()) + " / " + expected.failure);
      break;
    case reference::Result::kBeyondDepthCap:
      fuzz::Require(!first || first->Text() == "unexpected end of JSON input" ||
                        first->Text().starts_with("invalid character '"),
                    "message has another shape", first ? first->Text() : std::string_view{});
      break;
  }
  return 0;
}
