/*
 * One pass over the document both checks its syntax and fills the record, as the reader drives a
 * builder that holds back a type mismatch. The mismatch is taken only after the reading succeeds,
 * so a syntax fault anywhere in the document outranks it. Both public overloads share this path.
 */
#include "model/load_configuration.h"

#include "model/record_builder.h"
#include "model/rows_feed.h"
#include "reader/read_document.h"

namespace model {

std::string FailureText(const LoadFailure& failure) {
  if (const auto* syntax = std::get_if<reader::SyntaxFailure>(&failure)) return syntax->Message;
  return std::get<TypeMismatch>(failure).Text();
}

namespace {

std::optional<LoadFailure> Load(std::string_view document, Orvane& record,
                                const LoadProgress* progress) {
  std::optional<TypeMismatch> mismatch;
  {
    RecordBuilder builder(record, document, progress);
    if (auto syntax = reader::ReadDocument(document, builder)) {
      // What was filled before the fault came from a document that is not well-formed.
      if (progress != nullptr && progress->zone_rows != nullptr) progress->zone_rows->Stop(true);
      // The feed must be stopped first: its second thread follows the row list inside this record,
      // which the assignment destroys.
      record = Orvane{};
      return LoadFailure(std::move(*syntax));
    }
    mismatch = builder.TakeMismatch();
  }
  // Unlike a syntax fault, a mismatch does not empty the record here.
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
