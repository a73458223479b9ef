#pragma once

namespace model {

class RowsFeed;

// Told, every few MiB while a document is loaded, where a row of a section's rows begins: the
// load reads nothing before that place again and keeps nothing that points into it, so the
// memory of the document before it may go. The document there goes on with an element of an
// array that is a member of an object inside the top-level object (the rows of a section).
//
// `zone_rows`, when given, is handed the zone rows as the load writes them (see RowsFeed), so
// that a reader on another thread can print them beside the load.
//
// `Arrival`, when given, is for a document that arrives while it is loaded: it is asked before
// the load reads anything, with the document's start, and then after a comma at or past the
// place it last returned, with the place after that comma. It returns once the document has
// arrived far enough ahead of that place, with the place from which it is to be asked again
// (the document's end once all of it has arrived). The load reads ahead of the place it was last
// asked at by no more than the element there and a few KiB.
//
// With `zone_rows_only`, the rows of the other sections are read but not kept (their lists are
// left absent): for a run that prints only the zone rows. A number out of range in them still
// fails the load, where and as it would have.
struct LoadProgress {
  void (*Reached)(void* context, const char* row) = nullptr;
  void* context = nullptr;
  RowsFeed* zone_rows = nullptr;
  bool zone_rows_only = false;
  const char* (*Arrival)(void* context, const char* at) = nullptr;
};

}  // namespace model
