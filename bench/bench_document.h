/*
 * Hands its callers one text and a label for it, each made on the first call and kept in a
 * function-local static until the program ends. Both functions test the environment in the same
 * order and take an empty variable as unset, so a change to one needs the same change in the
 * other, or results carry the wrong label. The fallback writer appends JSON to one string while
 * drawing from one seeded generator. Its row methods call its value methods in sequence, so an
 * added or moved draw changes the values after it.
 */
#pragma once

// The document the benchmarks measure: the file named by ORVANE_BENCH_DOC; or else, when
// ORVANE_BENCH_SHAPE names one of the shapes of tools/document_shapes.h (zone, deep, doubles,
// texts), that shape generated in memory, ORVANE_BENCH_MB MiB of it (default 100) from seed 1,
// byte for byte the file that bench/e2e.sh measures for that shape and size; or else about
// 100 MB generated in memory in the shape tools/gen_document.py writes (most bytes are zone rows).

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "tools/document_shapes.h"

namespace bench {

class DocumentWriter {
 public:
  // The generator runs on across calls of Write, so a second Write on one writer gives other rows
  // than the first.
  explicit DocumentWriter(std::uint64_t seed) : random_(seed) {}

  // Fills each section with rows until its share of target is spent. target is a goal, not a
  // limit: the row that crosses a budget is still finished, and keys and brackets come on top. For
  // 100 MiB the zone rows get 104857600 * 0.78, about 81.8 million bytes; for 0 each rows array
  // stays empty.
  std::string Write(std::size_t target) {
    struct Section {
      const char* name;
      const char* keys;
      double share;
    };
    // The shares add up to 1. Positions matter: Write tests for index 1 and OtherRow switches on
    // the index, so moving an entry means changing both.
    static constexpr std::array<Section, 8> kSections = {{
        {"device", R"("id","name","model","address","online")", 0.04},
        {"zone", R"("id","name","state","note")", 0.78},
        {"zone_group", R"("id","name","zones")", 0.03},
        {"input", R"("id","name","zone","kind","resistance")", 0.05},
        {"output", R"("id","name","pulse","inverted")", 0.03},
        {"reader", R"("id","name","door","settings")", 0.03},
        {"channel", R"("id","name","path","priority")", 0.02},
        {"access_group", R"("id","name","members","schedule")", 0.02},
    }};
    out_.clear();
    out_.reserve(target + target / 20 + 4096);
    out_ += "{";
    for (std::size_t s = 0; s < kSections.size(); ++s) {
      const Section& section = kSections[s];
      out_ += s == 0 ? "\n  \"" : ",\n  \"";
      out_ += section.name;
      out_ += "\": {\n    \"keys\": [";
      out_ += section.keys;
      out_ += "],\n    \"rows\": [";
      const std::size_t budget =
          static_cast<std::size_t>(static_cast<double>(target) * section.share);
      const std::size_t start = out_.size();
      // Measured from start, so the budget counts row bytes without the section's head. Ids begin
      // at 1 again in each section.
      for (long id = 1; out_.size() - start < budget; ++id) {
        out_ += id == 1 ? "\n      " : ",\n      ";
        if (s == 1) {
          ZoneRow(id);
        } else {
          OtherRow(s, section.name, id);
        }
      }
      out_ += "\n    ]\n  }";
    }
    out_ += "\n}\n";
    // out_ is a member, so returning it without the move would copy the whole document.
    return std::move(out_);
  }

 private:
  // Gives 0 to n - 1; n must not be 0.
  std::uint64_t Below(std::uint64_t n) { return random_() % n; }
  // Keeps the top 53 bits, as many as a double's significand holds, and scales them by 2^-53, so
  // the result is exact and stays below 1.
  double Chance() { return static_cast<double>(random_() >> 11) * 0x1.0p-53; }
  void Number(long value) { out_ += std::to_string(value); }

  template <std::size_t N>
  const char* Pick(const std::array<const char*, N>& choices) {
    return choices[Below(N)];
  }

  void Boolean() { out_ += Chance() < 0.5 ? "true" : "false"; }

