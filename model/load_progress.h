#pragma once

namespace model {

// How a run wants a document loaded, beyond filling the record.
//
// `Reached`, when given, is told every few MiB where a row of a section's rows begins: the load
// reads nothing before that place again and keeps nothing that points into it, so the memory of
// the document before it may go. The document there goes on with an element of an array that is
// a member of an object inside the top-level object (the rows of a section).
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
