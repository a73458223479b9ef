#pragma once

// The compact form in which generic values are stored: one byte string per list of values, each
// value written in document order as a tag byte and its payload.
//
//   null, false, true       tag alone
//   number                  tag + int8 / int16 / int32 / double (the narrowest that is exact),
//                           or tag + u64 decimal for a number of few digits as it was written
//   text                    tag + length (u8 / u32 / u64) + the bytes
//   list                    tag + u32 shape, then the members
//   map                     tag + u32 shape, then key text and value for each member
//   indexed map             the same, then a u16 index: for each member in ascending byte
//                           order of the keys, the offset of its key from the first member
//
// A container's shape is its member count and the size in bytes of its body (what follows the
// header), written when the container closes. Both are packed into the u32 when they are small,
// as nearly all are; otherwise the u32 holds the index of an entry beside the tape that keeps
// them whole. So a container is stepped over, and its members counted, without reading them.
//
// A map member whose key occurs again later in the same map carries the kDeadKey flag on its key
// tag: it stays in place but is no longer a member, and is not counted. An indexed map's members
// are the ones its index names (an index entry for each; the body ends with the index).
// Nothing here recurses.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "model/block_array.h"
#include "platform/growable_block.h"
#include "reader/decode_number.h"

namespace model::tape {

enum Tag : std::uint8_t {
  kNull = 1,
  kFalse,
  kTrue,
  kInt8,
  kInt16,
  kInt32,
  kDouble,
  kDecimal,
  kText8,
  kText32,
  kText64,
  kList,
  kMap,
  kIndexedMap,
};

// Flag on a key tag: the member has been replaced by a later one of the same key.
inline constexpr std::uint8_t kDeadKey = 0x80;

inline constexpr std::size_t kContainerHeaderSize = 1 + sizeof(std::uint32_t);

// A packed shape word: the body size in the low kBodyBits bits, the member count above it. A word
// with kWideShape set holds instead the index of the container's shape beside the tape.
inline constexpr unsigned kBodyBits = 20;
inline constexpr std::uint32_t kWideShape = 0x80000000u;
inline constexpr std::size_t kPackedBodyLimit = std::size_t{1} << kBodyBits;
inline constexpr std::size_t kPackedCountLimit = std::size_t{1} << (31 - kBodyBits);

// What a container holds: its members, and the bytes of its body.
struct Shape {
  std::size_t count;
  std::size_t body;
};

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
  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::size_t capacity() const { return bytes_.capacity(); }

  // Room for `extra` more bytes; returns where they start. The caller commits what it wrote.
  std::uint8_t* Reserve(std::size_t extra) { return bytes_.Reserve(extra); }
  // The same, or false, leaving the tape as it was, where memory is exhausted: for a writer
  // that can stop without it.
  bool TryReserve(std::size_t extra) { return bytes_.TryReserve(extra); }
  void Commit(std::size_t written) { bytes_.Commit(written); }

  void Clear() {
    bytes_.Clear();
    wide_shapes_.clear();
  }
  void Truncate(std::size_t size) { bytes_.Truncate(size); }
  // Gives back what memory it can under the bytes before `offset`, which are not read again.
  void ReleaseBefore(std::size_t offset) { bytes_.ReleaseBefore(offset); }

  // Shapes too large to pack, kept beside the tape; a wide shape word names one. False, with
  // nothing kept, when memory for it is refused.
  [[nodiscard]] bool TryAddWideShape(Shape shape, std::uint32_t& word) {
    if (!wide_shapes_.TryPushBack(shape)) return false;
    word = kWideShape | static_cast<std::uint32_t>(wide_shapes_.size() - 1);
    return true;
  }
  Shape WideShape(std::uint32_t word) const { return wide_shapes_[word & ~kWideShape]; }

 private:
  platform::GrowableBlock<std::uint8_t> bytes_;
  model::BlockArray<Shape> wide_shapes_;
};

// Encoders: each writes one value at `at`, which must have room for the stated maximum, and
// returns the number of bytes it wrote.

// A text's tag and length; its bytes follow them.
inline constexpr std::size_t kMaxTextHeaderSize = 1 + sizeof(std::uint64_t);
inline std::size_t WriteTextHeader(std::uint8_t* at, std::size_t length) {
  if (length <= 0xFF) {
    at[0] = kText8;
    at[1] = static_cast<std::uint8_t>(length);
    return 2;
  }
  if (length <= 0xFFFFFFFFu) {
    at[0] = kText32;
    Store(at + 1, static_cast<std::uint32_t>(length));
    return 1 + sizeof(std::uint32_t);
  }
  at[0] = kText64;
  Store(at + 1, static_cast<std::uint64_t>(length));
  return 1 + sizeof(std::uint64_t);
}

