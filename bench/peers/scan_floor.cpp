// The floor for the end-to-end measurement: map data1.json from the working directory and read
// every byte of it once (a sum of its 8-byte words, which the compiler vectorises), then print
// the sum. No run that reads the whole document can take less than this: it is the page faults
// of a file mapping plus one pass at memory speed.
//
// Not part of the CMake build: bench/e2e.sh compiles it with g++ into a scratch directory.
//   g++ -std=c++20 -O3 -march=x86-64 -DNDEBUG -o scan_floor bench/peers/scan_floor.cpp
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main() {
  const int fd = ::open("data1.json", O_RDONLY);
  if (fd < 0) {
    std::perror("data1.json");
    return 2;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    std::perror("data1.json");
    return 2;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  std::uint64_t sum = 0;
  if (size > 0) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      std::perror("mmap");
      return 2;
    }
    const auto* bytes = static_cast<const unsigned char*>(mapped);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      sum += word;
    }
    for (; i < size; ++i) sum += bytes[i];
    ::munmap(mapped, size);
  }
  ::close(fd);
  std::printf("%zu bytes, sum %llu\n", size, static_cast<unsigned long long>(sum));
  return 0;
}