  // Picks one of three JSON number forms: 60% have one decimal place (a draw of 1234 gives 123.4),
  // 25% six places between -90 and 90, and 15% an exponent from -12 to 11, as in 2.500e-7.
  void Decimal() {
    char buffer[32];
    const double roll = Chance();
    int length;
    if (roll < 0.6) {
      length = std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(Below(6000)) / 10);
    } else if (roll < 0.85) {
      length = std::snprintf(buffer, sizeof buffer, "%.6f", Chance() * 180 - 90);
    } else {
      length = std::snprintf(buffer, sizeof buffer, "%.3fe%d", 1 + Chance() * 8,
                             static_cast<int>(Below(24)) - 12);
    }
    out_.append(buffer, static_cast<std::size_t>(length));
  }

  void Text(const char* prefix, long id) {
    // The length must match the entries: a larger one would leave null pointers at the end, and
    // appending one of those is undefined.
    static constexpr std::array<const char*, 19> kPlaces = {
        "Hall",        "Store",       "Office", "Lobby",    "Stairs", "Garage",  "Kitchen",
        "Server room", "Loading bay", "Café",   "Büro",     "Straße", "Étage 2", "Dachgeschoss",
        "Salón",       "倉庫",        "Склад",  "Gate № 4", "Roof ☀"};
    static constexpr std::array<const char*, 10> kWords = {
        "north", "south", "east", "west", "upper", "lower", "rear", "front", "main", "annex"};
    // Raw strings keep the backslashes, so these reach the document as JSON escapes. The last
    // entry starts with a surrogate pair, two escapes for one character.
    static constexpr std::array<const char*, 8> kEscaped = {
        R"(\"quoted\")",    R"(C:\\alarm\\log)", R"(line\nbreak)", R"(tab\there)",
        R"(\u00e9t\u00e9)", R"(\u2013)",         R"(\/slash)",     R"(\ud83d\udd12 locked)"};
    const char* place = Pick(kPlaces);
    const double roll = Chance();
    out_ += '"';
    out_ += prefix;
    out_ += ' ';
    Number(id);
    out_ += ' ';
    // 15% escapes, 20% a dash outside ASCII, 65% a plain word. The dash takes no draw of its own.
    out_ += roll < 0.15 ? Pick(kEscaped) : roll < 0.35 ? "–" : Pick(kWords);
    out_ += ' ';
    out_ += place;
    out_ += '"';
  }

  // Values run from 1 to below, and a count of 0 gives an empty array.
  void NumberList(std::uint64_t count, std::uint64_t below) {
    out_ += '[';
    for (std::uint64_t i = 0; i < count; ++i) {
      if (i != 0) out_ += ',';
      Number(static_cast<long>(1 + Below(below)));
    }
    out_ += ']';
  }

  void ZoneState() {
    out_ += R"({"armed":)";
    Boolean();
    out_ += R"(,"area":)";
    Number(static_cast<long>(1 + Below(63)));
    out_ += R"(,"delay":)";
    Decimal();
    out_ += R"(,"bypass":)";
    Boolean();
    out_ += '}';
  }

  // Mixes three row forms under one set of keys: 70% arrays with a value for each key, 20%
  // objects, 10% arrays of another length.
  void ZoneRow(long id) {
    const double roll = Chance();
    if (roll < 0.7) {
      out_ += '[';
      Number(id);
      out_ += ',';
      Text("Zone", id);
      out_ += ',';
      ZoneState();
      out_ += ',';
      if (Chance() < 0.6) {
        out_ += "null";
      } else {
        Text("Note", static_cast<long>(1 + Below(998)));
      }
      out_ += ']';
    } else if (roll < 0.9) {
      out_ += R"({"id":)";
      Number(id);
      out_ += R"(,"name":)";
      Text("Zone", id);
      out_ += R"(,"state":)";
      ZoneState();
      // This member is not among the section's keys, and the object form has no note.
      out_ += R"(,"inputs":)";
      NumberList(Below(5), 99999);
      out_ += '}';
    } else {
      out_ += '[';
      Number(id);
      out_ += ',';
      Text("Zone", id);
      // Such a row ends up with six values against four keys, with null in the place of the state.
      out_ += ",null,";
      Boolean();
      out_ += ",[],{}]";
    }
  }

