#pragma once

namespace model {

// How a run wants a document loaded, beyond filling the record.
//
// `Reached`, when given, is told now and then of a place within a section's rows that the load
// has passed: every few MiB where a row begins, and where a key of a map begins whenever the
// ranks of the open maps' keys grow and before the keys of a map of very many are sorted. The
// load reads nothing before that place again and keeps nothing that points into it, so the
// memory of the document before it may go.
//
// With `zone_rows_only`, the rows of the other sections are read but not kept (their lists are
// left absent): for a run that prints only the zone rows. A number out of range in them still
// fails the load, where and as it would have.
struct LoadProgress {
  void (*Reached)(void* context, const char* row) = nullptr;
  void* context = nullptr;
  bool zone_rows_only = false;
};

}  // namespace model
