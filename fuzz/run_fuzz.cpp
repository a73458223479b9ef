// The run in-process, its lines built as they would be written: every line ends in its line feed
// and holds no carriage return that the document did not ask for (as an escape in a text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "model/load_configuration.h"
#include "model/value_list.h"
#include "reader/check_document.h"
#include "render/print_line.h"

namespace {

// The line PrintLine would write for `operands`.
std::string Line(const model::ValueList& operands) {
  render::LineBuffer line;
  render::BuildLine(line, operands);
  return std::string(line.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  auto syntax = reader::CheckDocument(document);
  model::ValueList validity;
  validity.PushBoolean(!syntax);
  fuzz::Require(Line(validity) == (syntax ? "false\n" : "true\n"), "validity line");
  if (syntax) return 0;
  model::Orvane record;
  if (model::LoadConfiguration(document, record)) return 0;
  static const model::ValueList kNoRows;
  std::string line = Line(record.Zone.Rows ? *record.Zone.Rows : kNoRows);
  fuzz::Require(!line.empty() && line.back() == '\n', "rows line without its line feed");
  bool asks_for_carriage_return = document.find("\\r") != std::string_view::npos ||
                                  document.find("\\u000d") != std::string_view::npos ||
                                  document.find("\\u000D") != std::string_view::npos;
  fuzz::Require(asks_for_carriage_return || line.find('\r') == std::string::npos,
                "carriage return in the rows line");
  return 0;
}
