// Loading documents into the configuration record: member matching, the kinds each target
// takes, list filling, repetition, mismatch reports and deep nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "model/load_configuration.h"
#include "tests/utf8_oracle.h"
#include "tools/document_shapes.h"

namespace {

// A compact, unambiguous description of a value for comparisons: texts in quotes, maps with
// their keys sorted.
void Describe(const model::Value& value, std::string& out) {
  // Writes at the end of `out` and recurses for members, so one string grows through the whole
  // walk. The call depth equals the nesting depth of the value, and the deep nesting test
  // therefore walks its rows with a loop instead.
  switch (value.kind()) {
    case model::Kind::kNull:
      out += "null";
      return;
    case model::Kind::kBoolean:
      out += value.AsBoolean() ? "true" : "false";
      return;
    case model::Kind::kNumber: {
      char buffer[40];
      double number = value.AsNumber();
      // Seventeen significant digits tell any two different doubles apart, and the sign of zero
      // survives as "-0". Whole and short binary fractions still print plainly, 12 as "12" and
      // 0.25 as "0.25", so the expected strings can be written by hand. The longest output, such
      // as -2.2250738585072014e-308, is far below 40 characters.
      std::snprintf(buffer, sizeof buffer, "%.17g", number);
      out += buffer;
      return;
    }
    case model::Kind::kText:
      out += '"';
      // The text goes in as it is, without escaping. A key text na"me therefore shows in
      // KeyElementTexts with its inner quote bare, and expected strings must be written the same
      // way.
      out += value.AsText();
      out += '"';
      return;
    case model::Kind::kList: {
      out += '[';
      bool first = true;
      for (model::Value member : value.AsList()) {
        // The comma goes before each member except the first, so an empty list gives "[]" and no
        // trailing comma has to be removed.
        if (!first) out += ',';
        first = false;
        Describe(member, out);
      }
      out += ']';
      return;
    }
    case model::Kind::kMap: {
      // Members are described into a separate list first because they can only be sorted once all
      // are read. The result then does not depend on the order in which the map hands out its
      // members.
      std::vector<std::pair<std::string, std::string>> entries;
      for (model::MapEntry entry : value.AsMap()) {
        std::string text;
        Describe(entry.value, text);
        entries.emplace_back(std::string(entry.key), std::move(text));
      }
      // The order is by bytes, not by number or letter case: "k10" comes before "k2" and "aXc"
      // before "abc". Expected strings in the tables must follow this order.
      std::sort(entries.begin(), entries.end());
      out += '{';
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) out += ',';
        // Keys stand without quotes, unlike texts, so {"b":2,"a":"x"} becomes {a:"x",b:2}, and an
        // empty key shows as nothing before its colon.
        out += entries[i].first + ":" + entries[i].second;
      }
      out += '}';
      return;
    }
  }
}

std::string DescribeRows(const model::Section& section) {
  // A list that was never set, or was reset by null, differs from one that was set to an empty
  // array. The first gives "absent" and the second "[]", and the RowsNull and
  // RowsEmptyArrayEmpties cases depend on the difference.
  if (!section.Rows) return "absent";
  std::string out = "[";
  bool first = true;
  for (model::Value row : *section.Rows) {
    if (!first) out += ',';
    first = false;
    Describe(row, out);
  }
  return out + "]";
}

std::string DescribeKeys(const model::Section& section) {
  // Follows the same rule as the rows: "absent" for no list, "[]" for an empty one. An element
  // that was null or of the wrong kind shows as "", since its place in the list is still kept.
  if (!section.Keys) return "absent";
  std::string out = "[";
  for (std::size_t i = 0; i < section.Keys->size(); ++i) {
    if (i != 0) out += ',';
    out += '"';
    out += (*section.Keys)[i];
    out += '"';
  }
  return out + "]";
}

// Holds the failure and the record side by side because a mismatch does not empty the record:
// filling goes on after it, and the tables check what was filled as well as the message.
struct Loaded {
  std::optional<std::string> failure;
  model::Orvane record;
};

Loaded Load(const std::string& document) {
  Loaded loaded;
  // Each call starts from a fresh record, so nothing carries over between documents. The result of
  // the load tests true only when there is a failure, and it is turned into its message here so
  // that tests can compare plain strings.
  if (auto failure = model::LoadConfiguration(document, loaded.record)) {
    loaded.failure = model::FailureText(*failure);
  }
  return loaded;
}

// Describes all eight sections that are not empty, in record order.
std::string DescribeRecord(const model::Orvane& record) {
  // Pairs the name in its declared spelling with a pointer to the section, so no section is
  // copied. The order of this array is the order in every expected record string, whatever order
  // the document uses.
  const std::pair<const char*, const model::Section*> sections[] = {
      {"device", &record.Device},        {"zone", &record.Zone},
      {"zone_group", &record.ZoneGroup}, {"input", &record.Input},
      {"output", &record.Output},        {"reader", &record.Reader},
      {"channel", &record.Channel},      {"access_group", &record.AccessGroup}};
  std::string out;
  for (const auto& [name, section] : sections) {
    // Only a section with neither list is left out. One with an empty list is still described, as
    // in "zone{keys=[] rows=absent}". A section given as {} or null therefore looks the same as
    // one that never appeared.
    if (!section->Keys && !section->Rows) continue;
    if (!out.empty()) out += ' ';
    out += std::string(name) + "{keys=" + DescribeKeys(*section) +
           " rows=" + DescribeRows(*section) + "}";
  }
  // A record with nothing set gets a word of its own, so an expected value of "empty" cannot be
  // confused with a case whose expectation was left blank.
  return out.empty() ? "empty" : out;
}

