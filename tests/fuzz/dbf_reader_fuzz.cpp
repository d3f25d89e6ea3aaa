// Opens arbitrary bytes as a table and its memo file and reads every field of every record.
// Input: a 4-byte little-endian length n, n bytes of table file, the rest memo file.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_scratch.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"

namespace {

const std::filesystem::path& workDir() {
  return noravik::fuzz::scratchFolder("dbf");
}

void put(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  // Removed first: rewriting a file by truncation makes some file systems flush it on close.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t n = 0;
  if (size >= 4) std::memcpy(&n, data, 4);
  const uint8_t* body = data + std::min<size_t>(size, 4);
  const size_t rest = size - std::min<size_t>(size, 4);
  n = static_cast<uint32_t>(std::min<size_t>(n, rest));
  const auto dbf = workDir() / "t.dbf";
  put(dbf, body, n);
  put(workDir() / "t.fpt", body + n, rest - n);
  try {
    auto t = noravik::dbf::Table::open(dbf, noravik::dbf::OpenMode::ReadOnly);
    const uint32_t count = std::min<uint32_t>(t->recordCount(), 10000);
    for (uint32_t r = 1; r <= count; ++r) {
      t->goTo(r);
      for (int i = 0; i < static_cast<int>(t->fields().size()); ++i) {
        try {
          (void)t->value(i);
        } catch (const noravik::core::Error&) {
          // A damaged field is reported; the others are still read.
        }
      }
    }
  } catch (const noravik::core::Error&) {
    // Refused with a message: what a damaged file must get.
  }
  return 0;
}
