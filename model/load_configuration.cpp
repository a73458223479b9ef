#include "model/load_configuration.h"

#include <utility>

#include "model/record_builder.h"
#include "reader/read_document.h"

namespace model {

bool WellFormed(const std::optional<LoadFailure>& failure) {
  return !failure || !std::holds_alternative<reader::SyntaxFailure>(*failure);
}

std::string_view FailureText(const LoadFailure& failure) {
  if (const auto* syntax = std::get_if<reader::SyntaxFailure>(&failure)) return syntax->Text();
  if (const auto* mismatch = std::get_if<TypeMismatch>(&failure)) return mismatch->Text();
  return "out of memory";
}

namespace {

std::optional<LoadFailure> Load(std::string_view document, Orvane& record, KeptRows kept,
                                platform::FileBytes* given_back) {
  RecordBuilder builder(record, document, kept, given_back);
  if (auto syntax = reader::ReadDocument(document, builder)) {
    // What was filled before the fault came from a document that is not well-formed.
    record = Orvane{};
    return LoadFailure(*syntax);
  }
  // A mismatch met before memory ran out is the load's failure all the same.
  if (auto mismatch = builder.TakeMismatch()) return LoadFailure(std::move(*mismatch));
  if (builder.RanOutOfMemory()) return LoadFailure(OutOfMemory{});
  return std::nullopt;
}

}  // namespace

std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record,
                                             KeptRows kept) {
  return Load(document, record, kept, nullptr);
}

std::optional<LoadFailure> LoadConfiguration(platform::FileBytes document, Orvane& record,
                                             KeptRows kept) {
  std::optional<LoadFailure> failure = Load(document.view(), record, kept, &document);
  // Nothing the load made refers to the document.
  document.Release();
  return failure;
}

}  // namespace model
