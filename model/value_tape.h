#pragma once

// The compact form in which generic values are stored: one byte string per list of values, each
// value written in document order as a tag byte and its payload.
//
//   null, false, true       tag alone
//   number                  tag + int8 / int16 / int32 / double (the narrowest that is exact)
//   text                    tag + length (u8 / u32 / u64) + the bytes
//   list                    tag, the members, kEnd
//   map                     tag + u32 size of the content in bytes, then key text and value for
//                           each member; a size too large for u32 is kept beside the tape
//
// A map member whose key occurs again later in the same map carries the kDeadKey flag on its key
// tag: it stays in place but is no longer a member. Nothing here recurses: skipping a value walks
// forward with a depth count and jumps over maps by their size.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace model::tape {

enum Tag : std::uint8_t {
  kNull = 1,
  kFalse,
  kTrue,
  kInt8,
  kInt16,
  kInt32,
  kDouble,
  kText8,
  kText32,
  kText64,
  kList,
  kMap,
  kEnd,
};

// Flag on a key tag: the member has been replaced by a later one of the same key.
inline constexpr std::uint8_t kDeadKey = 0x80;

// Map sizes at or above this are stored in the tape's side table.
inline constexpr std::uint32_t kBigMapSize = 0xFFFFFFFFu;

inline constexpr std::size_t kMapHeaderSize = 1 + sizeof(std::uint32_t);

template <typename T>
inline T Load(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <typename T>
inline void Store(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

// A growable byte string holding values. Its memory grows at the end without copying and is
// released whole at once, whatever the values in it.
class ValueTape {
 public:
  ValueTape() = default;
  ValueTape(const ValueTape&) = delete;
  ValueTape& operator=(const ValueTape&) = delete;
  ValueTape(ValueTape&& other) noexcept;
  ValueTape& operator=(ValueTape&& other) noexcept;
  ~ValueTape();

  const std::uint8_t* data() const { return data_; }
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  // Room for `extra` more bytes; returns where they start. The caller commits what it wrote.
  std::uint8_t* Reserve(std::size_t extra) {
    if (capacity_ - size_ < extra) Grow(extra);
    return data_ + size_;
  }
  void Commit(std::size_t written) { size_ += written; }

  void PutByte(std::uint8_t byte) {
    *Reserve(1) = byte;
    ++size_;
  }
  void PutBytes(const void* bytes, std::size_t count) {
    std::memcpy(Reserve(count), bytes, count);
    size_ += count;
  }

  void Clear();
  void Truncate(std::size_t size) { size_ = size; }

  // Side table of map sizes that do not fit the u32 field.
  void SetBigMapSize(std::size_t map_offset, std::size_t content_size);
  std::size_t BigMapSize(std::size_t map_offset) const;

 private:
  void Grow(std::size_t extra);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> big_maps_;
};

// Writes a text value (tag, length, bytes).
void PutLongText(ValueTape& tape, std::string_view text);
inline void PutText(ValueTape& tape, std::string_view text) {
  std::size_t length = text.size();
  if (length > 0xFF) {
    PutLongText(tape, text);
    return;
  }
  std::uint8_t* at = tape.Reserve(2 + length);
  at[0] = kText8;
  at[1] = static_cast<std::uint8_t>(length);
  if (length != 0) std::memcpy(at + 2, text.data(), length);
  tape.Commit(2 + length);
}

// Writes a text value whose bytes may be read (not used) up to `readable_end`: short texts are
// then copied as one 16-byte block.
inline void PutTextFrom(ValueTape& tape, std::string_view text, const char* readable_end) {
  constexpr std::size_t kBlock = 16;
  std::size_t length = text.size();
  if (length > kBlock || readable_end - text.data() < static_cast<std::ptrdiff_t>(kBlock)) {
    PutText(tape, text);
    return;
  }
  std::uint8_t* at = tape.Reserve(2 + kBlock);
  at[0] = kText8;
  at[1] = static_cast<std::uint8_t>(length);
  std::memcpy(at + 2, text.data(), kBlock);
  tape.Commit(2 + length);
}

// Writes an integer value in its narrowest form.
inline void PutInteger(ValueTape& tape, std::int32_t integer) {
  std::uint8_t* at = tape.Reserve(1 + sizeof(std::int32_t));
  if (integer >= -128 && integer <= 127) {
    at[0] = kInt8;
    at[1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(integer));
    tape.Commit(2);
  } else if (integer >= -32768 && integer <= 32767) {
    at[0] = kInt16;
    Store(at + 1, static_cast<std::int16_t>(integer));
    tape.Commit(1 + sizeof(std::int16_t));
  } else {
    at[0] = kInt32;
    Store(at + 1, integer);
    tape.Commit(1 + sizeof(std::int32_t));
  }
}

// Writes a number value in its narrowest exact form: integers in int32 range narrow (negative
// zero keeps its sign as a double).
inline void PutNumber(ValueTape& tape, double number) {
  if (number >= -2147483648.0 && number <= 2147483647.0) {
    auto integer = static_cast<std::int32_t>(number);
    if (static_cast<double>(integer) == number && !(integer == 0 && std::signbit(number))) {
      PutInteger(tape, integer);
      return;
    }
  }
  std::uint8_t* at = tape.Reserve(1 + sizeof(double));
  at[0] = kDouble;
  Store(at + 1, number);
  tape.Commit(1 + sizeof(double));
}

// Reads the text whose tag is at `at`; sets `next` to the byte after it.
inline std::string_view ReadText(const std::uint8_t* at, const std::uint8_t*& next) {
  std::size_t length = 0;
  std::size_t header = 0;
  switch (at[0] & ~kDeadKey) {
    case kText8:
      length = at[1];
      header = 2;
      break;
    case kText32:
      length = Load<std::uint32_t>(at + 1);
      header = 1 + sizeof(std::uint32_t);
      break;
    default:
      length = static_cast<std::size_t>(Load<std::uint64_t>(at + 1));
      header = 1 + sizeof(std::uint64_t);
      break;
  }
  next = at + header + length;
  return {reinterpret_cast<const char*>(at + header), length};
}

// Reads the number whose tag is at `at`.
double ReadNumber(const std::uint8_t* at);

// Content size of the map whose tag is at `at`.
std::size_t MapContentSize(const ValueTape& tape, const std::uint8_t* at);

// The byte after the whole value whose tag is at `at`.
const std::uint8_t* SkipValue(const ValueTape& tape, const std::uint8_t* at);

}  // namespace model::tape