  // section is the index into kSections; zone rows go through ZoneRow instead, and default serves
  // index 7.
  void OtherRow(std::size_t section, const char* name, long id) {
    static constexpr std::array<const char*, 5> kModels = {"PX-100", "PX-200", "RK 7", "Node²",
                                                           "IO-16"};
    const bool object_row = section == 4;
    out_ += object_row ? R"({"id":)" : "[";
    Number(id);
    out_ += object_row ? R"(,"name":)" : ",";
    Text(name, id);
    switch (section) {
      case 0:
        out_ += ",\"";
        out_ += Pick(kModels);
        out_ += "\",\"10.";
        Number(static_cast<long>(Below(256)));
        out_ += '.';
        Number(static_cast<long>(Below(256)));
        out_ += "\",";
        Boolean();
        break;
      case 2:
        out_ += ',';
        NumberList(1 + Below(11), 999999);
        break;
      case 3:
        out_ += ',';
        Number(static_cast<long>(1 + Below(999999)));
        out_ += ',';
        Number(static_cast<long>(Below(8)));
        out_ += ',';
        Decimal();
        break;
      case 4:
        out_ += R"(,"pulse":)";
        Decimal();
        out_ += R"(,"inverted":)";
        Boolean();
        break;
      case 5:
        out_ += ',';
        Number(static_cast<long>(1 + Below(499)));
        out_ += R"(,{"led":)";
        Boolean();
        out_ += R"(,"beep":)";
        Number(static_cast<long>(Below(4)));
        out_ += R"(,"pin":null})";
        break;
      case 6:
        out_ += R"(,"\/dev\/line )";
        Number(static_cast<long>(Below(16)));
        out_ += R"(",)";
        // The cast comes before the subtraction because Below is unsigned: a draw of 2 gives -3
        // instead of wrapping round.
        Number(static_cast<long>(Below(10)) - 5);
        break;
      default:
        out_ += ',';
        NumberList(Below(8), 99999);
        out_ += R"(,{"from":"07:00","to":"19:30","days":[1,2,3,4,5]})";
        break;
    }
    out_ += object_row ? "}" : "]";
  }

  std::mt19937_64 random_;
  std::string out_;
};

// What the benchmarks measure, for their labels: the file's path, the shape and size, or
// "generated".
inline const std::string& DocumentLabel() {
  static const std::string label = [] {
    if (const char* path = std::getenv("ORVANE_BENCH_DOC"); path != nullptr && *path != '\0') {
      return std::string(path);
    }
    if (const char* shape = std::getenv("ORVANE_BENCH_SHAPE"); shape != nullptr && *shape != '\0') {
      const char* size = std::getenv("ORVANE_BENCH_MB");
      // The size is shown as it was typed, so "deep" with "25" reads "deep 25 MiB".
      return std::string(shape) + " " + (size != nullptr && *size != '\0' ? size : "100") + " MiB";
    }
    return std::string("generated");
  }();
  return label;
}

inline const std::string& Document() {
  static const std::string document = [] {
    if (const char* path = std::getenv("ORVANE_BENCH_DOC"); path != nullptr && *path != '\0') {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
      }
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (const char* name = std::getenv("ORVANE_BENCH_SHAPE"); name != nullptr && *name != '\0') {
      const auto shape = shapes::ShapeNamed(name);
      const char* size = std::getenv("ORVANE_BENCH_MB");
      const double mib = size != nullptr && *size != '\0' ? std::strtod(size, nullptr) : 100;
      // strtod gives 0 for text that is no number, and the negated comparison also turns away NaN.
      if (!shape || !(mib > 0)) {
        std::fprintf(stderr, "ORVANE_BENCH_SHAPE is zone, deep, doubles or texts, not %s; "
                     "ORVANE_BENCH_MB a size in MiB\n", name);
        std::exit(2);
      }
      // Fractions count: 1.5 gives 1572864 bytes.
      const auto target = static_cast<std::size_t>(mib * (1 << 20));
      std::string bytes;
      bytes.reserve(target + (std::size_t{1} << 20));
      shapes::ShapeWriter(*shape, 1).Write(target, bytes, SIZE_MAX, [](std::string&) {});
      return bytes;
    }
    return DocumentWriter(7).Write(std::size_t{100} << 20);
  }();
  return document;
}

}  // namespace bench