// One row of the tables below. The expected record is stated for failing documents too, since a
// mismatch can leave a partly filled record: {"zone":{"keys":["a",5,"c"]}} reports the number and
// still gives three keys, the middle one empty.
struct LoadCase {
  const char* name;
  // A std::string rather than a C string, so that documents can be joined from pieces and carry
  // raw non-ASCII bytes.
  std::string document;
  std::string record;   // DescribeRecord of the result
  std::string failure;  // empty when loading succeeds
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print the parameter.
// Without it a failing case would be shown as a dump of the bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

// Carries no state of its own. The three tables, on names, kinds and repetition, are all
// instantiated on it and so run through the same single test body.
class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, GivesRecordAndFailure) {
  const LoadCase& c = GetParam();
  // Both checks below are non-fatal, so a wrong message does not hide a wrong record. A successful
  // load has no failure text, and value_or turns that into the empty string the tables use for
  // success.
  Loaded loaded = Load(c.document);
  EXPECT_EQ(loaded.failure.value_or(""), c.failure);
  EXPECT_EQ(DescribeRecord(loaded.record), c.record);
}

std::string CaseName(const ::testing::TestParamInfo<LoadCase>& info) {
  // GoogleTest accepts only letters, digits and underscores here, and names must be unique within
  // one table. A new case needs a name that keeps to both rules, or the suite fails to register
  // properly.
  return info.param.name;
}

// Which document member names select which section or section member.
INSTANTIATE_TEST_SUITE_P(
    MemberNames, LoadTable,
    ::testing::Values(
        LoadCase{"ExactName", R"({"zone":{"rows":[1]}})", "zone{keys=absent rows=[1]}", ""},
        LoadCase{"UpperCase", R"({"ZONE":{"Rows":[1]}})", "zone{keys=absent rows=[1]}", ""},
        LoadCase{"MixedCase", R"({"zOnE":{"rOwS":[1]}})", "zone{keys=absent rows=[1]}", ""},
        LoadCase{"EscapedName", R"({"\u007aone":{"rows":[1]}})", "zone{keys=absent rows=[1]}", ""},
        LoadCase{"UnderscoreNameAnyCase", R"({"Zone_Group":{"rows":[1]}})",
                 "zone_group{keys=absent rows=[1]}", ""},
        LoadCase{"UpperUnderscoreName", R"({"ZONE_GROUP":{"rows":[2]}})",
                 "zone_group{keys=absent rows=[2]}", ""},
        LoadCase{"UnderscoreMissing", R"({"zonegroup":{"rows":[1]}})", "empty", ""},
        LoadCase{"HyphenForUnderscore", R"({"zone-group":{"rows":[1]}})", "empty", ""},
        LoadCase{"LongSInRows", "{\"zone\":{\"row\xC5\xBF\":[1]}}", "zone{keys=absent rows=[1]}",
                 ""},
        LoadCase{"KelvinAndLongSInKeys",
                 "{\"zone\":{\"\xE2\x84\xAA"
                 "ey\xC5\xBF\":[\"a\"]}}",
                 "zone{keys=[\"a\"] rows=absent}", ""},
        LoadCase{"LongSInAccessGroup", "{\"acce\xC5\xBF\xC5\xBF_GROUP\":{\"rows\":[1]}}",
                 "access_group{keys=absent rows=[1]}", ""},
        LoadCase{"KelvinWhereNoK",
                 "{\"\xE2\x84\xAA"
                 "eys\":[1],\"zone\":{\"row\xE2\x84\xAA\":[1]}}",
                 "empty", ""},
        LoadCase{"NonAsciiInZone", "{\"zon\xC3\xA9\":{\"rows\":[1]}}", "empty", ""},
        LoadCase{"LongSInZoneName", "{\"\xC5\xBFone\":{\"rows\":[1]}}", "empty", ""},
        LoadCase{"OtherNonAsciiInRows", "{\"zone\":{\"r\xC3\xB6ws\":[1]}}", "empty", ""},
        LoadCase{"LongerName", R"({"zones":{"rows":[1]}})", "empty", ""},
        LoadCase{"ShorterName", R"({"zon":{"rows":[1]}})", "empty", ""},
        LoadCase{"SectionMemberAtTop", R"({"rows":[1],"keys":["a"]})", "empty", ""},
        LoadCase{"SectionNameInsideSection", R"({"zone":{"zone":{"rows":[1]},"rows":[2]}})",
                 "zone{keys=absent rows=[2]}", ""},
        LoadCase{
            "EveryOtherSection",
            R"({"device":{"rows":[1]},"input":{"rows":[2]},"output":{"rows":[3]},)"
            R"("reader":{"rows":[4]},"channel":{"rows":[5]},"access_group":{"rows":[6]}})",
            "device{keys=absent rows=[1]} input{keys=absent rows=[2]} "
            "output{keys=absent rows=[3]} reader{keys=absent rows=[4]} "
            "channel{keys=absent rows=[5]} access_group{keys=absent rows=[6]}",
            "",
        }),
    CaseName);

