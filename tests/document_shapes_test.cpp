// The measuring documents of tools/document_shapes.h: every shape is well-formed, loads with
// rows in all eight sections, has the content it is named for, and does not depend on how it is
// written out (the files of bench/e2e.sh and the in-memory benchmarks are the same bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/load_configuration.h"
#include "reader/check_document.h"
#include "tools/document_shapes.h"

namespace {

using shapes::Shape;

// The shapes must be large enough at this size, 1 MiB, for the checks below that count flushes and
// numbers.
constexpr std::size_t kTarget = std::size_t{1} << 20;

// With a flush threshold of SIZE_MAX the writer never has a full chunk to hand over, so the whole
// document stays in `bytes` and the empty callback loses nothing.
std::string InMemory(Shape shape, std::uint64_t seed, std::size_t target = kTarget) {
  std::string bytes;
  shapes::ShapeWriter(shape, seed).Write(target, bytes, SIZE_MAX, [](std::string&) {});
  return bytes;
}

// The deepest nesting of arrays and objects, counted outside strings.
int MaxDepth(std::string_view document) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < document.size(); ++i) {
    const char c = document[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Raised before the comparison, so the bracket just opened counts: `[[1],2]` gives 2, a lone
      // `[]` gives 1.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

class EveryShape : public testing::TestWithParam<Shape> {};

TEST_P(EveryShape, IsWellFormedAndLoadsRowsIntoEverySection) {
  const std::string document = InMemory(GetParam(), 1);
  EXPECT_GE(document.size(), kTarget);
  // The writer may run past the target by less than a sixteenth, here 64 KiB.
  EXPECT_LT(document.size(), kTarget + (kTarget >> 4));
  EXPECT_FALSE(reader::CheckDocument(document).has_value());
  model::Orvane record;
  ASSERT_FALSE(model::LoadConfiguration(document, record).has_value());
  const model::Section* sections[] = {&record.Device, &record.Zone,    &record.ZoneGroup,
                                      &record.Input,  &record.Output,  &record.Reader,
                                      &record.Channel, &record.AccessGroup};
  for (const model::Section* section : sections) {
    // Asserted, not expected, because the next line dereferences the optional.
    ASSERT_TRUE(section->Rows.has_value());
    EXPECT_FALSE(section->Rows->empty());
    ASSERT_TRUE(section->Keys.has_value());
    EXPECT_FALSE(section->Keys->empty());
  }
}

TEST_P(EveryShape, IsTheSameBytesWrittenInChunksAndFixedByItsSeed) {
  const std::string whole = InMemory(GetParam(), 7);
  std::string chunked;
  std::string buffer;
  int flushes = 0;
  shapes::ShapeWriter(GetParam(), 7).Write(kTarget, buffer, 64 << 10, [&](std::string& bytes) {
    // The callback has to empty the buffer itself, or bytes already taken would be appended again.
    // Nothing is collected after Write returns, so equality with `whole` also requires the last,
    // partly filled chunk to be passed here.
    chunked += bytes;
    bytes.clear();
    ++flushes;
  });
  // 1 MiB in chunks of 64 KiB is about 16 flushes; more than 8 shows that the document really was
  // split.
  EXPECT_GT(flushes, 8);
  EXPECT_EQ(chunked, whole);
  EXPECT_EQ(InMemory(GetParam(), 7), whole);
  EXPECT_NE(InMemory(GetParam(), 8), whole);
}

INSTANTIATE_TEST_SUITE_P(Shapes, EveryShape,
                         testing::Values(Shape::kZone, Shape::kDeep, Shape::kDoubles,
                                         Shape::kTexts),
                         [](const testing::TestParamInfo<Shape>& shape) {
                           // The enum value indexes the name table, so both must keep the same
                           // order; AreNamedForWhatTheyHold checks this.
                           return std::string(
                               shapes::kShapeNames[static_cast<std::size_t>(shape.param)]);
                         });

TEST(DocumentShapes, AreNamedForWhatTheyHold) {
  for (std::size_t i = 0; i < shapes::kShapeNames.size(); ++i) {
    EXPECT_EQ(shapes::ShapeNamed(shapes::kShapeNames[i]), static_cast<Shape>(i));
  }
  EXPECT_FALSE(shapes::ShapeNamed("generated").has_value());
  EXPECT_FALSE(shapes::ShapeNamed("").has_value());

  // The object, its section, "rows" and 50 levels of one row.
  EXPECT_EQ(MaxDepth(InMemory(Shape::kDeep, 1)), 53);
  EXPECT_LT(MaxDepth(InMemory(Shape::kZone, 1)), 8);

  // Nearly every number among the zone rows of the doubles shape has 17 significant digits
  // (%.17g drops trailing zeros, so about one in ten has fewer), some with exponents either way.
  const std::string doubles = InMemory(Shape::kDoubles, 1);
  // The closing quote in the pattern keeps it from matching `"zone_group"`.
  const std::size_t zone = doubles.find("\"zone\"");
  const std::size_t end = doubles.find("\"zone_group\"");
  ASSERT_LT(zone, end);
  std::size_t numbers = 0;
  std::size_t seventeen = 0;
  std::size_t exponents = 0;
  for (std::size_t i = doubles.find("\"rows\"", zone); i < end;) {
    const std::size_t start = doubles.find_first_of("-0123456789", i);
    // Also ends the scan when no digit is left, as npos is larger than any `end`.
    if (start >= end) break;
    const std::size_t stop = doubles.find_first_not_of("-0123456789.eE+", start);
    const std::string_view token(doubles.data() + start, stop - start);
    const std::string_view mantissa = token.substr(0, token.find_first_of("eE"));
    // Leading zeros and the sign are not significant: `-0.00125e-7` has the mantissa `-0.00125`,
    // counted from the 1, which gives 3 digits. For a plain zero this is npos, the loop below does
    // not run and the count is 0.
    const std::size_t first = mantissa.find_first_of("123456789");
    std::size_t digits = 0;
    for (std::size_t j = first; j < mantissa.size(); ++j) digits += mantissa[j] != '.';
    ++numbers;
    seventeen += digits == 17;
    // The mantissa is shorter than the token only if an exponent was cut off.
    exponents += mantissa.size() != token.size();
    i = stop;
  }
  EXPECT_GT(numbers, 10000u);
  EXPECT_GT(seventeen, numbers * 8 / 10);
  EXPECT_GT(exponents, numbers / 2);

  const std::string texts = InMemory(Shape::kTexts, 1);
  // The raw strings look for escapes as spelled in the document, the last one a surrogate pair;
  // the plain ones look for unescaped UTF-8.
  for (const char* piece : {R"(\n)", R"(\")", R"(\\)", R"(\u00e9)", R"(\ud83d\ude00)", "é",
                            "倉庫", "😀"}) {
    EXPECT_NE(texts.find(piece), std::string::npos) << piece;
  }
}

TEST(DocumentShapes, SizeFollowsTheTarget) {
  for (const std::size_t target : {std::size_t{64} << 10, std::size_t{3} << 20}) {
    const std::string document = InMemory(Shape::kZone, 3, target);
    EXPECT_GE(document.size(), target);
    // An eighth is allowed here: 8 KiB over for the 64 KiB target, 384 KiB for 3 MiB.
    EXPECT_LT(document.size(), target + target / 8);
  }
}

}  // namespace
