#pragma once

// A document loaded while it still arrives (read from its file on another thread): the load is
// kept behind what has arrived, and afterwards tells whether it read only bytes that had.
//
// The load asks at a comma (LoadProgress::Arrival) once it has passed the place it was last
// given; it is held there until the document has arrived a MiB ahead, or whole near its end, and
// is given a place half a MiB short of what has arrived. So it reads only what has arrived
// unless the element it is in runs on for more than that half MiB past the place; that, and a
// load that ends past the last place it was given while the document was not yet whole, is
// what LoadReadArrived tells. Bytes that have not arrived read as zeros, which no well-formed
// document holds: such a load is then done again on the whole document.

#include <cstddef>
#include <string_view>

namespace model {

class DocumentArrival {
 public:
  // Waits until the bytes of the document before `position` have arrived; returns how many
  // have arrived from its front (its size once all of it has, or once waiting is over for good).
  // The last bytes of the document (Begin's `tail_size`) arrive before any of the front.
  using WaitFor = std::size_t (*)(void* context, std::size_t position);

  DocumentArrival(std::string_view document, WaitFor wait_for, void* context)
      : document_(document), wait_for_(wait_for), context_(context) {}

  // Waits for what the load reads before anything else: the front, and the end of the document
  // back to where its trailing whitespace begins. The last `tail_size` bytes, which arrive
  // first, hold that place unless they are all whitespace: then the whole document is waited
  // for.
  void Begin(std::size_t tail_size);

  // For LoadProgress::Arrival, with this object as its context.
  static const char* Next(void* self, const char* at);

  // After the load: whether every byte it read had arrived when it read it.
  bool LoadReadArrived() const { return !overran_ && arrived_ >= document_.size(); }

  // How far ahead of the place the load asks at the document is to have arrived; how far short
  // of what has arrived the load asks next; and how far the load reads past the place it has
  // reached, at most.
  static constexpr std::size_t kAhead = std::size_t{1} << 20;
  static constexpr std::size_t kSlack = std::size_t{512} << 10;
  static constexpr std::size_t kLoadReadsAhead = std::size_t{4} << 10;

 private:
  const char* Ask(const char* at);

  std::string_view document_;
  WaitFor wait_for_;
  void* context_;
  std::size_t arrived_ = 0;  // as the load last saw it
  bool overran_ = false;     // the load may have read bytes that had not arrived
};

}  // namespace model
