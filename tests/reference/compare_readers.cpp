#include "tests/reference/compare_readers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "model/load_configuration.h"
#include "model/value.h"
#include "model/value_list.h"
#include "reader/check_document.h"

namespace reference {
namespace {

// Texts in quotation marks, every byte outside printable ASCII (and the quotation mark and the
// backslash) as \xHH, so that the canonical text is readable and unambiguous.
void AppendText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7E && b != '"' && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  out += '"';
}

// A number by its shortest decimal form and its exact bits (which tell -0 from 0).
void AppendNumber(std::string& out, double number) {
  char buffer[64];
  out += "num(";
  std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, written.ptr);
  out += ' ';
  written = std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<std::uint64_t>(number), 16);
  out.append(buffer, written.ptr);
  out += ')';
}

// What is left to write: a value, or literal text such as a separator or a closing bracket.
template <typename ValueRef>
using Pending = std::variant<ValueRef, std::string>;

// Puts the parts of a container on the stack so that they come off it in order.
template <typename ValueRef>
void PushInOrder(std::vector<Pending<ValueRef>>& stack, std::vector<Pending<ValueRef>>& parts) {
  for (std::size_t i = parts.size(); i-- > 0;) stack.push_back(std::move(parts[i]));
}

std::string KeyText(std::string_view key) {
  std::string text;
  AppendText(text, key);
  text += ':';
  return text;
}

// The canonical text of one value of the reference's record, written with a stack of what is
// left to write rather than by recursion, like the tool's below.
void AppendValue(std::string& out, const Value& top) {
  std::vector<Pending<const Value*>> stack;
  stack.emplace_back(&top);
  while (!stack.empty()) {
    Pending<const Value*> item = std::move(stack.back());
    stack.pop_back();
    if (const std::string* literal = std::get_if<std::string>(&item)) {
      out += *literal;
      continue;
    }
    const Value& value = *std::get<const Value*>(item);
    std::vector<Pending<const Value*>> parts;
    switch (value.kind) {
      case Value::Kind::kNull:
        out += "null";
        break;
      case Value::Kind::kBoolean:
        out += value.boolean ? "true" : "false";
        break;
      case Value::Kind::kNumber:
        AppendNumber(out, value.number);
        break;
      case Value::Kind::kText:
        AppendText(out, value.text);
        break;
      case Value::Kind::kList:
        out += "list" + std::to_string(value.list.size()) + "[";
        for (const Value& member : value.list) {
          if (!parts.empty()) parts.emplace_back(std::string(" "));
          parts.emplace_back(&member);
        }
        parts.emplace_back(std::string("]"));
        PushInOrder(stack, parts);
        break;
      case Value::Kind::kMap: {
        out += "map" + std::to_string(value.map.size()) + "{";
        std::vector<const Member*> members;
        for (const Member& member : value.map) members.push_back(&member);
        std::sort(members.begin(), members.end(),
                  [](const Member* a, const Member* b) { return a->key < b->key; });
        for (const Member* member : members) {
          if (!parts.empty()) parts.emplace_back(std::string(" "));
          parts.emplace_back(KeyText(member->key));
          parts.emplace_back(&member->value);
        }
        parts.emplace_back(std::string("}"));
        PushInOrder(stack, parts);
        break;
      }
    }
  }
}

