// Loading: a rejected document gives exactly the check's message; an accepted one loads or gives
// one mismatch report of the fixed shape, the same twice. The second load keeps the zone rows
// alone, as the run does, and gives the same zone rows line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "model/load_configuration.h"
#include "model/value_list.h"
#include "reader/check_document.h"
#include "render/line_buffer.h"
#include "render/print_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  auto syntax = reader::CheckDocument(document);
  model::Orvane first_record;
  auto first = model::LoadConfiguration(document, first_record);
  if (syntax) {
    fuzz::Require(first && model::FailureText(*first) == syntax->Text(),
                  "load does not give the check's message", syntax->Text());
    return 0;
  }
  // The run's own load keeps the zone rows alone: it answers as the whole load does, with the
  // same zone rows line.
  model::Orvane second_record;
  auto second = model::LoadConfiguration(document, second_record, model::KeptRows::kZoneOnly);
  fuzz::Require(first.has_value() == second.has_value(), "load answers differently twice");
  if (!first) {
    model::ValueList rows;
    if (first_record.Zone.Rows) rows = std::move(*first_record.Zone.Rows);
    render::LineBuffer expected;
    render::BuildLine(expected, rows);
    model::ValueList second_rows;
    if (second_record.Zone.Rows) second_rows = std::move(*second_record.Zone.Rows);
    render::LineBuffer line;
    render::BuildLine(line, second_rows);
    fuzz::Require(line.view() == expected.view(), "zone rows line differs without other rows");
    return 0;
  }
  const std::string text(model::FailureText(*first));
  fuzz::Require(text == model::FailureText(*second), "load gives two reports", text);
  fuzz::Require(text.starts_with("json: cannot unmarshal ") &&
                    (text.find(" into value of type model.Orvane") != std::string::npos ||
                     text.find(" into field ") != std::string::npos),
                "mismatch report has another shape", text);
  return 0;
}