// What each target makes of each kind of document value.
INSTANTIATE_TEST_SUITE_P(
    KindsOfValues, LoadTable,
    ::testing::Values(
        LoadCase{"RecordEmptyObject", "{}", "empty", ""},
        // Runs of whitespace shorter and longer than eight bytes, ending at every kind of token.
        LoadCase{"WhitespaceRunsInRows",
                 "{\"zone\":{\"rows\":[ \n\t\r {\"a\" \r\n :\t[1 ,\n          2]\n"
                 "                  ,\"b\":true} ,\t\t\t\t\t\t\t\t\"x\" \n\n\n\n\n\n\n\n\n,"
                 "          null,               -3           ]           }           }",
                 R"(zone{keys=absent rows=[{a:[1,2],b:true},"x",null,-3]})", ""},
        LoadCase{"RecordNull", " null ", "empty", ""},
        LoadCase{"RecordArray", "[]", "empty",
                 "json: cannot unmarshal array into value of type model.Orvane"},
        LoadCase{"RecordString", R"("zone")", "empty",
                 "json: cannot unmarshal string into value of type model.Orvane"},
        LoadCase{"RecordNumber", "42", "empty",
                 "json: cannot unmarshal number into value of type model.Orvane"},
        LoadCase{"RecordBool", "true", "empty",
                 "json: cannot unmarshal bool into value of type model.Orvane"},
        LoadCase{"SectionNull", R"({"zone":null})", "empty", ""},
        LoadCase{"SectionArray", R"({"device":[1]})", "empty",
                 "json: cannot unmarshal array into field Orvane.device of type model.Device"},
        LoadCase{"SectionString", R"({"zone_group":"x"})", "empty",
                 "json: cannot unmarshal string into field Orvane.zone_group of type "
                 "model.ZoneGroup"},
        LoadCase{"SectionNumber", R"({"access_group":1})", "empty",
                 "json: cannot unmarshal number into field Orvane.access_group of type "
                 "model.AccessGroup"},
        LoadCase{"SectionBool", R"({"zone":false})", "empty",
                 "json: cannot unmarshal bool into field Orvane.zone of type model.Zone"},
        LoadCase{"KeysObject", R"({"zone":{"keys":{}}})", "empty",
                 "json: cannot unmarshal object into field Zone.zone.keys of type "
                 "std::vector<std::string>"},
        LoadCase{"KeysString", R"({"zone":{"keys":"id"}})", "empty",
                 "json: cannot unmarshal string into field Zone.zone.keys of type "
                 "std::vector<std::string>"},
        LoadCase{"KeysNumber", R"({"input":{"keys":3}})", "empty",
                 "json: cannot unmarshal number into field Input.input.keys of type "
                 "std::vector<std::string>"},
        LoadCase{"KeysBool", R"({"zone":{"keys":true}})", "empty",
                 "json: cannot unmarshal bool into field Zone.zone.keys of type "
                 "std::vector<std::string>"},
        LoadCase{"KeysNull", R"({"zone":{"keys":["a"],"keys":null}})", "empty", ""},
        LoadCase{"KeyElementTexts", R"({"zone":{"keys":["id","na\"me",""]}})",
                 R"(zone{keys=["id","na"me",""] rows=absent})", ""},
        LoadCase{"KeyElementNumber", R"({"zone":{"keys":["a",5,"c"]}})",
                 R"(zone{keys=["a","","c"] rows=absent})",
                 "json: cannot unmarshal number into field Zone.zone.keys of type std::string"},
        LoadCase{"KeyElementObject", R"({"zone":{"keys":[{}]}})", R"(zone{keys=[""] rows=absent})",
                 "json: cannot unmarshal object into field Zone.zone.keys of type std::string"},
        LoadCase{"KeyElementArray", R"({"zone":{"keys":[[1e400]]}})",
                 R"(zone{keys=[""] rows=absent})",
                 "json: cannot unmarshal array into field Zone.zone.keys of type std::string"},
        LoadCase{"KeyElementBool", R"({"zone":{"keys":[false]}})", R"(zone{keys=[""] rows=absent})",
                 "json: cannot unmarshal bool into field Zone.zone.keys of type std::string"},
        LoadCase{"KeyElementNull", R"({"zone":{"keys":[null,"b"]}})",
                 R"(zone{keys=["","b"] rows=absent})", ""},
        LoadCase{"RowsObject", R"({"zone":{"rows":{"a":1}}})", "empty",
                 "json: cannot unmarshal object into field Zone.zone.rows of type "
                 "std::vector<model::Value>"},
        LoadCase{"RowsString", R"({"reader":{"rows":"x"}})", "empty",
                 "json: cannot unmarshal string into field Reader.reader.rows of type "
                 "std::vector<model::Value>"},
        LoadCase{"RowsNumber", R"({"zone":{"rows":0}})", "empty",
                 "json: cannot unmarshal number into field Zone.zone.rows of type "
                 "std::vector<model::Value>"},
        LoadCase{"RowsBool", R"({"zone":{"rows":true}})", "empty",
                 "json: cannot unmarshal bool into field Zone.zone.rows of type "
                 "std::vector<model::Value>"},
        LoadCase{"RowsNull", R"({"zone":{"rows":[1],"rows":null}})", "empty", ""},
        LoadCase{"RowElementsOfEveryKind",
                 R"({"zone":{"rows":[{"b":1,"a":[true,null]},[],"t\u00e9xt",-0,1.5,false,null]}})",
                 R"(zone{keys=absent rows=[{a:[true,null],b:1},[],"t)"
                 "\xC3\xA9"
                 R"(xt",-0,1.5,false,null]})",
                 ""},
        LoadCase{"RowNumberOutOfRange", R"({"zone":{"rows":[1,-1e400,2]}})",
                 "zone{keys=absent rows=[1,null,2]}",
                 "json: cannot unmarshal number -1e400 into field Zone.zone.rows of type double"},
        LoadCase{"NestedNumberOutOfRange", R"({"channel":{"rows":[[{"a":1E+999}]]}})",
                 "channel{keys=absent rows=[[{a:null}]]}",
                 "json: cannot unmarshal number 1E+999 into field Channel.channel.rows of type "
                 "double"},
        LoadCase{"SkippedMemberNotConverted",
                 R"({"other":[1e400,{"x":"\ud800"}],"zone":{"extra":1e999,"rows":[1]}})",
                 "zone{keys=absent rows=[1]}", ""}),
    CaseName);

