#pragma once

namespace model {

// Told, every few MiB while a document is loaded, where a row of a section's rows begins: the
// load reads nothing before that place again and keeps nothing that points into it, so the
// memory of the document before it may go. The document there goes on with an element of an
// array that is a member of an object inside the top-level object (the rows of a section).
struct LoadProgress {
  void (*Reached)(void* context, const char* row);
  void* context;
};

}  // namespace model
