// Loading when memory runs out: each request for memory that the load makes is refused in turn,
// the first, the second and so on to the last, and the load must then stop filling, make no
// further request, leave the record empty and end as the check does (a malformed document with
// its syntax failure), else with the first mismatch it met, else with OutOfMemory. Nothing of
// the load goes through operator new, which this test counts (it has no way to refuse memory
// but to end the run).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "model/load_configuration.h"
#include "platform/memory.h"
#include "reader/check_document.h"
#include "render/line_buffer.h"
#include "render/print_line.h"

namespace {
std::size_t news = 0;
}  // namespace

// The replacements take their memory from malloc and give it back to free, which the compiler
// cannot pair up with operator new once it sees both.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  ++news;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

// The record as far as anyone could tell: every section's keys and its rows as a line.
std::string Describe(const model::Orvane& record) {
  const model::Section* sections[] = {&record.Device,  &record.Zone,       &record.ZoneGroup,
                                      &record.Input,   &record.Output,     &record.Reader,
                                      &record.Channel, &record.AccessGroup};
  std::string out;
  for (const model::Section* section : sections) {
    if (section->Keys) {
      out += "keys";
      for (std::size_t i = 0; i < section->Keys->size(); ++i) {
        out += ' ';
        out += (*section->Keys)[i];
      }
    }
    if (section->Rows) {
      render::LineBuffer line;
      render::BuildLine(line, *section->Rows);
      out += "rows ";
      out += line.view();
    }
    out += '|';
  }
  return out;
}

constexpr std::string_view kEmptyRecord = "||||||||";

struct Outcome {
  std::optional<std::string> failure;  // its text; "out of memory" for OutOfMemory
  bool well_formed = true;
  std::string record;
  std::size_t news = 0;  // calls of operator new during the load
};

// Loads `document` under a count of requests for memory that refuses them from `refused` on, and
// tells how many were made; the record is described afterwards, with memory enough.
Outcome Load(std::string_view document, model::KeptRows kept, std::size_t refused,
             std::size_t& made) {
  Outcome outcome;
  model::Orvane record;
  std::optional<model::LoadFailure> failure;
  {
    const platform::RefusedBlockRequests refusal(refused);
    const std::size_t before = news;
    failure = model::LoadConfiguration(document, record, kept);
    outcome.news = news - before;
    made = refusal.Made();
  }
  if (failure) {
    outcome.failure = std::string(model::FailureText(*failure));
    outcome.well_formed = model::WellFormed(failure);
  }
  outcome.record = Describe(record);
  return outcome;
}

std::string Repeat(std::string_view piece, std::size_t times, std::string_view between = ",") {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    if (i != 0) out += between;
    out += piece;
  }
  return out;
}

// A map of `count` keys, `prefix` and a number each.
std::string ManyKeys(std::size_t count, std::string_view prefix) {
  std::string out = "{";
  for (std::size_t i = 0; i < count; ++i) {
    out += i == 0 ? "\"" : ",\"";
    out += prefix;
    out += std::to_string(i);
    out += "\":0";
  }
  return out + "}";
}

struct SweepCase {
  const char* name;
  std::string document;  // well-formed; the sweep also runs it with an "x" after it
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.name;
}

// Every kind of memory the load takes, each in a document of its own.
const SweepCase kSweepCases[] = {
    // The ranks of a map's keys, their radix sort and the map's index.
    {"ZoneMapOfDistinctKeys", R"({"zone":{"rows":[)" + ManyKeys(5000, "k") + "]}}"},
    // The same key over and over, in rows that are not indexed: the repeats are retired.
    {"DeviceMapOfOneKeyRepeated",
     R"({"device":{"rows":[{)" + Repeat(R"("same key":1)", 3000) + R"(}]},"zone":{"rows":[1]}})"},
    // Keys alike in their first bytes: the sort goes on in runs.
    {"ZoneMapOfKeysAlikeAtTheFront",
     R"({"zone":{"rows":[)" + ManyKeys(3000, "a long common prefix of keys ") + "]}}"},
    // The decode room of a member name.
    {"LongEscapedMemberName",
     R"({")" + Repeat("\\u00e9", 20000, "") + R"(":1,"zone":{"rows":[2]}})"},
    // The keys lists, a second one keeping the places of the first that its nulls leave.
    {"KeysLists", R"({"zone":{"keys":["a","b\u00e9",")" + std::string(70000, 'k') +
                      R"("],"keys":[null,"c",null,null],"rows":[]},"input":{"keys":[]}})"},
    // The report of a number out of range, whose token goes into it, in rows kept and not.
    {"LongNumberOutOfRange", R"({"zone":{"rows":[)" + std::string(100000, '9') + "]}}"},
    {"NumberOutOfRangeInRowsNotKept",
     R"({"device":{"rows":[1e400]},"zone":{"rows":[)" + Repeat("[1]", 20000) + "]}}"},
    // A mismatch before rows that still take memory.
    {"MismatchThenRows",
     R"({"device":[1],"zone":{"rows":[)" + Repeat(R"(["row",{"k":2}])", 20000) + "]}}"},
    // The open containers of rows nested as deep as a document may go.
    {"DeepRows", R"({"zone":{"rows":[)" + Repeat("[", 9997, "") + Repeat("]", 9997, "") + "]}}"},
    // Shapes too large to pack (more than 2047 members, a body of more than 1 MiB).
    {"WideShapes", R"({"zone":{"rows":[[)" + Repeat("1", 3000) + "],[\"" +
                       std::string(std::size_t{1} << 20, 't') + "\"]]}}"},
    // Rows past the marks the line gives their memory back by (every 4 MiB of tape).
    {"RowsPastTheMarks",
     R"({"zone":{"rows":[)" + Repeat(R"(["a row of some length",12345,true])", 300000) + "]}}"},
};

