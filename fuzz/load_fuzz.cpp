// Loading: a rejected document gives exactly the check's message; an accepted one loads or gives
// one mismatch report of the fixed shape, the same twice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "model/load_configuration.h"
#include "reader/check_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  auto syntax = reader::CheckDocument(document);
  model::Orvane first_record;
  auto first = model::LoadConfiguration(document, first_record);
  if (syntax) {
    fuzz::Require(first && model::FailureText(*first) == syntax->Message,
                  "load does not give the check's message", syntax->Message);
    return 0;
  }
  model::Orvane second_record;
  auto second = model::LoadConfiguration(document, second_record);
  fuzz::Require(first.has_value() == second.has_value(), "load answers differently twice");
  if (!first) return 0;
  std::string text = model::FailureText(*first);
  fuzz::Require(text == model::FailureText(*second), "load gives two reports", text);
  fuzz::Require(text.starts_with("json: cannot unmarshal ") &&
                    (text.find(" into value of type model.Orvane") != std::string::npos ||
                     text.find(" into field ") != std::string::npos),
                "mismatch report has another shape", text);
  return 0;
}
