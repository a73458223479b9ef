// Differential: the tool's check and load against the tests' reference reader, on every input.
// Both must give the same validity, the same failure text and the same record; an input nested
// deeper than the reference goes is not compared.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tests/reference/compare_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  const reference::Comparison comparison = reference::CompareWithTool(document);
  fuzz::Require(comparison.agreement != reference::Agreement::kDifferent,
                "the tool's reader and the reference reader differ", comparison.difference);
  return 0;
}