// Lists filled place by place, repeated members and the first mismatch.
INSTANTIATE_TEST_SUITE_P(
    Repetition, LoadTable,
    ::testing::Values(
        LoadCase{"KeysKeepEarlierTextUnderNull",
                 R"({"zone":{"keys":["a","b","c"],"keys":[null,"x"]}})",
                 R"(zone{keys=["a","x"] rows=absent})", ""},
        LoadCase{"KeysGrowWithEmptyTexts", R"({"zone":{"keys":["a"],"keys":[null,null,"c"]}})",
                 R"(zone{keys=["a","","c"] rows=absent})", ""},
        LoadCase{"KeysEmptyArrayEmpties", R"({"zone":{"keys":["a"],"keys":[]}})",
                 "zone{keys=[] rows=absent}", ""},
        LoadCase{"LastRowsArrayDecides", R"({"zone":{"rows":[1,2,3],"rows":[[4]]}})",
                 "zone{keys=absent rows=[[4]]}", ""},
        LoadCase{"RowsEmptyArrayEmpties", R"({"zone":{"rows":[1],"rows":[]}})",
                 "zone{keys=absent rows=[]}", ""},
        LoadCase{"SectionsMerge", R"({"zone":{"rows":[1]},"zone":{"keys":["id"]}})",
                 R"(zone{keys=["id"] rows=[1]})", ""},
        LoadCase{"SectionsMergeAcrossSpellings", R"({"zone":{"rows":[1]},"ZONE":{"rows":[2]}})",
                 "zone{keys=absent rows=[2]}", ""},
        LoadCase{"NullSectionChangesNothing", R"({"zone":{"rows":[1]},"zone":null})",
                 "zone{keys=absent rows=[1]}", ""},
        LoadCase{"RepeatedMapKeyKeepsLast", R"({"zone":{"rows":[{"a":1,"b":2,"a":{"c":3}}]}})",
                 "zone{keys=absent rows=[{a:{c:3},b:2}]}", ""},
        LoadCase{"KeysAlikeInLengthAndFirstByte",
                 R"({"zone":{"rows":[{"ab":1,"ac":2,"ab":3,"":4,"":5}]}})",
                 "zone{keys=absent rows=[{:5,ab:3,ac:2}]}", ""},
        LoadCase{"KeysAlikeAtBothEndsAreBothKept",
                 R"({"zone":{"rows":[{"abc":1,"adc":2,"aXc":3}]}})",
                 "zone{keys=absent rows=[{aXc:3,abc:1,adc:2}]}", ""},
        LoadCase{"RepeatedKeyAfterNestedValues",
                 R"({"zone":{"rows":[{"a":[1,{"x":[2,{}]}],"m":{"a":1,"a":[]},"s":"t","a":3}]}})",
                 R"(zone{keys=absent rows=[{a:3,m:{a:[]},s:"t"}]})", ""},
        LoadCase{"RepeatedKeyAfterEscape", R"({"zone":{"rows":[{"\u0061":1,"a":2}]}})",
                 "zone{keys=absent rows=[{a:2}]}", ""},
        LoadCase{"RepeatedKeyInManyMembers",
                 R"({"zone":{"rows":[{"k1":1,"k2":1,"k3":1,"k4":1,"k5":1,"k6":1,"k7":1,"k8":1,)"
                 R"("k9":1,"k10":1,"k11":1,"k12":1,"k13":1,"k14":1,"k15":1,"k16":1,"k1":2,)"
                 R"("k9":[2],"k1":3}]}})",
                 "zone{keys=absent rows=[{k1:3,k10:1,k11:1,k12:1,k13:1,k14:1,k15:1,k16:1,k2:1,"
                 "k3:1,k4:1,k5:1,k6:1,k7:1,k8:1,k9:[2]}]}",
                 ""},
        LoadCase{"FirstMismatchKeysBeforeDevice", R"({"zone":{"keys":[true]},"device":5})",
                 R"(zone{keys=[""] rows=absent})",
                 "json: cannot unmarshal bool into field Zone.zone.keys of type std::string"},
        LoadCase{"FirstMismatchDeviceBeforeKeys", R"({"device":5,"zone":{"keys":[true]}})",
                 R"(zone{keys=[""] rows=absent})",
                 "json: cannot unmarshal number into field Orvane.device of type model.Device"},
        LoadCase{"FillingGoesOnAfterMismatch",
                 R"({"zone":{"rows":"x","keys":["a"]},"input":{"rows":[1]}})",
                 R"(zone{keys=["a"] rows=absent} input{keys=absent rows=[1]})",
                 "json: cannot unmarshal string into field Zone.zone.rows of type "
                 "std::vector<model::Value>"},
        LoadCase{"PathInDeclaredForm", R"({"ZONE":{"KEYS":5}})", "empty",
                 "json: cannot unmarshal number into field Zone.zone.keys of type "
                 "std::vector<std::string>"},
        LoadCase{"SyntaxFailureBeforeMismatch", R"({"zone":5,"rows":[1,]})", "empty",
                 "invalid character ']' looking for beginning of value"},
        LoadCase{"EmptyDocument", "", "empty", "unexpected end of JSON input"}),
    CaseName);

std::string Nested(std::size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  // Nested(2, "[", "7", "]") gives [[7]], and with {"k": and } it gives {"k":{"k":7}}. Depth
  // counts only the levels added here; callers must add the levels their own document text opens
  // around it.
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// The rows array and the sections take three of the 10000 levels a document may open.
TEST(DeepNesting, RowsNestedToTheLimitLoadAndWalk) {
  // Gives 9997 levels inside the three outer ones, exactly 10000 together. If the loader's limit
  // changes, this number and those in the next two tests must move with it.
  constexpr std::size_t kRowDepth = 10000 - 3;
  // Runs the same check for lists and for maps with a single member, since both count towards the
  // limit and each has its own way down to the first member.
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    std::string document = "{\"zone\":{\"rows\":[" + Nested(kRowDepth, open, "7", close) + "]}}";
    Loaded loaded = Load(document);
    // The message is evaluated only when the assertion fails, which is exactly when there is a
    // failure text to dereference.
    ASSERT_FALSE(loaded.failure) << *loaded.failure;
    ASSERT_TRUE(loaded.record.Zone.Rows);
    ASSERT_EQ(loaded.record.Zone.Rows->size(), 1u);
    // Walk down the first member of each level.
    model::Value value = *loaded.record.Zone.Rows->begin();
    std::size_t depth = 0;
    // Goes down by replacing the value with its own first member, using no call stack however deep
    // the row is. The loop ends at the first scalar, which should be the 7.
    while (value.kind() == model::Kind::kList || value.kind() == model::Kind::kMap) {
      // Must come before the step down: an empty container has no first member to dereference. The
      // check also shows that the count is right at every level, not only at the outermost.
      ASSERT_EQ(value.MemberCount(), 1u);
      value = value.kind() == model::Kind::kList ? *value.AsList().begin()
                                                 : (*value.AsMap().begin()).value;
      ++depth;
    }
    // The depth counts containers passed, so a level lost or added while the row was stored would
    // show here even though the walk still ended at a 7.
    EXPECT_EQ(depth, kRowDepth);
    EXPECT_EQ(value.AsNumber(), 7.0);
  }
}

