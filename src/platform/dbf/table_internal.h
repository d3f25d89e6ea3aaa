#pragma once

// What the table's source files share and nothing else uses: the little-endian words of the file,
// how many bytes of rows are gathered before they are written, and the steps one file calls in another.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dbf/structure.h"

namespace noravik::dbf {

// Rows an exclusive handle appends, and rows a pack keeps, are written in blocks of about this size.
inline constexpr size_t kPendingBytes = 1024 * 1024;

inline uint32_t le32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the engine runs on little-endian machines only
}

inline void put32(char* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}

// The memo block a memo field's bytes point at (0: none); throws DbfError for damaged bytes.
uint32_t memoPointer(const Field& f, const char* p, const std::string& table);

// Makes the renames a pack noted and did not make.
void finishInterruptedPack(const std::filesystem::path& table);

}  // namespace noravik::dbf
