// Writes a configuration document of one of the shapes in tools/document_shapes.h.
//
// Usage: gen_shape OUTPUT SHAPE SIZE_MB SEED
//   SHAPE is zone, deep, doubles or texts; SIZE_MB is in MiB (2^20 bytes, fractions allowed).
// The same shape, size and seed always give the same bytes. About 1 GB takes a few seconds.
//
// Not part of the CMake build: bench/e2e.sh compiles it with g++ into a scratch directory.
//   g++ -std=c++20 -O2 -I. -o gen_shape tools/gen_shape.cpp
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/document_shapes.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: gen_shape OUTPUT zone|deep|doubles|texts SIZE_MB SEED\n");
    return 2;
  }
  const auto shape = shapes::ShapeNamed(argv[2]);
  char* end = nullptr;
  const double size_mb = std::strtod(argv[3], &end);
  if (!shape || *end != '\0' || !(size_mb > 0)) {
    std::fprintf(stderr, "gen_shape: unknown shape %s or bad size %s\n", argv[2], argv[3]);
    return 2;
  }
  const auto seed = std::strtoull(argv[4], nullptr, 10);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  constexpr std::size_t kChunk = std::size_t{8} << 20;
  std::string buffer;
  buffer.reserve(kChunk + (std::size_t{1} << 16));
  bool failed = false;
  shapes::ShapeWriter(*shape, seed)
      .Write(static_cast<std::size_t>(size_mb * (1 << 20)), buffer, kChunk,
             [&](std::string& bytes) {
               failed |= std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size();
               bytes.clear();
             });
  failed |= std::fclose(out) != 0;
  if (failed) {
    std::perror(argv[1]);
    return 2;
  }
  return 0;
}