TEST(DeepNesting, SkippedMemberNestedToTheLimitLoads) {
  // The document object is one level and the skipped member opens 9999 more, so the limit is just
  // reached. The number at the bottom is out of range but causes no failure, because skipped
  // values are not converted. The zone comes afterwards to show that loading goes on at the right
  // place after the skip.
  std::string document =
      "{\"other\":" + Nested(10000 - 1, "[", "1e400", "]") + ",\"zone\":{\"rows\":[true]}}";
  Loaded loaded = Load(document);
  EXPECT_FALSE(loaded.failure);
  EXPECT_EQ(DescribeRecord(loaded.record), "zone{keys=absent rows=[true]}");
}

TEST(DeepNesting, OneLevelTooDeepIsASyntaxFailure) {
  // Three outer levels and 9998 inner ones make 10001, one more than allowed. The inner text is
  // empty, so the innermost level is simply [].
  std::string document = "{\"zone\":{\"rows\":[" + Nested(10000 - 2, "[", "", "]") + "]}}";
  Loaded loaded = Load(document);
  EXPECT_EQ(loaded.failure.value_or(""), "invalid character '[' exceeded max depth");
  // The zone object and its rows array were already open when the limit was passed, yet the record
  // stays empty: a syntax failure is expected to leave nothing filled in.
  EXPECT_EQ(DescribeRecord(loaded.record), "empty");
}

// Numbers are kept exactly, whatever narrow form the record stores them in.
TEST(RowValues, NumbersKeepTheirExactValue) {
  // The whole numbers lie at and just past the ends of the signed 8, 16 and 32 bit ranges, for
  // example 127 and 128, or -2147483648 and -2147483649. The rest need a double: negative zero, a
  // fraction, a very large value, the smallest subnormal, and 2^52 + 1, which uses all 53 bits of
  // precision.
  const double numbers[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            127.0,
                            128.0,
                            -128.0,
                            -129.0,
                            32767.0,
                            32768.0,
                            -32769.0,
                            2147483647.0,
                            2147483648.0,
                            -2147483648.0,
                            -2147483649.0,
                            0.5,
                            1e300,
                            5e-324,
                            4503599627370497.0};
  std::string document = "{\"zone\":{\"rows\":[";
  for (double number : numbers) {
    char buffer[40];
    // Seventeen digits read back to the same double, so any difference found below comes from
    // loading or storing and not from writing the document.
    std::snprintf(buffer, sizeof buffer, "%.17g,", number);
    document += buffer;
  }
  // Each number was written with a comma after it, so the last comma is turned into the closing
  // bracket. This relies on at least one number having been written.
  document.back() = ']';
  document += "}}";
  Loaded loaded = Load(document);
  ASSERT_FALSE(loaded.failure);
  std::size_t i = 0;
  for (model::Value row : *loaded.record.Zone.Rows) {
    ASSERT_EQ(row.kind(), model::Kind::kNumber);
    // Compares bits because == treats 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(row.AsNumber()),
              std::bit_cast<std::uint64_t>(numbers[i]))
        << "row " << i;
    ++i;
  }
  // The loop checks only the rows it meets, so rows missing at the end would go unnoticed without
  // this count.
  EXPECT_EQ(i, std::size(numbers));
}

TEST(RowValues, TextsOfEveryLengthAndContent) {
  // Lengths 255 and 256 lie on either side of what one byte can count, and 70000 is beyond what
  // two bytes can. The last text is built with an explicit length because the constructor from a C
  // string would stop at its zero byte.
  const std::string texts[] = {"", std::string(255, 'a'), std::string(256, 'b'),
                               std::string(70000, 'c'), std::string("n\0l", 3)};
  std::string document = "{\"zone\":{\"rows\":[\"\",\"" + texts[1] + "\",\"" + texts[2] + "\",\"" +
                         texts[3] + "\",\"n\\u0000l\"]}}";
  Loaded loaded = Load(document);
  ASSERT_FALSE(loaded.failure);
  std::size_t i = 0;
  for (model::Value row : *loaded.record.Zone.Rows) {
    ASSERT_EQ(row.kind(), model::Kind::kText);
    EXPECT_EQ(row.AsText(), texts[i]) << "row " << i;
    ++i;
  }
  EXPECT_EQ(i, std::size(texts));
}

