#include "model/load_configuration.h"

#include "model/record_builder.h"
#include "platform/memory.h"
#include "reader/read_document.h"

namespace model {

bool WellFormed(const std::optional<LoadFailure>& failure) {
  return !failure || !std::holds_alternative<reader::SyntaxFailure>(*failure);
}

std::string FailureText(const LoadFailure& failure) {
  if (const auto* syntax = std::get_if<reader::SyntaxFailure>(&failure)) return syntax->Message;
  if (const auto* mismatch = std::get_if<TypeMismatch>(&failure)) return mismatch->Text();
  return "out of memory";
}

namespace {

std::optional<LoadFailure> Load(std::string_view document, Orvane& record,
                                const LoadProgress* progress) {
  std::optional<TypeMismatch> mismatch;
  {
    const platform::MemoryShortfallTolerated stoppable;
    RecordBuilder builder(record, document, progress);
    if (auto syntax = reader::ReadDocument(document, builder)) {
      // What was filled before the fault came from a document that is not well-formed.
      record = Orvane{};
      return LoadFailure(std::move(*syntax));
    }
    if (builder.RanOutOfMemory()) return LoadFailure(OutOfMemory{});
    mismatch = builder.TakeMismatch();
  }
  if (mismatch) return LoadFailure(std::move(*mismatch));
  return std::nullopt;
}

}  // namespace

std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record) {
  return Load(document, record, nullptr);
}

std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record,
                                             const LoadProgress& progress) {
  return Load(document, record, &progress);
}

}  // namespace model
