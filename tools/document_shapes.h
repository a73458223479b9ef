#pragma once

// Configuration documents of several shapes, for measuring the reader and the printer on more
// than one kind of content. Each shape is one top-level object with the eight sections, each
// {"keys": [...], "rows": [...]}, one row per line; the same shape, size and seed always give
// the same bytes (the generator is std::mt19937_64, whose sequence is fixed by the language, and
// every choice is taken from its raw output).
//
//   zone     almost every byte in zone rows: arrays and objects mixing integers, decimals,
//            exponents, short texts (some with escapes or non-ASCII UTF-8) and small maps
//   deep     all eight sections about equal; one row in eight nests 50 levels deep, and an
//            unknown member with nested content is skipped by the load
//   doubles  zone rows of doubles written with 17 significant digits
//   texts    zone rows of long texts: escapes (\n \" \\ \t \/ \u00e9 and surrogate pairs) among
//            plain words and raw UTF-8 of two, three and four bytes
//
// Used by tools/gen_shape.cpp (files of any size, written in chunks) and by the in-memory
// benchmarks (bench/bench_document.h).

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace shapes {

enum class Shape { kZone, kDeep, kDoubles, kTexts };

inline constexpr std::array<std::string_view, 4> kShapeNames = {"zone", "deep", "doubles",
                                                                "texts"};

inline std::optional<Shape> ShapeNamed(std::string_view name) {
  for (std::size_t i = 0; i < kShapeNames.size(); ++i) {
    if (kShapeNames[i] == name) return static_cast<Shape>(i);
  }
  return std::nullopt;
}

class ShapeWriter {
 public:
  ShapeWriter(Shape shape, std::uint64_t seed) : shape_(shape), random_(seed) {}

  // Writes a document of about `target` bytes (a row or two over). Whenever `chunk` bytes or
  // more are pending, `flush(buffer)` is called; it may take the bytes and clear the buffer, or
  // leave them there (an in-memory document passes a chunk larger than the document).
  template <class Flush>
  void Write(std::size_t target, std::string& buffer, std::size_t chunk, Flush&& flush) {
    out_ = &buffer;
    flushed_ = 0;
    std::array<double, 8> shares{};
    if (shape_ == Shape::kDeep) {
      shares.fill(1.0 / 8);
    } else {
      shares.fill(0.005);
      shares[1] = 1 - 7 * 0.005;
    }
    *out_ += '{';
    for (std::size_t s = 0; s < kSections.size(); ++s) {
      *out_ += s == 0 ? "\n  \"" : ",\n  \"";
      *out_ += kSections[s].name;
      *out_ += "\": {\n    \"keys\": [";
      *out_ += kSections[s].keys;
      *out_ += "],\n    \"rows\": [";
      const auto budget = static_cast<std::size_t>(static_cast<double>(target) * shares[s]);
      const std::size_t start = Written();
      for (long id = 1; Written() - start < budget; ++id) {
        *out_ += id == 1 ? "\n      " : ",\n      ";
        Row(s, id);
        if (out_->size() >= chunk) {
          const std::size_t before = out_->size();
          flush(*out_);
          flushed_ += before - out_->size();
        }
      }
      *out_ += "\n    ]\n  }";
      if (shape_ == Shape::kDeep && s == 3) SkippedMember();
    }
    *out_ += "\n}\n";
    flush(*out_);
    out_ = nullptr;
  }

 private:
  struct Section {
    const char* name;
    const char* keys;
  };
  static constexpr std::array<Section, 8> kSections = {{
      {"device", R"("id","name","model","address","online")"},
      {"zone", R"("id","name","state","limits","note")"},
      {"zone_group", R"("id","name","zones")"},
      {"input", R"("id","name","zone","kind","resistance")"},
      {"output", R"("id","name","pulse","inverted")"},
      {"reader", R"("id","name","door","settings")"},
      {"channel", R"("id","name","path","priority")"},
      {"access_group", R"("id","name","members","schedule")"},
  }};

  std::size_t Written() const { return flushed_ + out_->size(); }
  std::uint64_t Below(std::uint64_t n) { return random_() % n; }
  double Chance() { return static_cast<double>(random_() >> 11) * 0x1.0p-53; }

  template <std::size_t N>
  const char* Pick(const std::array<const char*, N>& choices) {
    return choices[Below(N)];
  }

  void Integer(long long value) { *out_ += std::to_string(value); }

  // std::to_chars with a precision writes what printf would (%.*f, %.17g), only faster.
  void Take(const std::array<char, 48>& buffer, const std::to_chars_result& result) {
    out_->append(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  }
  void Fixed(int places, double value) {
    std::array<char, 48> buffer{};
    Take(buffer, std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                               std::chars_format::fixed, places));
  }
  // A mantissa with three places and a decimal exponent written beside it (not normalised).
  void Scientific(double mantissa, int exponent) {
    Fixed(3, mantissa);
    *out_ += 'e';
    Integer(exponent);
  }
  void SeventeenDigits(double value) {
    std::array<char, 48> buffer{};
    Take(buffer, std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                               std::chars_format::general, 17));
  }

  // Integers small and large, negative ones, decimals of one to six places, exponents, and now
  // and then a double in full.
  void Number() {
    const double roll = Chance();
    if (roll < 0.35) {
      Integer(static_cast<long long>(Below(10000)));
    } else if (roll < 0.45) {
      Integer(-static_cast<long long>(1 + Below(100000)));
    } else if (roll < 0.52) {
      Integer(static_cast<long long>(Below(1000000000000)));
    } else if (roll < 0.77) {
      Fixed(static_cast<int>(1 + Below(4)), Chance() * 1000);
    } else if (roll < 0.88) {
      Fixed(6, Chance() * 360 - 180);
    } else if (roll < 0.95) {
      Scientific(1 + Chance() * 8, static_cast<int>(Below(40)) - 20);
    } else {
      FullDouble();
    }
  }

  // A double of 17 significant digits, of either sign, between 1e-30 and 1e31.
  void FullDouble() {
    const double magnitude = (1 + Chance() * 9) * Power10(static_cast<int>(Below(61)) - 30);
    SeventeenDigits(Chance() < 0.3 ? -magnitude : magnitude);
  }

  static double Power10(int exponent) {
    double value = 1;
    for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) value *= 10;
    return exponent < 0 ? 1 / value : value;
  }

  void Boolean() { *out_ += Chance() < 0.5 ? "true" : "false"; }

  // A short name: a word or two and a place, sometimes with an escape or non-ASCII UTF-8.
  void ShortText(const char* prefix, long id) {
    static constexpr std::array<const char*, 16> kPlaces = {
        "Hall",  "Store", "Office",    "Lobby",   "Stairs", "Garage", "Server room", "Loading bay",
        "Café",  "Büro",  "Straße",    "Étage 2", "Salón",  "倉庫",   "Склад",       "Roof ☀"};
    static constexpr std::array<const char*, 8> kWords = {"north", "south", "east",  "west",
                                                          "upper", "lower", "annex", "rear"};
    static constexpr std::array<const char*, 6> kEscaped = {
        R"(\"quoted\")", R"(C:\\alarm)", R"(line\nbreak)", R"(\u00e9t\u00e9)", R"(\/slash)",
        R"(\ud83d\udd12)"};
    *out_ += '"';
    *out_ += prefix;
    *out_ += ' ';
    Integer(id);
    *out_ += ' ';
    *out_ += Chance() < 0.1 ? Pick(kEscaped) : Pick(kWords);
    *out_ += ' ';
    *out_ += Pick(kPlaces);
    *out_ += '"';
  }

  // A map of two to five members in no particular key order; now and then one holds a map.
  void SmallMap(int depth) {
    static constexpr std::array<const char*, 12> kKeys = {
        "armed", "delay", "area", "bypass", "mode", "level", "note", "since", "tags", "limit",
        "Zone",  "état"};
    const auto count = static_cast<int>(2 + Below(4));
    const auto first = Below(kKeys.size());
    *out_ += '{';
    for (int i = 0; i < count; ++i) {
      if (i != 0) *out_ += ',';
      *out_ += '"';
      *out_ += kKeys[(first + static_cast<std::uint64_t>(i) * 5) % kKeys.size()];
      *out_ += "\":";
      const double roll = Chance();
      if (roll < 0.4) {
        Number();
      } else if (roll < 0.6) {
        Boolean();
      } else if (roll < 0.7) {
        *out_ += "null";
      } else if (roll < 0.85) {
        ShortText("Tag", static_cast<long>(Below(100)));
      } else if (roll < 0.93 || depth > 0) {
        *out_ += '[';
        for (std::uint64_t j = 0, n = Below(4); j < n; ++j) {
          if (j != 0) *out_ += ',';
          Integer(static_cast<long long>(Below(1000)));
        }
        *out_ += ']';
      } else {
        SmallMap(depth + 1);
      }
    }
    *out_ += '}';
  }

  // The rows of the zone-heavy shape, and of every section but the zone in the other shapes.
  void MixedRow(const char* prefix, long id) {
    const double roll = Chance();
    if (roll < 0.55) {
      *out_ += '[';
      Integer(id);
      *out_ += ',';
      ShortText(prefix, id);
      *out_ += ',';
      Number();
      *out_ += ',';
      Number();
      *out_ += ',';
      SmallMap(0);
      *out_ += ',';
      if (Chance() < 0.5) {
        *out_ += "null";
      } else {
        Boolean();
      }
      *out_ += ']';
    } else if (roll < 0.85) {
      *out_ += R"({"id":)";
      Integer(id);
      *out_ += R"(,"name":)";
      ShortText(prefix, id);
      *out_ += R"(,"state":)";
      SmallMap(0);
      *out_ += R"(,"limits":[)";
      Number();
      *out_ += ',';
      Number();
      *out_ += ',';
      Number();
      *out_ += R"(],"note":)";
      if (Chance() < 0.6) {
        *out_ += "null";
      } else {
        ShortText("Note", static_cast<long>(Below(1000)));
      }
      *out_ += '}';
    } else {
      *out_ += '[';
      for (std::uint64_t i = 0, n = 3 + Below(6); i < n; ++i) {
        if (i != 0) *out_ += ',';
        Number();
      }
      *out_ += ']';
    }
  }

  // A row that opens 50 levels, lists and maps in turn, each with a scalar beside the way down.
  void DeepRow(long id) {
    constexpr int kLevels = 50;
    for (int level = 0; level < kLevels; ++level) {
      if (level % 2 == 0) {
        *out_ += '[';
        Integer(id + level);
        *out_ += ',';
      } else {
        *out_ += R"({"level":)";
        Integer(level);
        *out_ += R"(,"next":)";
      }
    }
    ShortText("Core", id);
    for (int level = kLevels - 1; level >= 0; --level) *out_ += level % 2 == 0 ? ']' : '}';
  }

  void DoublesRow() {
    if (Chance() < 0.8) {
      *out_ += '[';
      for (int i = 0; i < 8; ++i) {
        if (i != 0) *out_ += ',';
        FullDouble();
      }
      *out_ += ']';
    } else {
      *out_ += R"({"x":)";
      FullDouble();
      *out_ += R"(,"y":)";
      FullDouble();
      *out_ += R"(,"z":)";
      FullDouble();
      *out_ += '}';
    }
  }

  // A text of about 100 to 1500 bytes: plain words, escapes and raw UTF-8 mixed.
  void LongText() {
    static constexpr std::array<const char*, 10> kWords = {
        "alarm", "zone", "armed", "the", "door", "sensor", "north", "wing", "panel", "battery"};
    static constexpr std::array<const char*, 10> kEscapes = {
        R"(\n)",     R"(\")",     R"(\\)",           R"(\t)",           R"(\/)",
        R"(\u00e9)", R"(\u2013)", R"(\ud83d\ude00)", R"(\ud83d\udd12)", R"(\r\n)"};
    static constexpr std::array<const char*, 8> kRaw = {"é", "ß", "Ω", "Склад", "倉庫", "€", "😀",
                                                        "𝄞"};
    const std::size_t length = 100 + Below(1400);
    const std::size_t start = out_->size();
    *out_ += '"';
    while (out_->size() - start < length) {
      const double roll = Chance();
      *out_ += roll < 0.6 ? Pick(kWords) : roll < 0.8 ? Pick(kEscapes) : Pick(kRaw);
      if (Chance() < 0.7) *out_ += ' ';
    }
    *out_ += '"';
  }

  void TextsRow(long id) {
    if (Chance() < 0.6) {
      *out_ += '[';
      Integer(id);
      for (std::uint64_t i = 0, n = 1 + Below(3); i < n; ++i) {
        *out_ += ',';
        LongText();
      }
      *out_ += ']';
    } else {
      *out_ += R"({"id":)";
      Integer(id);
      *out_ += R"(,"text":)";
      LongText();
      *out_ += R"(,"note":)";
      LongText();
      *out_ += '}';
    }
  }

  void Row(std::size_t section, long id) {
    static constexpr std::array<const char*, 8> kPrefixes = {
        "Device", "Zone", "Group", "Input", "Output", "Reader", "Channel", "Access"};
    const char* prefix = kPrefixes[section];
    switch (shape_) {
      case Shape::kZone:
        MixedRow(prefix, id);
        break;
      case Shape::kDeep:
        if (Chance() < 0.125) {
          DeepRow(id);
        } else {
          MixedRow(prefix, id);
        }
        break;
      case Shape::kDoubles:
        if (section == 1) {
          DoublesRow();
        } else {
          MixedRow(prefix, id);
        }
        break;
      case Shape::kTexts:
        if (section == 1) {
          TextsRow(id);
        } else {
          MixedRow(prefix, id);
        }
        break;
    }
  }

  // A member that names no section: the load steps over it and its nested content.
  void SkippedMember() {
    *out_ += ",\n  \"site\": {\"notes\": [";
    for (int i = 0; i < 20; ++i) {
      if (i != 0) *out_ += ',';
      DeepRow(i);
    }
    *out_ += "]}";
  }

  Shape shape_;
  std::mt19937_64 random_;
  std::string* out_ = nullptr;
  std::size_t flushed_ = 0;
};

}  // namespace shapes