class LoadSweep : public testing::TestWithParam<SweepCase> {};

// The load of `document` with the `refused`-th request for memory refused, against the load with
// enough: `whole` (which made `made` requests).
void ExpectStoppedShort(std::string_view document, model::KeptRows kept, const Outcome& whole,
                        std::size_t made, std::size_t refused, const std::string& syntax,
                        int& out_of_memory) {
  SCOPED_TRACE("request " + std::to_string(refused) + " of " + std::to_string(made) + " refused");
  std::size_t requests = 0;
  const Outcome outcome = Load(document, kept, refused, requests);
  // Once refused, nothing more is asked for.
  EXPECT_EQ(requests, refused + 1);
  EXPECT_EQ(outcome.news, 0u);
  if (!syntax.empty()) {
    EXPECT_EQ(outcome.failure, syntax);
    EXPECT_FALSE(outcome.well_formed);
    EXPECT_EQ(outcome.record, kEmptyRecord);
    return;
  }
  EXPECT_TRUE(outcome.well_formed);
  if (outcome.failure == "out of memory") {
    ++out_of_memory;
  } else {
    // The mismatch was met before memory ran out: the load fails with it all the same.
    EXPECT_EQ(outcome.failure, whole.failure);
    EXPECT_TRUE(whole.failure && whole.failure->starts_with("json: cannot unmarshal"));
  }
  EXPECT_EQ(outcome.record, kEmptyRecord);
}

TEST_P(LoadSweep, EveryRequestRefusedInTurnEndsTheLoadAsTheCheckDoes) {
  for (const bool malformed : {false, true}) {
    const std::string document = GetParam().document + (malformed ? "x" : "");
    const auto check = reader::CheckDocument(document);
    ASSERT_EQ(check.has_value(), malformed);
    const std::string syntax = check ? std::string(check->Text()) : "";
    for (const model::KeptRows kept : {model::KeptRows::kAll, model::KeptRows::kZoneOnly}) {
      SCOPED_TRACE(std::string(malformed ? "malformed" : "well-formed") +
                   (kept == model::KeptRows::kAll ? ", all rows kept" : ", zone rows kept"));
      // With enough memory: the requests it makes, none of them through operator new.
      std::size_t made = 0;
      const Outcome whole = Load(document, kept, SIZE_MAX, made);
      ASSERT_GT(made, 0u);
      EXPECT_EQ(whole.news, 0u);
      EXPECT_NE(whole.failure, "out of memory");
      int out_of_memory = 0;
      for (std::size_t refused = 0; refused < made; ++refused) {
        ExpectStoppedShort(document, kept, whole, made, refused, syntax, out_of_memory);
        if (testing::Test::HasFailure()) return;
      }
      // Refused from the request after the last, the load is the one with enough memory.
      std::size_t again = 0;
      const Outcome unrefused = Load(document, kept, made, again);
      EXPECT_EQ(again, made);
      EXPECT_EQ(unrefused.failure, whole.failure);
      EXPECT_EQ(unrefused.record, whole.record);
      // A well-formed document that loads ends as out of memory wherever memory is refused.
      if (!malformed && !whole.failure) {
        EXPECT_EQ(out_of_memory, static_cast<int>(made));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, LoadSweep, testing::ValuesIn(kSweepCases),
                         [](const testing::TestParamInfo<SweepCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