// A text holding an escape, a well-formed sequence or bytes that are not well-formed UTF-8 at each
// place around the borders of 16, 32 and 64 bytes, in a body of each length around them, with the
// document shifted so that the scan's blocks fall elsewhere: as a map key, a map value and the
// document's last text, each gives what reading its body one byte at a time gives. The document
// lies in memory of exactly its size, so a read past its end is seen by the address sanitizer.
TEST(RowValues, TextsWithSpecialBytesAtBlockBorders) {
  // The first three are escapes: a newline, a two-byte character and a surrogate pair. Three
  // well-formed sequences of two, three and four bytes follow. The last five are not well-formed:
  // a lead byte alone, a continuation byte alone, an encoded surrogate, a sequence cut short and a
  // byte that UTF-8 never uses.
  const std::string pieces[] = {
      "\\n",  "\\u00e9", "\\ud83d\\ude00", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xC3", "\x80",    "\xED\xA0\x80",   "\xE2\x82", "\xFF"};
  const std::size_t lengths[] = {0,  1,  2,  7,  8,  13, 14, 15, 16, 17, 18, 30,
                                 31, 32, 33, 34, 62, 63, 64, 65, 66, 70, 130};
  const std::size_t places[] = {0, 1, 14, 15, 16, 17, 30, 31, 32, 33, 62, 63, 64, 65};
  // Leading spaces do not change the meaning of the document, but they move every text to another
  // offset from its start.
  const std::size_t shifts[] = {0, 5, 16, 37, 63};
  // Counts all mismatches while only the first five are reported in detail. One fault could
  // otherwise produce thousands of messages, and the check at the end still gives the total.
  int mismatches = 0;
  for (const std::string& piece : pieces) {
    for (const std::size_t length : lengths) {
      for (const std::size_t place : places) {
        // A place equal to the length is allowed and puts the piece at the very end, directly
        // before the closing quote. Larger places would make insert throw.
        if (place > length) continue;
        std::string body(length, 'a');
        body.insert(place, piece);
        // The expected text is computed once for each body, outside the shift loop, because the
        // shift cannot change it. The decoder is kept apart from the loader, which makes it an
        // independent reference.
        const std::string text = test_support::DecodeBodyByteByByte(body);
        for (const std::size_t shift : shifts) {
          // The same body appears as map key, map value and second row, so the three uses start at
          // different offsets within one document.
          const std::string document = std::string(shift, ' ') + "{\"zone\":{\"rows\":[{\"" + body +
                                       "\":\"" + body + "\"},\"" + body + "\"]}}";
          const auto exact = std::make_unique<char[]>(document.size());
          std::copy(document.begin(), document.end(), exact.get());
          model::Orvane record;
          // The document is passed as pointer and length, since the copy has no terminating zero.
          // The record is new for every document, so no rows remain from the previous round.
          ASSERT_FALSE(model::LoadConfiguration({exact.get(), document.size()}, record));
          ASSERT_EQ(record.Zone.Rows->size(), 2u);
          auto row = record.Zone.Rows->begin();
          const model::Value map = *row;
          const model::Value last = *++row;
          ASSERT_EQ(map.kind(), model::Kind::kMap);
          for (const model::MapEntry entry : map.AsMap()) {
            // The increment sits behind &&, so it runs only for a real mismatch, and only the
            // first five reach the report.
            if ((entry.key != text || entry.value.AsText() != text) && ++mismatches <= 5) {
              ADD_FAILURE() << "member of " << testing::PrintToString(document);
            }
          }
          if (last.AsText() != text && ++mismatches <= 5) {
            ADD_FAILURE() << "last text of " << testing::PrintToString(document);
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Lists and maps of every size report their member count, and are stepped over whole: each is
// loaded as the first member of a row, with a text after it, and the row's second member must be
// that text. The sizes straddle 2048 members and 1 MiB of record, where a container's size stops
// fitting beside its tag and is kept apart.
TEST(RowValues, ContainersOfEverySizeKnowTheirCountAndAreSteppedOver) {
  // nulls(3) gives [null,null,null] and nulls(0) gives [], so the count asked for is also the
  // count expected.
  auto nulls = [](std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "null" : ",null";
    return out + "]";
  };
  // Keys k0.. k(distinct-1), then k0.. again `repeated` times: later members replace earlier ones.
  auto keyed = [](std::size_t distinct, std::size_t repeated) {
    // keyed(3, 4) writes k0 to k2, then k0, k1, k2 and k0 again: seven members, of which three
    // remain. The argument `distinct` must not be zero, because it is the divisor below.
    std::string out = "{";
    for (std::size_t i = 0; i < distinct + repeated; ++i) {
      if (i != 0) out += ',';
      out += "\"k" + std::to_string(i % distinct) + "\":" + std::to_string(i);
    }
    return out + "}";
  };
  // A list holding one text whose record is `record_size` bytes: 5 bytes of tag and length.
  auto text_of_record = [](std::size_t record_size, const char* before = "",
                           const char* after = "") {
    std::string out = before;
    out += "[\"";
    // The five bytes are taken off here, so a record size of 1048576 is reached with 1048571
    // letters. A size below five would wrap around to a huge unsigned count.
    out.append(record_size - 5, 't');
    out += "\"]";
    return out += after;
  };
  // Pairs each container with the count that should remain after loading. keyed(2000, 1000) writes
  // 3000 members but keeps 2000, so the number written passes 2048 while the result stays under
  // it. The last entry is a list of two members, the large list and the small [[],{}].
  const std::pair<std::string, std::size_t> containers[] = {
      {nulls(0), 0},
      {nulls(1), 1},
      {nulls(2047), 2047},
      {nulls(2048), 2048},
      {nulls(5000), 5000},
      {"{}", 0},
      {keyed(2047, 0), 2047},
      {keyed(2048, 0), 2048},
      {keyed(2000, 1000), 2000},
      {keyed(3, 4), 3},
      {text_of_record((std::size_t{1} << 20) - 1), 1},
      {text_of_record(std::size_t{1} << 20), 1},
      {text_of_record(std::size_t{1} << 20, "[", ",[[],{}]]"), 2},
  };
  for (const auto& [container, count] : containers) {
    // Only the beginning is kept for messages, since some containers are over 1 MiB of text; the
    // byte count tells apart those that start alike.
    std::string note = container.substr(0, 40);
    note += " (" + std::to_string(container.size()) + " bytes)";
    // Alone as a row, and as a row's first member.
    std::string document = "{\"zone\":{\"rows\":[";
    // The document has the form rows = [C, [C, "after"], "last"], where C is the container under
    // test. It puts C once directly among the rows and once inside another list, each time with
    // something behind it to find.
    document += container;
    document += ",[";
    document += container;
    document += ",\"after\"],\"last\"]}}";
    Loaded loaded = Load(document);
    ASSERT_FALSE(loaded.failure) << note;
    ASSERT_EQ(loaded.record.Zone.Rows->size(), 3u) << note;
    // Reaching "last" takes two steps, one over the container itself and one over the list around
    // it. A wrong size for either would land somewhere else.
    auto row = loaded.record.Zone.Rows->begin();
    const model::Value alone = *row++;
    const model::Value pair = *row++;
    EXPECT_EQ((*row).AsText(), "last") << note;
    EXPECT_EQ(alone.MemberCount(), count) << note;
    // The members are counted by walking as well, because MemberCount alone could agree with the
    // expected number while the iterators stop too early or too late.
    std::size_t walked = 0;
    if (alone.kind() == model::Kind::kList) {
      // The end is the default sentinel and not a second iterator, so each iterator itself knows
      // when it is finished. The members are not looked at, only stepped over.
      for (auto it = alone.AsList().begin(); it != std::default_sentinel; ++it) ++walked;
    } else {
      for (auto it = alone.AsMap().begin(); it != std::default_sentinel; ++it) ++walked;
    }
    EXPECT_EQ(walked, count) << note;
    // Fatal, because the lines below dereference both members and would go past the end of a
    // shorter list.
    ASSERT_EQ(pair.MemberCount(), 2u) << note;
    auto member = pair.AsList().begin();
    EXPECT_EQ((*member).MemberCount(), count) << note;
    ++member;
    ASSERT_EQ((*member).kind(), model::Kind::kText) << note;
    EXPECT_EQ((*member).AsText(), "after") << note;
    ++member;
    // After the second member nothing may follow; the iterator must recognise the end of the inner
    // list and not run on into the next row.
    EXPECT_TRUE(member == std::default_sentinel) << note;
  }
}

// Scalars have no members.
TEST(RowValues, ScalarsHaveNoMembers) {
  // Takes every scalar kind, with a whole and a fractional number and with an empty and a
  // non-empty text, so that a text's length cannot be mistaken for a member count.
  Loaded loaded = Load(R"({"zone":{"rows":[null,true,1,2.5,"text",""]}})");
  ASSERT_FALSE(loaded.failure);
  for (model::Value row : *loaded.record.Zone.Rows) EXPECT_EQ(row.MemberCount(), 0u);
}

TEST(RowValues, ManyRowsAcrossTapeGrowth) {
  // Writes a row either as JSON or as Describe would show it; the two differ only in the quotes
  // around the keys. For 8 the described form is [8,"zone 8",{a:1,b:0.25}]. The keys are already
  // in sorted order and 0.25 prints exactly, so no further conversion is needed. The longest row
  // has 39 characters, well within the buffer.
  auto row = [](int i, bool described) {
    char text[96];
    std::snprintf(
        text, sizeof text,
        described ? "[%d,\"zone %d\",{a:%d,b:0.25}]" : "[%d,\"zone %d\",{\"a\":%d,\"b\":0.25}]", i,
        i, i % 7);
    return std::string(text);
  };
  std::string document = "{\"zone\":{\"rows\":[";
  for (int i = 0; i < 200000; ++i) {
    document += row(i, false);
    document += ',';
  }
  document.back() = ']';
  document += "}}";
  Loaded loaded = Load(document);
  ASSERT_FALSE(loaded.failure);
  // Checked before the loop, so the loop does not need a count of its own at the end.
  ASSERT_EQ(loaded.record.Zone.Rows->size(), 200000u);
  int i = 0;
  for (model::Value value : *loaded.record.Zone.Rows) {
    std::string text;
    Describe(value, text);
    // Fatal, so that one misplaced value ends the test at the first wrong row instead of reporting
    // up to 200000 of them.
    ASSERT_EQ(text, row(i, true));
    ++i;
  }
}

// A random well-formed document built from the record's own member names (in every spelling the
// matching rules know) and random values, numbers out of range among them.
std::string RandomDocument(std::mt19937_64& random) {
  // Gives a number from 0 to n - 1, and n must not be zero. The engine's output is fixed by the
  // C++ standard while that of the library distributions is not, so taking the remainder gives the
  // same documents for a seed with any standard library.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Holds section names, section member names and some that match nothing, such as "other" and
  // "zonegroup". They are drawn at any level, so section names also turn up inside sections and
  // inside rows, where they must have no special effect.
  static const std::vector<std::string> names = {"device",
                                                 "zone",
                                                 "ZONE",
                                                 "Zone_Group",
                                                 "zone_group",
                                                 "input",
                                                 "output",
                                                 "reader",
                                                 "channel",
                                                 "access_group",
                                                 "acce\u017f\u017f_group",
                                                 "keys",
                                                 "KEYS",
                                                 "\u212aeys",
                                                 "rows",
                                                 "Rows",
                                                 "row\u017f",
                                                 "other",
                                                 "zonegroup",
                                                 "",
                                                 "\u007aone"};
  // 1e400 is too large for a double and causes a mismatch where it is converted. -1e-400 is merely
  // too small, and the pattern in the test below does not admit it as a failure. One text holds
  // half of a surrogate pair, which must load without a failure.
  static const std::vector<std::string> scalars = {"null",     "true",         "false", "0",
                                                   "-0",       "1.5e3",        "1e400", "-1e-400",
                                                   "\"text\"", "\"\\ud800x\"", "12"};
  // A std::function, because the lambda has to call itself by name. It appends to the given
  // string, so a whole document is built in one buffer.
  std::function<void(std::string&, int)> value = [&](std::string& out, int depth) {
    // Below depth 6 only scalars are drawn, which bounds the recursion: containers can lie at
    // depths 0 to 6, at most seven inside one another. Elsewhere the three kinds are equally
    // likely.
    std::size_t kind = depth > 6 ? 2 : pick(3);
    if (kind == 0) {
      out += '{';
      std::size_t members = pick(4);
      for (std::size_t i = 0; i < members; ++i) {
        if (i != 0) out += ',';
        out += '"' + names[pick(names.size())] + "\":";
        value(out, depth + 1);
      }
      out += '}';
    } else if (kind == 1) {
      out += '[';
      std::size_t elements = pick(4);
      for (std::size_t i = 0; i < elements; ++i) {
        if (i != 0) out += ',';
        value(out, depth + 1);
      }
      out += ']';
    } else {
      out += scalars[pick(scalars.size())];
    }
  };
  std::string document;
  // The outermost value is drawn like any other, so a document may also be a bare scalar or a
  // list. That is how mismatches of the whole record come about.
  value(document, 0);
  return document;
}

// Random documents: each either loads or gives one mismatch report of the fixed shape, and
// loading it again gives the same answer.
TEST(RandomDocuments, LoadOrReportOneMismatch) {
  // The fixed seed makes every run draw the same documents, so a failure can be repeated. The
  // document is also printed with each failed check.
  std::mt19937_64 random(12345);
  // A message names either the whole value or a field path, then the target type. The literal
  // appears only for numbers out of range, and 1e400 is the only such number the generator writes.
  // The pattern is static because building a regex is slow.
  static const std::regex kMismatch(
      R"(^json: cannot unmarshal (object|array|string|bool|number|number -?1e400) into )"
      R"((value|field (Orvane|Device|Zone|ZoneGroup|Input|Output|Reader|Channel|AccessGroup)\.)"
      R"((device|zone|zone_group|input|output|reader|channel|access_group)(\.keys|\.rows)?) of type )"
      R"((model\.(Orvane|Device|Zone|ZoneGroup|Input|Output|Reader|Channel|AccessGroup)|)"
      R"(std::vector<std::string>|std::string|std::vector<model::Value>|double)$)");
  int loaded = 0;
  int mismatched = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string document = RandomDocument(random);
    Loaded first = Load(document);
    Loaded second = Load(document);
    // Loading is expected to depend on the document alone. Any difference between the two loads
    // would point to state left from the first or to memory that was never set.
    ASSERT_EQ(first.failure, second.failure) << document;
    ASSERT_EQ(DescribeRecord(first.record), DescribeRecord(second.record)) << document;
    if (!first.failure) {
      ++loaded;
      continue;
    }
    ++mismatched;
    ASSERT_TRUE(std::regex_match(*first.failure, kMismatch)) << *first.failure << "\n" << document;
  }
  // The draw reaches both outcomes.
  EXPECT_GT(loaded, 100);
  EXPECT_GT(mismatched, 100);
}

// What a load that keeps only the zone rows gives, described as above.
Loaded LoadZoneRowsOnly(const std::string& document) {
  Loaded loaded;
  // Differs from Load only in the last argument, so the two results can be compared field by
  // field.
  if (auto failure =
          model::LoadConfiguration(document, loaded.record, model::KeptRows::kZoneOnly)) {
    loaded.failure = model::FailureText(*failure);
  }
  return loaded;
}

// Keeping only the zone rows changes nothing a run can see: the same failure, or none, and the
// same zone rows; the other sections' rows are read, not kept. A number out of range in them
// still fails the load, the first such in document order, before a later mismatch. The whole
// load's failure, if any, goes to `whole_failure` when given.
void ExpectZoneRowsOnlyLoadAlike(const std::string& document,
                                 std::optional<std::string>* whole_failure = nullptr) {
  // The full load is the reference here; nothing is compared with a fixed expectation. The other
  // tests establish that the full load itself is right.
  const Loaded whole = Load(document);
  // Set before the first assertion, so the caller has the failure text even when a check below
  // ends this function early.
  if (whole_failure != nullptr) *whole_failure = whole.failure;
  const Loaded zone_only = LoadZoneRowsOnly(document);
  // A fatal assertion only leaves the function it is in. The callers therefore wrap this helper in
  // ASSERT_NO_FATAL_FAILURE, without which their loops would carry on after a failure.
  ASSERT_EQ(zone_only.failure, whole.failure) << document;
  ASSERT_EQ(DescribeRows(zone_only.record.Zone), DescribeRows(whole.record.Zone)) << document;
  const model::Orvane& record = zone_only.record;
  // Lists every section except Zone, whose rows were compared just above. A new section in the
  // record has to be added here too.
  for (const model::Section* section : std::initializer_list<const model::Section*>{
           &record.Device, &record.ZoneGroup, &record.Input, &record.Output, &record.Reader,
           &record.Channel, &record.AccessGroup}) {
    // The rows must be absent, not merely empty, even when the document gives this section a
    // filled array.
    ASSERT_FALSE(section->Rows) << document;
  }
}

TEST(ZoneRowsOnly, LoadsAlikeForRandomDocuments) {
  // Uses the same seed as the random test above, so its first 3000 documents are the same ones and
  // the remaining 27000 continue the sequence.
  std::mt19937_64 random(12345);
  // Matches only the beginning of the message and leaves Zone out of the alternatives, so that it
  // selects failures in rows this kind of load reads without keeping.
  static const std::regex kOtherRowsOutOfRange(
      R"(^json: cannot unmarshal number -?1e400 into field (Device|ZoneGroup|Input|Output|)"
      R"(Reader|Channel|AccessGroup)\.)");
  int out_of_range_elsewhere = 0;
  for (int round = 0; round < 30000; ++round) {
    const std::string document = RandomDocument(random);
    std::optional<std::string> whole_failure;
    // The failure of the full load comes back through the pointer, which avoids loading the
    // document a third time just to classify it.
    ASSERT_NO_FATAL_FAILURE(ExpectZoneRowsOnlyLoadAlike(document, &whole_failure));
    if (whole_failure && std::regex_search(*whole_failure, kOtherRowsOutOfRange)) {
      ++out_of_range_elsewhere;
    }
  }
  // The draw reaches numbers out of range in the rows that are not kept.
  EXPECT_GT(out_of_range_elsewhere, 5);
}

TEST(ZoneRowsOnly, LoadsAlikeForChosenDocuments) {
  const std::string deep_rows = "[[[[1e400]]]]";
  // The first two hold the same numbers out of range with the sections exchanged, so the number
  // reported must change with the order. A 1 followed by 300 zeros still fits a double, while one
  // followed by 400 does not. The others put a deeply nested number before a mismatch in the zone
  // keys, and repeat rows, map keys and sections or set them to null.
  for (const std::string& document : std::vector<std::string>{
           R"({"device":{"rows":[[1,"a",{"b":[2,3]}],-1e999]},"zone":{"rows":[[1e999]]}})",
           R"({"zone":{"rows":[[1e999]]},"device":{"rows":[[1,"a",{"b":[2,3]}],-1e999]}})",
           R"({"device":{"rows":[1e308,12345678901234567890123,1)" + std::string(300, '0') +
               R"(]},"zone":{"rows":[["z"]]}})",
           R"({"device":{"rows":[1)" + std::string(400, '0') + R"(]},"zone":{"rows":[]}})",
           R"({"input":{"rows":)" + deep_rows + R"(},"zone":{"keys":[1]}})",
           R"({"input":{"rows":[{"k":[],"k":{}}],"rows":null},"zone":{"rows":[{"k":1}]}})",
           R"({"device":{"rows":[[1,2]],"rows":[3]},"device":null,"zone":{"rows":[1e1]}})",
       }) {
    ASSERT_NO_FATAL_FAILURE(ExpectZoneRowsOnlyLoadAlike(document));
  }
  // Every section at once, some rows nested 50 levels deep.
  std::string shape;
  shapes::ShapeWriter(shapes::Shape::kDeep, 3)
      .Write(std::size_t{1} << 19, shape, SIZE_MAX, [](std::string&) {});
  ASSERT_NO_FATAL_FAILURE(ExpectZoneRowsOnlyLoadAlike(shape));
}

}  // namespace
