// A yardstick for the end-to-end measurement: the same job as orvane, done with a general JSON
// library's document tree. Reads data1.json from the working directory whole, parses it into a
// rapidjson::Document (default flags, not in place), prints "true", then converts every zone row
// to the tool's text form into one buffer and writes it with one write.
//
// Not part of the CMake build: bench/e2e.sh compiles it with g++ into a scratch directory.
//   g++ -std=c++20 -O3 -march=x86-64 -DNDEBUG -o rows_peer bench/peers/rows_peer.cpp
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace {

// The document's bytes in one buffer that is not zero-filled first (as a plain read would).
struct Bytes {
  char* data = nullptr;
  std::size_t size = 0;
  void Release() {
    std::free(data);
    data = nullptr;
    size = 0;
  }
};

Bytes ReadWhole(const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    std::exit(2);
  }
  struct stat st {};
  ::fstat(fd, &st);
  Bytes bytes;
  std::size_t capacity = static_cast<std::size_t>(st.st_size);
  bytes.data = static_cast<char*>(std::malloc(capacity + 1));
  while (bytes.size < capacity) {
    ssize_t got = ::read(fd, bytes.data + bytes.size, capacity - bytes.size);
    if (got <= 0) break;
    bytes.size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return bytes;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put <= 0) return;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void Value(const rapidjson::Value& v) {
    switch (v.GetType()) {
      case rapidjson::kNullType:
        out_.append("<nil>");
        break;
      case rapidjson::kFalseType:
        out_.append("false");
        break;
      case rapidjson::kTrueType:
        out_.append("true");
        break;
      case rapidjson::kStringType:
        out_.append(v.GetString(), v.GetStringLength());
        break;
      case rapidjson::kNumberType:
        Number(v);
        break;
      case rapidjson::kArrayType: {
        out_.push_back('[');
        bool first = true;
        for (const auto& item : v.GetArray()) {
          if (!first) out_.push_back(' ');
          first = false;
          Value(item);
        }
        out_.push_back(']');
        break;
      }
      case rapidjson::kObjectType:
        Map(v);
        break;
    }
  }

 private:
  struct Member {
    std::string_view key;
    const rapidjson::Value* value;
  };

  void Map(const rapidjson::Value& v) {
    out_.append("map[");
    std::size_t base = members_.size();
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
      members_.push_back({{it->name.GetString(), it->name.GetStringLength()}, &it->value});
    }
    auto begin = members_.begin() + static_cast<std::ptrdiff_t>(base);
    // Stable, so that of repeated keys the last one in the document is kept.
    std::stable_sort(begin, members_.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    std::size_t end = members_.size();
    bool first = true;
    for (std::size_t i = base; i < end; ++i) {
      if (i + 1 < end && members_[i + 1].key == members_[i].key) continue;
      if (!first) out_.push_back(' ');
      first = false;
      out_.append(members_[i].key);
      out_.push_back(':');
      Value(*members_[i].value);  // may push nested members after `end`; indices stay valid
    }
    members_.resize(base);
    out_.push_back(']');
  }

  void Number(const rapidjson::Value& v) {
    if (v.IsInt()) {
      int i = v.GetInt();
      if (i > -1000000 && i < 1000000) {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, i);
        out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return;
      }
    }
    Double(v.GetDouble());
  }

  // Shortest digits that read back to the same double; plain form for exponents -4..5,
  // otherwise d.ddde±XX.
  void Double(double number) {
    char buf[48];
    char* at = buf;
    if (std::signbit(number)) *at++ = '-';
    double magnitude = std::fabs(number);
    if (magnitude == 0) {
      *at++ = '0';
      out_.append(buf, static_cast<std::size_t>(at - buf));
      return;
    }
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
    char digits[24];
    int count = 0;
    const char* p = sci;
    while (p < r.ptr && *p != 'e') {
      if (*p != '.') digits[count++] = *p;
      ++p;
    }
    int exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, exponent);
    int point = exponent + 1;
    if (exponent < -4 || exponent >= 6) {
      *at++ = digits[0];
      if (count > 1) {
        *at++ = '.';
        std::memcpy(at, digits + 1, static_cast<std::size_t>(count - 1));
        at += count - 1;
      }
      *at++ = 'e';
      *at++ = exponent < 0 ? '-' : '+';
      int e = exponent < 0 ? -exponent : exponent;
      if (e < 10) *at++ = '0';
      at = std::to_chars(at, at + 4, e).ptr;
    } else if (point <= 0) {
      *at++ = '0';
      *at++ = '.';
      for (int i = 0; i < -point; ++i) *at++ = '0';
      std::memcpy(at, digits, static_cast<std::size_t>(count));
      at += count;
    } else if (count <= point) {
      std::memcpy(at, digits, static_cast<std::size_t>(count));
      at += count;
      for (int i = 0; i < point - count; ++i) *at++ = '0';
    } else {
      std::memcpy(at, digits, static_cast<std::size_t>(point));
      at += point;
      *at++ = '.';
      std::memcpy(at, digits + point, static_cast<std::size_t>(count - point));
      at += count - point;
    }
    out_.append(buf, static_cast<std::size_t>(at - buf));
  }

  std::string& out_;
  std::vector<Member> members_;
};

}  // namespace

int main() {
  Bytes bytes = ReadWhole("data1.json");
  rapidjson::Document document;
  document.Parse<rapidjson::kParseDefaultFlags>(bytes.data, bytes.size);
  if (document.HasParseError()) {
    WriteAll(1, "false\n", 6);
    std::fprintf(stderr, "parse error at %zu: %s\n", document.GetErrorOffset(),
                 rapidjson::GetParseError_En(document.GetParseError()));
    return 2;
  }
  WriteAll(1, "true\n", 5);
  const std::size_t document_size = bytes.size;
  // The tree holds its own copies of the texts: the document bytes are no longer needed.
  bytes.Release();

  std::string line;
  const rapidjson::Value* rows = nullptr;
  if (document.IsObject()) {
    auto zone = document.FindMember("zone");
    if (zone != document.MemberEnd() && zone->value.IsObject()) {
      auto found = zone->value.FindMember("rows");
      if (found != zone->value.MemberEnd() && found->value.IsArray()) rows = &found->value;
    }
  }
  if (rows != nullptr) {
    // The line is shorter than the document; pages reserved but never written are not resident.
    line.reserve(document_size + 64);
    Writer writer(line);
    bool first = true;
    for (const auto& row : rows->GetArray()) {
      if (!first) line.push_back(' ');
      first = false;
      writer.Value(row);
    }
  }
  line.push_back('\n');
  WriteAll(1, line.data(), line.size());
  return 0;
}
