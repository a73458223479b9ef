// Text conversion on every string token of an accepted document: the text is always well-formed
// UTF-8, a body is plain text exactly when it has no escape and is well-formed UTF-8 (as an
// independent validator tells), and a token that is plain text converts to its own body.
// The input itself, taken as the body of a string whatever its bytes, converts (into room of
// exactly its bound) to what reading it one byte at a time gives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "reader/check_document.h"
#include "reader/decode_text.h"
#include "tests/utf8_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  const std::size_t room = reader::MaxDecodedSize(size);
  if (room == reader::kUnholdableSize) return 0;  // no input is that long
  const auto out = std::make_unique<char[]>(room);
  const std::size_t written = reader::DecodeText(document, out.get());
  fuzz::Require(written <= room, "converted body outgrew its bound", document);
  fuzz::Require(std::string_view(out.get(), written) ==
                    test_support::DecodeBodyByteByByte(document),
                "body converted otherwise than byte by byte", document);

  if (reader::CheckDocument(document)) return 0;
  fuzz::ForEachScalarToken(
      document,
      [](std::string_view token) {
        std::string text = reader::DecodeText(token);
        fuzz::Require(fuzz::IsWellFormedUtf8(text), "converted text is not UTF-8", token);
        std::string_view body = token.substr(1, token.size() - 2);
        const bool plain = reader::IsPlainText(body);
        fuzz::Require(
            plain == (body.find('\\') == std::string_view::npos && fuzz::IsWellFormedUtf8(body)),
            "plain text told wrongly", token);
        if (plain) fuzz::Require(text == body, "plain text changed", token);
      },
      [](std::string_view) {});
  return 0;
}
