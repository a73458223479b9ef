// The zone rows line built on a second thread beside the load is the line built after the load,
// byte for byte, whatever the document does to the rows while they are read: rows that the
// reader leaves to the run, rows replaced or dropped later in the document, a document that
// fails after them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/load_configuration.h"
#include "model/orvane.h"
#include "model/value_list.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "render/line_overlap.h"
#include "render/print_line.h"
#include "tools/document_shapes.h"

#if defined(__linux__)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#endif

namespace {

using Left = render::LineOverlap::Left;

void NoProgress(void* /*context*/, const char* /*row*/) {}

// Whether this system gives the run a second thread (the Windows build does not).
bool SecondThreadAvailable() {
  platform::Thread thread;
  if (!platform::StartThread(
          thread, [](void* /*context*/) {}, nullptr))
    return false;
  platform::JoinThread(thread);
  return true;
}

// The line, or the failure's text, of a load followed by building the line.
std::string LineAfterLoad(std::string_view document) {
  model::Orvane record;
  if (auto failure = model::LoadConfiguration(document, record)) {
    return "failure: " + model::FailureText(*failure);
  }
  model::ValueList rows;
  if (record.Zone.Rows) rows = std::move(*record.Zone.Rows);
  render::LineBuffer line;
  render::BuildLine(line, rows);
  return std::string(line.view());
}

// The same with the line built beside the load, as the run does; `left` tells what the reader
// left to do after the load. `around_load`, when given, is called with true just before the load
// (the reader has started) and with false once the reader has ended.
std::string BuildBesideLoad(std::string_view document, Left& left,
                            void (*around_load)(bool before) = nullptr) {
  model::Orvane record;
  render::LineOverlap overlap;
  EXPECT_TRUE(overlap.Start());
  left = Left::kAll;
  if (around_load != nullptr) around_load(true);
  auto failure = model::LoadConfiguration(document, record, {NoProgress, nullptr, &overlap.feed()});
  if (!failure) overlap.Finish(record.Zone.Rows ? &*record.Zone.Rows : nullptr);
  if (around_load != nullptr) around_load(false);
  if (failure) return "failure: " + model::FailureText(*failure);
  left = overlap.left();
  model::ValueList rows;
  if (record.Zone.Rows) rows = std::move(*record.Zone.Rows);
  record = model::Orvane{};
  if (const render::LineBuffer* line = overlap.Complete(rows, {SIZE_MAX, nullptr, nullptr})) {
    return std::string(line->view());
  }
  render::LineBuffer line;
  render::BuildLine(line, rows);
  return std::string(line.view());
}

// `count` small rows of mixed values, the first numbered `first`.
std::string SmallRows(int first, int count) {
  std::string rows;
  for (int i = first; i < first + count; ++i) {
    if (i != first) rows += ',';
    const std::string n = std::to_string(i);
    rows += "[" + n + ",\"zone " + n + "\",{\"armed\":" + (i % 2 == 0 ? "true" : "false") +
            ",\"delay\":" + n + ".5},null]";
  }
  return rows;
}

std::string ZoneDocument(const std::string& rows) {
  return R"({"device":{"rows":[[1,"d"]]},"zone":{"keys":["id"],"rows":[)" + rows +
         R"(]},"input":{"rows":[["i",2]]}})";
}

struct OverlapCase {
  const char* name;
  std::string document;
  Left left;  // what the reader leaves after the load
};

void PrintTo(const OverlapCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<OverlapCase> Cases() {
  const std::string many = SmallRows(0, 40000);
  std::string wide_row = "[";  // more members than a packed shape counts
  for (int i = 0; i < 3000; ++i) wide_row += i == 0 ? "0" : ",0";
  wide_row += "]";
  // Rows of more than 2048 bytes whose shapes all fit in their headers are read beside the load;
  // a row with a shape kept beside the tape, at any depth, is left to the run.
  const std::string long_row = "[\"" + std::string(3000, 'x') + "\"]";
  const std::string long_map = "{\"k\":\"" + std::string(2100, 'y') + "\"}";
  const std::string nested_wide_row = "{\"a\":1,\"k\":" + wide_row + "}";
  const std::string mebibyte_row = "[[\"" + std::string(std::size_t{1} << 20, 'z') + "\"]]";
  std::string deep_row;
  for (int i = 0; i < 10000; ++i) deep_row += '[';
  for (int i = 0; i < 10000; ++i) deep_row += ']';
  std::string widest;  // values that take three times their bytes in the record
  for (int i = 0; i < 60000; ++i) {
    widest += i == 0 ? "" : ",";
    widest += i % 2 == 0 ? "-0" : "\"\xFF\xFF\xFF\xFF\"";
  }
  return {
      {"ManyRows", ZoneDocument(many), Left::kNothing},
      {"NoRows", ZoneDocument(""), Left::kNothing},
      {"WideRowInTheMiddle", ZoneDocument(many + "," + wide_row + "," + SmallRows(7, 100)),
       Left::kRest},
      {"NestedWideRowInTheMiddle",
       ZoneDocument(many + "," + nested_wide_row + "," + SmallRows(7, 100)), Left::kRest},
      {"MebibyteRowInTheMiddle", ZoneDocument(many + "," + mebibyte_row + "," + SmallRows(7, 100)),
       Left::kRest},
      {"LongTextRowInTheMiddle", ZoneDocument(many + "," + long_row + "," + SmallRows(7, 100)),
       Left::kNothing},
      {"LongMapRowFirst", ZoneDocument(long_map + "," + many), Left::kNothing},
      {"DeepRowLast", ZoneDocument(many + "," + deep_row), Left::kNothing},
      {"ValuesThreeTimesTheirBytes", ZoneDocument(widest), Left::kNothing},
      {"RowsGivenTwice", R"({"zone":{"rows":[)" + many + R"(],"rows":[)" + SmallRows(5, 3) + "]}}",
       Left::kAll},
      {"ZoneGivenTwice",
       R"({"zone":{"rows":[)" + many + R"(]},"zone":{"rows":[)" + SmallRows(5, 3) + "]}}",
       Left::kAll},
      {"RowsDroppedByNull", R"({"zone":{"rows":[)" + many + R"(],"rows":null}})", Left::kAll},
      {"ZoneNullKeepsRows", R"({"zone":{"rows":[)" + many + R"(]},"zone":null})", Left::kNothing},
      {"NoZone", R"({"device":{"rows":[)" + many + "]}}", Left::kAll},
      {"SyntaxFaultAfterRows", R"({"zone":{"rows":[)" + many + R"(]},"input":{"rows":[1,]}})",
       Left::kAll},
      {"MismatchAfterRows", R"({"zone":{"rows":[)" + many + R"(]},"input":{"keys":[1]}})",
       Left::kAll},
      {"RowsOfOtherSectionsAfter",
       R"({"zone":{"rows":[)" + many + R"(]},"device":{"rows":[)" + many + "]}}", Left::kNothing},
  };
}

class OverlappedLine : public testing::TestWithParam<OverlapCase> {};

TEST_P(OverlappedLine, IsTheLineBuiltAfterTheLoad) {
  if (!SecondThreadAvailable()) GTEST_SKIP() << "no second thread on this system";
  const OverlapCase& c = GetParam();
  const std::string expected = LineAfterLoad(c.document);
  Left left = Left::kAll;
  const std::string line = BuildBesideLoad(c.document, left);
  EXPECT_EQ(line.size(), expected.size());
  EXPECT_TRUE(line == expected) << "lines differ";
  if (expected.rfind("failure: ", 0) != 0) {
    EXPECT_EQ(left, c.left);
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, OverlappedLine, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<OverlapCase>& param) {
                           return std::string(param.param.name);
                         });

// The measuring documents, whose zone rows the reader reads whole while they load.
TEST(OverlappedLineShapes, EveryShapeGivesTheSameLine) {
  if (!SecondThreadAvailable()) GTEST_SKIP() << "no second thread on this system";
  for (const shapes::Shape shape : {shapes::Shape::kZone, shapes::Shape::kDeep,
                                    shapes::Shape::kDoubles, shapes::Shape::kTexts}) {
    std::string document;
    shapes::ShapeWriter(shape, 3).Write(std::size_t{3} << 20, document, SIZE_MAX,
                                        [](std::string&) {});
    SCOPED_TRACE(static_cast<int>(shape));
    const std::string expected = LineAfterLoad(document);
    Left left = Left::kAll;
    const std::string line = BuildBesideLoad(document, left);
    EXPECT_TRUE(line == expected) << "lines differ";
    EXPECT_NE(left, Left::kAll);
  }
}

// A limit on the address space is no test under AddressSanitizer, which holds a vast shadow.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_SANITIZED 1
#endif
#endif

#if defined(__linux__) && !defined(ORVANE_SANITIZED)
// The address space this process holds, from the system's account of it.
std::size_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "VmSize:") {
      std::size_t kib = 0;
      status >> kib;
      return kib << 10;
    }
  }
  return 0;
}