// The same text for a value of the tool's record, read through the model's public interface.
// Counts come from MemberCount, members from iteration, so a wrong count shows too; a map that
// held a key twice would show it twice.
void AppendValue(std::string& out, model::Value top) {
  std::vector<Pending<model::Value>> stack;
  stack.emplace_back(top);
  while (!stack.empty()) {
    Pending<model::Value> item = std::move(stack.back());
    stack.pop_back();
    if (const std::string* literal = std::get_if<std::string>(&item)) {
      out += *literal;
      continue;
    }
    const model::Value value = std::get<model::Value>(item);
    std::vector<Pending<model::Value>> parts;
    switch (value.kind()) {
      case model::Kind::kNull:
        out += "null";
        break;
      case model::Kind::kBoolean:
        out += value.AsBoolean() ? "true" : "false";
        break;
      case model::Kind::kNumber:
        AppendNumber(out, value.AsNumber());
        break;
      case model::Kind::kText:
        AppendText(out, value.AsText());
        break;
      case model::Kind::kList:
        out += "list" + std::to_string(value.MemberCount()) + "[";
        for (model::Value member : value.AsList()) {
          if (!parts.empty()) parts.emplace_back(std::string(" "));
          parts.emplace_back(member);
        }
        parts.emplace_back(std::string("]"));
        PushInOrder(stack, parts);
        break;
      case model::Kind::kMap: {
        out += "map" + std::to_string(value.MemberCount()) + "{";
        std::vector<model::MapEntry> entries;
        const model::Value::MapRange map = value.AsMap();
        for (model::MapEntry entry : map) entries.push_back(entry);
        // A map that says its members come in ascending order of their keys must give them so;
        // where it does not, its text says so and differs from the reference's.
        const auto not_after = [](const model::MapEntry& a, const model::MapEntry& b) {
          return !(a.key < b.key);
        };
        if (map.in_key_order() &&
            std::adjacent_find(entries.begin(), entries.end(), not_after) != entries.end()) {
          out += "(not in key order)";
        }
        // In key order, equal keys as the map gives them (std::sort over the positions:
        // libstdc++ 12's std::stable_sort is an error under clang 19 and -Werror).
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
          if (entries[a].key != entries[b].key) return entries[a].key < entries[b].key;
          return a < b;
        });
        for (const std::size_t position : order) {
          const model::MapEntry& entry = entries[position];
          if (!parts.empty()) parts.emplace_back(std::string(" "));
          parts.emplace_back(KeyText(entry.key));
          parts.emplace_back(entry.value);
        }
        parts.emplace_back(std::string("}"));
        PushInOrder(stack, parts);
        break;
      }
    }
  }
}

// The reader's keys and the record's alike: a list of texts, absent or present.
template <typename TextList>
void AppendKeys(std::string& out, const std::optional<TextList>& keys) {
  if (!keys) {
    out += "absent";
    return;
  }
  out += std::to_string(keys->size()) + "[";
  for (std::size_t i = 0; i < keys->size(); ++i) {
    if (i != 0) out += ' ';
    AppendText(out, (*keys)[i]);
  }
  out += ']';
}

void AppendRows(std::string& out, const std::optional<std::vector<Value>>& rows) {
  if (!rows) {
    out += "absent";
    return;
  }
  out += std::to_string(rows->size()) + "[";
  for (std::size_t i = 0; i < rows->size(); ++i) {
    if (i != 0) out += ' ';
    AppendValue(out, (*rows)[i]);
  }
  out += ']';
}

void AppendRows(std::string& out, const std::optional<model::ValueList>& rows) {
  if (!rows) {
    out += "absent";
    return;
  }
  out += std::to_string(rows->size()) + "[";
  bool first = true;
  for (model::Value row : *rows) {
    if (!first) out += ' ';
    first = false;
    AppendValue(out, row);
  }
  out += ']';
}

const model::Section& SectionAt(const model::Orvane& record, std::size_t index) {
  switch (index) {
    case 0:
      return record.Device;
    case 1:
      return record.Zone;
    case 2:
      return record.ZoneGroup;
    case 3:
      return record.Input;
    case 4:
      return record.Output;
    case 5:
      return record.Reader;
    case 6:
      return record.Channel;
    default:
      return record.AccessGroup;
  }
}

// A stretch of `text` around `at`, for a difference report.
std::string Around(const std::string& text, std::size_t at) {
  constexpr std::size_t kBefore = 40;
  constexpr std::size_t kLength = 160;
  const std::size_t start = at > kBefore ? at - kBefore : 0;
  std::string part = start > 0 ? "..." : "";
  part += text.substr(start, kLength);
  if (start + kLength < text.size()) part += "...";
  return part;
}

