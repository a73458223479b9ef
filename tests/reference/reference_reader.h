#pragma once

// A second reader of configuration documents, written plainly so that the tool's own reader can
// be compared with it on any document. It checks the bytes by recursive descent, one byte at a
// time, into a tree of its own, then fills a record of its own from that tree by the member
// matching and kind rules. Only the conversions of single string and number tokens
// (reader::DecodeText, reader::DecodeNumber) are shared with the tool.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// The reference recurses a few calls per level of nesting (about 1.5 KiB of stack per level in
// the sanitizer build, 0.5 KiB optimised), so it gives up on documents nested deeper than this,
// well short of the 10000 levels the check admits: that stays within the 1 MiB stack of a
// Windows thread and leaves room under the sanitizers.
inline constexpr int kDepthCap = 600;

// The deepest nesting a well-formed document may have.
inline constexpr int kMaxDepth = 10000;

struct Member;

// A generic document value.
struct Value {
  enum class Kind { kNull, kBoolean, kNumber, kText, kList, kMap };

  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<Value> list;
  std::vector<Member> map;  // each key once, in the order the keys first occurred
};

struct Member {
  std::string key;
  Value value;
};

// One section: each list absent or present.
struct Section {
  std::optional<std::vector<std::string>> keys;
  std::optional<std::vector<Value>> rows;
};

// The document member names of the eight sections, in the record's order.
inline constexpr std::array<std::string_view, 8> kSectionNames = {
    "device", "zone", "zone_group", "input", "output", "reader", "channel", "access_group"};

struct Record {
  std::array<Section, kSectionNames.size()> sections;
};

enum class Result {
  kLoaded,          // well-formed, and every value fits
  kSyntaxFault,     // not well-formed: `failure` is the check's message
  kMismatch,        // well-formed, but a value does not fit: `failure` is the first mismatch
  kBeyondDepthCap,  // nested deeper than `depth_cap`: the reference cannot tell
};

struct Outcome {
  Result result = Result::kLoaded;
  std::string failure;
  Record record;  // empty unless the document is well-formed
};

// Checks `document` and loads it into a fresh record.
Outcome Read(std::string_view document, int depth_cap = kDepthCap);

}  // namespace reference
