#include "model/document_arrival.h"

namespace model {

void DocumentArrival::Begin(std::size_t tail_size) {
  const std::size_t size = document_.size();
  // The tail arrives before any of the front, so it can be looked at once the front has come.
  arrived_ = wait_for_(context_, size > 2 * kAhead ? kAhead : size);
  const bool tail_holds_start =
      tail_size <= size &&
      document_.substr(size - tail_size).find_first_not_of(" \t\r\n") != std::string_view::npos;
  if (arrived_ < size && !tail_holds_start) arrived_ = wait_for_(context_, size);
}

const char* DocumentArrival::Next(void* self, const char* at) {
  return static_cast<DocumentArrival*>(self)->Ask(at);
}

const char* DocumentArrival::Ask(const char* at) {
  const std::size_t size = document_.size();
  const auto position = static_cast<std::size_t>(at - document_.data());
  if (arrived_ < size && position + kLoadReadsAhead > arrived_) {
    overran_ = true;  // the element before this place ran on past what had arrived
  }
  if (arrived_ < size) {
    const std::size_t wanted = size - position <= 2 * kAhead ? size : position + kAhead;
    arrived_ = wait_for_(context_, wanted);
  }
  if (arrived_ >= size) return document_.data() + size;
  return document_.data() + (arrived_ > kSlack ? arrived_ - kSlack : 0);
}

}  // namespace model