// The line of `text` that starts at `start`, without its line end.
std::string LineAt(const std::string& text, std::size_t start) {
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Describe(Result result, const std::string& failure) {
  switch (result) {
    case Result::kLoaded:
      return "loads";
    case Result::kSyntaxFault:
      return "syntax failure \"" + failure + "\"";
    case Result::kMismatch:
      return "mismatch \"" + failure + "\"";
    case Result::kBeyondDepthCap:
      return "beyond the reference's depth";
  }
  return "";
}

Comparison Differ(std::string what) {
  return {Agreement::kDifferent, std::move(what)};
}

}  // namespace

std::string CanonicalText(const Record& record) {
  std::string out;
  for (std::size_t i = 0; i < kSectionNames.size(); ++i) {
    const Section& section = record.sections[i];
    out.append(kSectionNames[i]).append(".keys ");
    AppendKeys(out, section.keys);
    out.append("\n").append(kSectionNames[i]).append(".rows ");
    AppendRows(out, section.rows);
    out += '\n';
  }
  return out;
}

std::string CanonicalText(const model::Orvane& record) {
  std::string out;
  for (std::size_t i = 0; i < kSectionNames.size(); ++i) {
    const model::Section& section = SectionAt(record, i);
    out.append(kSectionNames[i]).append(".keys ");
    AppendKeys(out, section.Keys);
    out.append("\n").append(kSectionNames[i]).append(".rows ");
    AppendRows(out, section.Rows);
    out += '\n';
  }
  return out;
}

std::optional<std::string> RecordDifference(const Record& reference_record,
                                            const model::Orvane& tool_record) {
  const std::string expected = CanonicalText(reference_record);
  const std::string actual = CanonicalText(tool_record);
  if (expected == actual) return std::nullopt;
  // Both texts are the same up to the first differing byte, so that byte's line starts at the
  // same place in both.
  const auto at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
      expected.begin());
  const std::size_t newline = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
  const std::size_t line_start = newline == std::string::npos ? 0 : newline + 1;
  const std::string expected_line = LineAt(expected, line_start);
  const std::string actual_line = LineAt(actual, line_start);
  return "record differs in " + expected_line.substr(0, expected_line.find(' ')) + ": reference " +
         Around(expected_line, at - line_start) + " | tool " + Around(actual_line, at - line_start);
}

Comparison CompareWithTool(std::string_view document) {
  const Outcome expected = Read(document);
  if (expected.result == Result::kBeyondDepthCap) return {Agreement::kBeyondReference, {}};

  // The validity line.
  const std::optional<reader::SyntaxFailure> check = reader::CheckDocument(document);
  const bool reference_valid = expected.result != Result::kSyntaxFault;
  if (check.has_value() == reference_valid) {
    return Differ("check: reference " + Describe(expected.result, expected.failure) + ", tool " +
                  (check ? "syntax failure \"" + std::string(check->Text()) + "\""
                         : "well-formed"));
  }
  if (check && check->Text() != expected.failure) {
    return Differ("check message: reference \"" + expected.failure + "\", tool \"" +
                  std::string(check->Text()) + "\"");
  }

  // The load.
  model::Orvane record;
  const std::optional<model::LoadFailure> load = model::LoadConfiguration(document, record);
  Result tool_result = Result::kLoaded;
  std::string tool_failure;
  if (load) {
    tool_result = std::holds_alternative<reader::SyntaxFailure>(*load) ? Result::kSyntaxFault
                                                                       : Result::kMismatch;
    tool_failure = model::FailureText(*load);
  }
  if (tool_result != expected.result || tool_failure != expected.failure) {
    return Differ("load: reference " + Describe(expected.result, expected.failure) + ", tool " +
                  Describe(tool_result, tool_failure));
  }

  // The record, unless a mismatch has made the load fail (then nothing reads it).
  if (expected.result != Result::kMismatch) {
    if (std::optional<std::string> difference = RecordDifference(expected.record, record)) {
      return Differ(std::move(*difference));
    }
  }
  return {};
}

}  // namespace reference
