#pragma once

// Pieces the benchmark programs share: a scratch folder and the keys of their generated tables.

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace noravik::bench {

// A folder for one run, removed with its files at the end: under the system's temporary folder, or
// under `parent`.
class BenchFolder {
 public:
  explicit BenchFolder(const std::string& name,
                       const std::filesystem::path& parent = std::filesystem::temp_directory_path())
      : path_(parent / ("noravik-" + name + "-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The ten-digit key of generated row i, in a scattered order so that appends do not come in key
// order.
inline std::string scatteredKey(uint32_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010u", static_cast<unsigned>((uint64_t{i} * 7919u) % 10000019u));
  return buf;
}

// The process's resident memory now, in MB.
inline double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The heap in use now, in MB (mapped files, such as a table read through its mapping, are not in it).
inline double heapMb() {
  return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// Fixes the allocator's thresholds for large blocks (given back to the system, or kept at the top of
// the heap) that it otherwise moves as blocks are freed, so that a row's figure does not depend on
// what the rows before it allocated. Call it before the first row.
inline void steadyHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace noravik::bench