inline constexpr std::size_t kMaxNumberSize = 1 + sizeof(double);

// An integer in its narrowest form, at `at`, which has room for kMaxNumberSize bytes.
inline std::size_t WriteInteger(std::uint8_t* at, std::int32_t integer) {
  if constexpr (std::endian::native == std::endian::little) {
    // The narrowest width chosen without a branch on it: the four bytes of the integer are
    // written whole (the caller's room holds a double), and the narrower forms are their first
    // bytes.
    const auto bits = static_cast<std::uint32_t>(integer);
    const auto wider_than_8 = static_cast<std::size_t>(bits + 0x80u > 0xFFu);
    const auto wider_than_16 = static_cast<std::size_t>(bits + 0x8000u > 0xFFFFu);
    static_assert(kInt16 == kInt8 + 1 && kInt32 == kInt8 + 2);
    at[0] = static_cast<std::uint8_t>(kInt8 + wider_than_8 + wider_than_16);
    Store(at + 1, integer);
    return 2 + wider_than_8 + 2 * wider_than_16;
  }
  if (integer >= -128 && integer <= 127) {
    at[0] = kInt8;
    at[1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(integer));
    return 2;
  }
  if (integer >= -32768 && integer <= 32767) {
    at[0] = kInt16;
    Store(at + 1, static_cast<std::int16_t>(integer));
    return 1 + sizeof(std::int16_t);
  }
  at[0] = kInt32;
  Store(at + 1, integer);
  return 1 + sizeof(std::int32_t);
}

// A number as it was written: (-1)^negative x digits x 10^power, with digits (not 0) below
// kDecimalDigitsLimit and the value a normal double. Distinct decimals of at most 15 significant
// digits are nearest to distinct normal doubles (their spacing, at least 10^-15 of the value, is
// wider than a double's, at most 2^-52 of it), so no shorter decimal reads back as the same
// double, and these digits, without their trailing zeros, are its shortest text: it prints
// without a search for them. Its value is the reader's conversion of the same digits and power.
struct ShortDecimal {
  std::uint64_t digits;
  int power;
  bool negative;
};

inline constexpr std::uint64_t kDecimalDigitsLimit = 1000000000000000;  // 10^15, below 2^50

// Packed in a u64: the digits above 14 bits, then the sign, then the power plus kPowerBias (the
// powers of such decimals lie within -340 and 308).
inline constexpr int kPowerBias = 1 << 12;
inline std::uint64_t PackDecimal(const ShortDecimal& decimal) {
  return decimal.digits << 14 | std::uint64_t{decimal.negative} << 13 |
         static_cast<std::uint64_t>(decimal.power + kPowerBias);
}
inline ShortDecimal UnpackDecimal(std::uint64_t packed) {
  return {packed >> 14, static_cast<int>(packed & 0x1FFF) - kPowerBias, (packed & 0x2000) != 0};
}
inline double DecimalValue(const ShortDecimal& decimal) {
  return reader::DecimalValue(decimal.digits, decimal.power, decimal.negative);
}

// A number in its narrowest exact form: integers in int32 range narrow (negative zero keeps its
// sign as a double), every other number a double.
inline std::size_t WriteNumber(std::uint8_t* at, double number) {
  if (number >= -2147483648.0 && number <= 2147483647.0) {
    auto integer = static_cast<std::int32_t>(number);
    if (static_cast<double>(integer) == number && !(integer == 0 && std::signbit(number))) {
      return WriteInteger(at, integer);
    }
  }
  at[0] = kDouble;
  Store(at + 1, number);
  return 1 + sizeof(double);
}

// The number `number` converted from `token`, in its narrowest exact form as above, except that
// a number that is no int32 but whose token is a ShortDecimal keeps the token's digits.
inline std::size_t WriteNumber(std::uint8_t* at, double number, const reader::NumberToken& token) {
  if (number >= -2147483648.0 && number <= 2147483647.0) {
    auto integer = static_cast<std::int32_t>(number);
    if (static_cast<double>(integer) == number && !(integer == 0 && std::signbit(number))) {
      return WriteInteger(at, integer);
    }
  }
  // Up to 19 digits `digits` holds exactly: leading zeros may make them more than 15.
  constexpr double kLeastNormal = 0x1p-1022;
  if (token.count <= 19 && token.digits < kDecimalDigitsLimit && std::fabs(number) >= kLeastNormal)
      [[likely]] {
    const auto power = static_cast<int>(token.exponent - static_cast<std::int64_t>(token.fraction));
    at[0] = kDecimal;
    Store(at + 1, PackDecimal({token.digits, power, token.negative}));
    return 1 + sizeof(std::uint64_t);
  }
  at[0] = kDouble;
  Store(at + 1, number);
  return 1 + sizeof(double);
}

