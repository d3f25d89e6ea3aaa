#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace noravik::testing {

// A journal of the table engine written by hand, as a commit that died leaves one, or as anyone who
// can write a shared folder could plant one ("~tx<anything>.jnl"): the files it names as given, the
// before-images at the offsets given. `wholeRanges` writes the format of earlier versions ('B'
// entries) instead of runs ('R' entries).
struct PlantedJournal {
  struct File {
    std::string name;
    uint64_t oldLength = 0;
    uint8_t kind = 1;  // 1 a table, 2 a memo file, 3 anything else
  };
  struct Before {
    uint32_t file = 0;  // its position in `files`
    uint64_t offset = 0;
    std::string bytes;
  };
  std::vector<File> files;
  std::vector<Before> befores;
  bool wholeRanges = false;

  std::string text() const {
    std::string out = wholeRanges ? "NVKJRNL2" : "NVKJRNL3";
    uint32_t entries = 0;
    auto entry = [&](char type, const std::string& payload) {
      std::string e(1, type);
      put<uint32_t>(e, static_cast<uint32_t>(payload.size()));
      e += payload;
      put<uint32_t>(e, crc32(e));
      out += e;
      ++entries;
    };
    for (uint32_t id = 0; id < files.size(); ++id) {
      std::string p;
      put<uint32_t>(p, id);
      put<uint8_t>(p, files[id].kind);
      put<uint64_t>(p, files[id].oldLength);
      entry('F', p + files[id].name);
    }
    for (const Before& b : befores) {
      std::string p;
      put<uint32_t>(p, b.file);
      put<uint64_t>(p, b.offset);
      if (!wholeRanges) {  // one run from the base
        put<uint32_t>(p, 0);
        put<uint32_t>(p, static_cast<uint32_t>(b.bytes.size()));
      }
      entry(wholeRanges ? 'B' : 'R', p + b.bytes);
    }
    std::string end;
    put<uint32_t>(end, entries);
    entry('E', end);
    return out;
  }

 private:
  template <typename T>
  static void put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  static uint32_t crc32(const std::string& bytes) {
    uint32_t crc = ~0u;
    for (unsigned char b : bytes) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  }
};

}  // namespace noravik::testing