std::size_t g_rows_reservation = 0;  // the address space the load takes for the zone rows
rlimit g_limit_before{};

// Lets the load take its room for the zone rows and a little more, and no more: the reader's
// line, which needs fresh memory as it grows, runs out of it on the reader's thread.
void LimitAddressSpaceDuringLoad(bool before) {
  if (before) {
    // Memory given back before (by the line built after the load) is kept for the next block
    // that takes some, and would give the reader more room than the limit means to: a block
    // of its own takes it first.
    constexpr std::size_t kDrain = std::size_t{16} << 20;
    platform::ReuseGivenBack(platform::ResizeLarge(nullptr, 0, kDrain), kDrain, 0, kDrain);
    getrlimit(RLIMIT_AS, &g_limit_before);
    rlimit limit = g_limit_before;
    limit.rlim_cur = AddressSpaceInUse() + g_rows_reservation + (std::size_t{3} << 20);
    setrlimit(RLIMIT_AS, &limit);
  } else {
    setrlimit(RLIMIT_AS, &g_limit_before);
  }
}

// Memory runs out on the reader's thread mid-row: the reader ends at its last whole row, and the
// run writes the rows after it, so the line is still the one built after the load.
TEST(OverlappedLineOutOfMemory, RunWritesTheRowsAfterTheReadersLastWholeRow) {
  if (!SecondThreadAvailable()) GTEST_SKIP() << "no second thread on this system";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string document = ZoneDocument(SmallRows(0, 300000));
  const std::string expected = LineAfterLoad(document);
  // The line needs far more than the few MiB the limit leaves beside the rows' room.
  ASSERT_GT(expected.size(), std::size_t{8} << 20);
  // Three times the document and a MiB, in whole huge pages, and a huge page for alignment.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  g_rows_reservation =
      ((3 * document.size() + (std::size_t{1} << 20) + kHuge - 1) & ~(kHuge - 1)) + kHuge;
  EXPECT_EXIT(
      {
        Left left = Left::kAll;
        const std::string line = BuildBesideLoad(document, left, LimitAddressSpaceDuringLoad);
        if (left != Left::kRest) {
          std::fprintf(stderr, "the reader left %d, not the rows after its last whole row\n",
                       static_cast<int>(left));
          std::_Exit(1);
        }
        if (line != expected) {
          std::fprintf(stderr, "lines differ: %zu bytes, %zu expected\n", line.size(),
                       expected.size());
          std::_Exit(2);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
