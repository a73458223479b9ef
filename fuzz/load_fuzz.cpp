// Loading: a rejected document gives exactly the check's message; an accepted one loads or gives
// one mismatch report of the fixed shape, the same twice. The second load hands its zone rows to
// a second thread that builds their line beside it (where one can be started), and that line is
// the one built after the first load.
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
#include "render/line_overlap.h"
#include "render/print_line.h"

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
  render::LineOverlap overlap;
  const bool beside = overlap.Start();
  auto second = model::LoadConfiguration(document, second_record,
                                         {nullptr, nullptr, beside ? &overlap.feed() : nullptr});
  fuzz::Require(first.has_value() == second.has_value(), "load answers differently twice");
  if (!first) {
    model::ValueList rows;
    if (first_record.Zone.Rows) rows = std::move(*first_record.Zone.Rows);
    render::LineBuffer expected;
    render::BuildLine(expected, rows);
    if (beside) overlap.Finish(second_record.Zone.Rows ? &*second_record.Zone.Rows : nullptr);
    model::ValueList second_rows;
    if (second_record.Zone.Rows) second_rows = std::move(*second_record.Zone.Rows);
    const render::LineBuffer* line =
        beside ? overlap.Complete(second_rows, {SIZE_MAX, nullptr, nullptr}) : nullptr;
    render::LineBuffer after;
    if (line == nullptr) {
      render::BuildLine(after, second_rows);
      line = &after;
    }
    fuzz::Require(line->view() == expected.view(), "line built beside the load differs");
    return 0;
  }
  std::string text = model::FailureText(*first);
  fuzz::Require(text == model::FailureText(*second), "load gives two reports", text);
  fuzz::Require(text.starts_with("json: cannot unmarshal ") &&
                    (text.find(" into value of type model.Orvane") != std::string::npos ||
                     text.find(" into field ") != std::string::npos),
                "mismatch report has another shape", text);
  return 0;
}
