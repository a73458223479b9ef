#pragma once

// The order of a map's keys: ascending byte order (unsigned), equal keys in the order of the
// places their owner gives them. Both the load, which finds a map's repeated keys and indexes its
// members in this order, and the line, which prints the members of a map stored without an
// index, sort with it.
//
// Keys are compared eight bytes at a time, as numbers held beside their places, so a comparison
// never reads a key: the keys are sorted by their first eight bytes, and only where several share
// them (and go on) are those several sorted again by the next eight, read once for each. So a
// sort takes time in n log n, plus a read of each key's bytes that keys share with another, for
// any keys: ones alike at both ends, case variants of one word, one key over and over.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/block_array.h"

namespace model {

// A key being sorted: eight of its bytes from a multiple of eight on (its chunk), as a big-endian
// number with zeros after the key's end, so that chunks compare as the bytes do; below them, in
// its tail, how many of the key's bytes are left from the chunk's start (kMoreLeft for more than
// eight), a mark set once sorted on a key equal to the next one, and its place.
struct KeyRank {
  std::uint64_t chunk;
  std::uint64_t tail;
};

namespace key_order {

inline constexpr unsigned kLeftShift = 59;
inline constexpr std::uint64_t kMoreLeft = 9;
inline constexpr std::uint64_t kRepeatedBit = std::uint64_t{1} << 58;
inline constexpr std::uint64_t kPlaceMask = kRepeatedBit - 1;
// Up to this many keys, an insertion sort costs less than a quicksort.
inline constexpr std::size_t kFewKeys = 16;

// The chunk of `key` that starts at `from` (at most its size).
inline std::uint64_t Chunk(std::string_view key, std::size_t from) {
  const std::size_t left = key.size() - from;
  const char* const bytes = key.data() + from;
  if (left >= sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < left; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (56 - 8 * i);
  }
  return word;
}

inline std::uint64_t Left(const KeyRank& rank) {
  return rank.tail >> kLeftShift;
}

struct Before {
  bool operator()(const KeyRank& a, const KeyRank& b) const {
    return a.chunk < b.chunk || (a.chunk == b.chunk && a.tail < b.tail);
  }
};

// Up to this many keys, a quicksort costs less than a radix sort.
inline constexpr std::size_t kQuicksortKeys = 1024;
// Up to this many keys (and as many again to move them to), a sort stays within a core's cache.
inline constexpr std::size_t kCachedKeys = 16384;
// Ranks are parted by a digit only where it takes at least this many values.
inline constexpr std::size_t kFewestParts = 8;

// A radix sort orders ranks by nine digits, one a pass, the least significant first: what is left
// of the key, then the chunk's eight bytes from its last.
inline constexpr std::size_t kPasses = 1 + sizeof(std::uint64_t);
inline constexpr std::size_t kDigitValues = 256;

inline std::size_t Digit(const KeyRank& rank, std::size_t pass) {
  if (pass == 0) return static_cast<std::size_t>(Left(rank));
  return static_cast<std::size_t>(rank.chunk >> (8 * (pass - 1))) & 0xFF;
}

// Sorts the `count` ranks at `ranks`, which come in ascending order of their places, by their
// first `passes` digits, keeping the order of ranks alike in them; `spare` has room for as many
// ranks, and `counts` for kPasses * kDigitValues counts for this sort and for each of the parts
// it sorts in turn (at most kPasses of them in all).
//
// A digit that all the ranks share is passed over, and the others take one pass each, each
// keeping the order of the pass before. More than kCachedKeys ranks whose most significant digit
// that differs takes at least kFewestParts values are first parted by that digit, and each part
// sorted so by the digits below it, so that the passes over a part stay within the cache; where
// that digit takes fewer values (keys that differ only in the case of their letters), parting
// would take a pass over all of them for each bit or two, more than the passes it saves.
inline void RadixSort(KeyRank* ranks, KeyRank* spare, std::size_t count, std::size_t passes,
                      std::size_t* counts) {
  std::fill(counts, counts + kPasses * kDigitValues, std::size_t{0});
  for (std::size_t i = 0; i < count; ++i) {
    ++counts[Left(ranks[i])];
    const std::uint64_t chunk = ranks[i].chunk;
    for (std::size_t byte = 0; byte < sizeof chunk; ++byte) {
      ++counts[(1 + byte) * kDigitValues + (static_cast<std::size_t>(chunk >> (8 * byte)) & 0xFF)];
    }
  }
  auto shared = [&](std::size_t pass) {
    return counts[pass * kDigitValues + Digit(ranks[0], pass)] == count;
  };
  // Turns the counts of a pass into where each digit's ranks start.
  auto starts_of = [&](std::size_t pass) {
    std::size_t* const starts = counts + pass * kDigitValues;
    std::size_t start = 0;
    for (std::size_t value = 0; value < kDigitValues; ++value) {
      const std::size_t values = starts[value];
      starts[value] = start;
      start += values;
    }
    return starts;
  };
  std::size_t top = passes;  // one past the most significant digit that differs
  while (top != 0 && shared(top - 1)) --top;
  if (top == 0) return;
  const std::size_t* const top_counts = counts + (top - 1) * kDigitValues;
  const auto top_values = static_cast<std::size_t>(
      std::count_if(top_counts, top_counts + kDigitValues, [](std::size_t n) { return n != 0; }));
  if (count <= kCachedKeys || top_values < kFewestParts) {
    KeyRank* from = ranks;
    KeyRank* to = spare;
    for (std::size_t pass = 0; pass < top; ++pass) {
      if (shared(pass)) continue;
      std::size_t* const starts = starts_of(pass);
      for (std::size_t i = 0; i < count; ++i) to[starts[Digit(from[i], pass)]++] = from[i];
      std::swap(from, to);
    }
    if (from != ranks) std::memcpy(ranks, from, count * sizeof(KeyRank));
    return;
  }
  std::size_t* const ends = starts_of(top - 1);
  for (std::size_t i = 0; i < count; ++i) spare[ends[Digit(ranks[i], top - 1)]++] = ranks[i];
  // Each digit's part now ends where the next one's starts.
  std::size_t begin = 0;
  for (std::size_t value = 0; value < kDigitValues; ++value) {
    const std::size_t end = ends[value];
    const std::size_t part = end - begin;
    if (part > kQuicksortKeys) {
      RadixSort(spare + begin, ranks + begin, part, top - 1, counts + kPasses * kDigitValues);
    } else if (part >= 2) {
      std::sort(spare + begin, spare + end, Before{});
    }
    begin = end;
  }
  std::memcpy(ranks, spare, count * sizeof(KeyRank));
}

// Sorts ranks that come in ascending order of their places; `spare` and `counts` are the radix
// sort's working memory, grown as it needs. False, with the ranks unsorted, when memory for it is
// refused.
[[nodiscard]] inline bool Sort(KeyRank* begin, KeyRank* end, BlockArray<KeyRank>& spare,
                               BlockArray<std::size_t>& counts) {
  const auto count = static_cast<std::size_t>(end - begin);
  if (count <= kFewKeys) {
    for (KeyRank* next = begin + 1; next < end; ++next) {
      const KeyRank rank = *next;
      KeyRank* place = next;
      for (; place != begin && Before{}(rank, place[-1]); --place) *place = place[-1];
      *place = rank;
    }
  } else if (std::is_sorted(begin, end, Before{})) {
    // A run of keys equal so far is often in order already by its next bytes.
  } else if (count <= kQuicksortKeys) {
    std::sort(begin, end, Before{});
  } else {
    if (!spare.TryReserve(count) || !counts.TryReserve(kPasses * kPasses * kDigitValues)) {
      return false;
    }
    RadixSort(begin, spare.data(), count, kPasses, counts.data());
  }
  return true;
}

// Ranks whose keys shared every chunk before the one at `depth` and go on past them.
struct Run {
  std::size_t begin;
  std::size_t end;
  std::size_t depth;
};

// In the sorted ranks from `begin` to `end`, whose chunks start at `depth` times eight: marks the
// keys that end there equal to the next one, and notes each run of several that go on in `runs`.
// False when memory for a run is refused.
[[nodiscard]] inline bool FindRuns(KeyRank* ranks, std::size_t begin, std::size_t end,
                                   std::size_t depth, BlockArray<Run>& runs) {
  std::size_t first = begin;
  while (first < end) {
    std::size_t last = first + 1;
    const std::uint64_t left = Left(ranks[first]);
    while (last < end && ranks[last].chunk == ranks[first].chunk && Left(ranks[last]) == left) {
      ++last;
    }
    if (last - first >= 2) {
      if (left == kMoreLeft) {
        if (!runs.TryPushBack({first, last, depth + 1})) return false;
      } else {
        for (std::size_t i = first; i + 1 < last; ++i) ranks[i].tail |= kRepeatedBit;
      }
    }
    first = last;
  }
  return true;
}

}  // namespace key_order

// The rank for a sort of a key of `size` bytes whose first chunk is `chunk`, with its place
// (below 2^58).
inline KeyRank RankKey(std::uint64_t chunk, std::size_t size, std::uint64_t place) {
  const std::uint64_t left = std::min<std::uint64_t>(size, key_order::kMoreLeft);
  return {chunk, left << key_order::kLeftShift | place};
}
inline KeyRank RankKey(std::string_view key, std::uint64_t place) {
  return RankKey(key_order::Chunk(key, 0), key.size(), place);
}

// The eight bytes of a key from its start, as a rank holds them.
inline std::uint64_t FirstChunk(std::string_view key) {
  return key_order::Chunk(key, 0);
}

inline std::uint64_t PlaceOf(const KeyRank& rank) {
  return rank.tail & key_order::kPlaceMask;
}

// Whether the key of a sorted rank equals the next rank's key.
inline bool RepeatedByNext(const KeyRank& rank) {
  return (rank.tail & key_order::kRepeatedBit) != 0;
}

// Sorts the ranks of a map's keys, reusing its working memory from one map to the next.
class KeySorter {
 public:
  // Sorts `count` ranks, each made by RankKey and coming in ascending order of their places, into
  // the order of their keys (equal keys by place), and marks each rank whose key equals the next
  // one's. `key_of(place)` gives the key of a place again, for keys that share their first bytes
  // with others, and `where(place)` an address in memory near it, asked for ahead.
  //
  // Runs of keys alike so far are sorted by their next chunks one after another, the runs found
  // within a run next, while its keys are at hand. The runs lie anywhere among the keys and most
  // are short: the keys of the run to come next, and those some way ahead in a long run, are
  // asked for while a run takes its chunks.
  //
  // False when memory for the sort is refused: the ranks are then in no order.
  template <typename KeyOf, typename Where>
  [[nodiscard]] bool Sort(KeyRank* ranks, std::size_t count, const KeyOf& key_of,
                          const Where& where) {
    using namespace key_order;
    if (count < 2) return true;
    runs_.clear();
    if (!key_order::Sort(ranks, ranks + count, spare_, counts_) ||
        !FindRuns(ranks, 0, count, 0, runs_)) {
      return false;
    }
    while (!runs_.empty()) {
      const Run run = runs_[runs_.size() - 1];
      runs_.truncate(runs_.size() - 1);
      if (!runs_.empty()) {
        const Run next = runs_[runs_.size() - 1];
        for (std::size_t at = next.begin; at < next.end && at < next.begin + kFetchAhead; ++at) {
          __builtin_prefetch(where(PlaceOf(ranks[at])));
        }
      }
      const std::size_t from = run.depth * sizeof(std::uint64_t);
      for (std::size_t at = run.begin; at < run.end; ++at) {
        if (at + kFetchAhead < run.end) __builtin_prefetch(where(PlaceOf(ranks[at + kFetchAhead])));
        const std::uint64_t place = PlaceOf(ranks[at]);
        const std::string_view key = key_of(place);
        const std::uint64_t left = std::min<std::uint64_t>(key.size() - from, kMoreLeft);
        ranks[at] = {Chunk(key, from), left << kLeftShift | place};
      }
      if (!key_order::Sort(ranks + run.begin, ranks + run.end, spare_, counts_) ||
          !FindRuns(ranks, run.begin, run.end, run.depth, runs_)) {
        return false;
      }
    }
    return true;
  }

  // Gives the working memory back.
  void Release() {
    runs_.Release();
    spare_.Release();
    counts_.Release();
  }

 private:
  static constexpr std::size_t kFetchAhead = 16;

  BlockArray<key_order::Run> runs_;  // the runs still to sort, the next one last
  BlockArray<KeyRank> spare_;
  BlockArray<std::size_t> counts_;
};

}  // namespace model