// A literal (null, false or true) from its first letter (n, f or t), without a branch on which
// it is.
inline std::size_t WriteLiteral(std::uint8_t* at, char first) {
  static_assert(kFalse == kNull + 1 && kTrue == kNull + 2);
  at[0] = static_cast<std::uint8_t>(kNull + static_cast<int>(first == 'f') +
                                    2 * static_cast<int>(first == 't'));
  return 1;
}

inline std::size_t WriteBoolean(std::uint8_t* at, bool value) {
  at[0] = value ? kTrue : kFalse;
  return 1;
}

inline std::size_t WriteNull(std::uint8_t* at) {
  at[0] = kNull;
  return 1;
}

// A text's header and bytes; `at` must have room for kMaxTextHeaderSize + the text.
inline std::size_t WriteText(std::uint8_t* at, std::string_view text) {
  const std::size_t header = WriteTextHeader(at, text.size());
  if (!text.empty()) std::memcpy(at + header, text.data(), text.size());
  return header + text.size();
}

// The header of a list or a map, whose shape is written when it closes (WriteShape).
inline std::size_t WriteContainerHeader(std::uint8_t* at, bool is_map) {
  at[0] = is_map ? kMap : kList;
  return kContainerHeaderSize;
}
inline void WriteShape(std::uint8_t* header, std::uint32_t shape_word) {
  Store(header + 1, shape_word);
}
// A map whose members are followed by their index in key order.
inline void MarkIndexed(std::uint8_t* header) {
  header[0] = kIndexedMap;
}
// A map member whose key occurs again later in the same map: it is no longer a member.
inline void MarkDeadKey(std::uint8_t* key) {
  key[0] |= kDeadKey;
}

// Appends a text value (tag, length, bytes).
inline void PutText(ValueTape& tape, std::string_view text) {
  tape.Commit(WriteText(tape.Reserve(kMaxTextHeaderSize + text.size()), text));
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
inline double ReadNumber(const std::uint8_t* at) {
  switch (at[0]) {
    case kInt8:
      return static_cast<std::int8_t>(at[1]);
    case kInt16:
      return Load<std::int16_t>(at + 1);
    case kInt32:
      return Load<std::int32_t>(at + 1);
    case kDecimal:
      return DecimalValue(UnpackDecimal(Load<std::uint64_t>(at + 1)));
    default:
      return Load<double>(at + 1);
  }
}

// The shape word for a container that closes with `shape`; false when memory for a wide shape is
// refused.
[[nodiscard]] inline bool TryShapeWord(ValueTape& tape, Shape shape, std::uint32_t& word) {
  if (shape.body < kPackedBodyLimit && shape.count < kPackedCountLimit) [[likely]] {
    word = static_cast<std::uint32_t>(shape.count << kBodyBits | shape.body);
    return true;
  }
  return tape.TryAddWideShape(shape, word);
}

// The shape of the list or map whose tag is at `at`.
inline Shape ReadShape(const ValueTape& tape, const std::uint8_t* at) {
  const auto word = Load<std::uint32_t>(at + 1);
  if ((word & kWideShape) == 0) [[likely]] {
    return {word >> kBodyBits, word & (kPackedBodyLimit - 1)};
  }
  return tape.WideShape(word);
}

// The size of each value that has a fixed size, by tag (no value has tag 0).
// clang-format off
inline constexpr std::uint8_t kFixedSize[kText8] = {
    1, 1, 1, 1,                                             // (no tag 0), null, false, true
    2, 1 + sizeof(std::int16_t), 1 + sizeof(std::int32_t),  // integers
    1 + sizeof(double), 1 + sizeof(std::uint64_t)};         // double, decimal
// clang-format on

// The byte after the whole value whose tag is at `at`: one step, whatever the value holds.
inline const std::uint8_t* SkipValue(const ValueTape& tape, const std::uint8_t* at) {
  // Most values are scalars of a fixed size or short texts: two tests rather than a jump by
  // table, which mispredicts more often on a mix of kinds.
  if (at[0] < kText8) return at + kFixedSize[at[0]];
  if (at[0] == kText8) return at + 2 + at[1];
  if (at[0] == kList || at[0] == kMap || at[0] == kIndexedMap) {
    return at + kContainerHeaderSize + ReadShape(tape, at).body;
  }
  const std::uint8_t* next = nullptr;
  ReadText(at, next);  // a longer text
  return next;
}

}  // namespace model::tape
