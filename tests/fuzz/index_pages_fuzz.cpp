// Index files come from disk and from other processes: a valid index whose pages (and header) are
// overwritten with anything must never crash a reader or a writer or make a walk loop; a damaged file
// is found and rebuilt, and every tag then walks in order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/index/cursor.h"
#include "platform/index/format.h"

namespace {

namespace ix = noravik::index;

class Rows : public ix::TableSource {
 public:
  Rows() {
    static const char* names[] = {"PEÑA", "ÁVILA", "avila", "NUÑEZ", "NUNO", "ZETA"};
    for (int i = 0; i < 300; ++i) {
      char rec[17];
      std::snprintf(rec, sizeof rec, "%c%05d%-10s", i % 7 == 0 ? '*' : ' ', (i * 37) % 101, names[i % 6]);
      data.append(rec, 16);
    }
  }
  uint32_t recordCount() override { return 300; }
  void readRecords(uint32_t first, uint32_t n, char* out) override {
    std::memcpy(out, data.data() + size_t(first - 1) * 16, size_t(n) * 16);
  }
  std::string data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("noravik-fuzz-index-" + std::to_string(::getpid()) + ".nvx");
  auto layout = std::make_shared<ix::RecordLayout>(
      "T", std::vector<ix::FieldLayout>{{"CLAVE", 'C', 1, 5, 0}, {"NOMBRE", 'C', 6, 10, 0}}, 16);
  const std::vector<ix::TagDefinition> tags = {{"Clave", "Clave", "!Deleted()", false, false},
                                               {"Nombre", "Upper(Nombre)", "", true, false},
                                               {"Unica", "Left(Nombre, 2)", "", false, true}};
  Rows rows;
  // A valid file made once; every input is laid over a copy of it.
  static const std::string valid = [&] {
    std::filesystem::remove(path);
    { ix::CompoundIndex built(path, layout, tags, rows); }
    std::string b(std::filesystem::file_size(path), '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
      b.resize(std::fread(b.data(), 1, b.size(), f));
      std::fclose(f);
    }
    std::atexit([] { std::filesystem::remove(path); });
    return b;
  }();
  std::string file = valid;
  if (size > 0 && (bytes[0] & 1)) {
    // Patches anywhere in the used pages, the header included: two bytes of offset, a length, bytes.
    const size_t used = std::min<size_t>(file.size(), 16 * ix::kPageSize);
    for (size_t i = 1; i + 3 <= size;) {
      const size_t at = (size_t{bytes[i]} << 8 | bytes[i + 1]) * 7 % used;
      const size_t len = std::min<size_t>({size_t{bytes[i + 2]} % 17, size - i - 3, used - at});
      std::memcpy(file.data() + at, bytes + i + 3, len);
      i += 3 + len;
    }
  } else if (size > 0) {
    // The pages after the header as given.
    std::memcpy(file.data() + ix::kPageSize, bytes + 1,
                std::min<size_t>(size - 1, file.size() - ix::kPageSize));
  }
  {
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  std::optional<ix::CompoundIndex> opened;
  try {
    opened.emplace(path, layout, tags, rows);
  } catch (const noravik::core::Error&) {
    return 0;  // a file that cannot be mended is reported, not used
  }
  ix::CompoundIndex& index = *opened;
  ix::Cursor c(rows, layout, &index);
  for (const auto& t : tags) {
    c.setOrder(t.name);
    for (c.goTop(); !c.eof(); c.skip(1)) (void)c.recNo();
    for (c.goBottom(); !c.bof() && !c.eof(); c.skip(-1)) (void)c.recNo();
    c.keyCount();
    c.goToKeyNo(5);
    c.keyNo();
    c.seek(noravik::core::Value("000"), true);
  }
  // Writes through whatever is left: a row changes its key, another is deleted.
  for (uint32_t r : {7u, 150u}) {
    const std::string before = rows.data.substr(size_t(r - 1) * 16, 16);
    std::string after = before;
    after[0] = r == 7 ? '*' : ' ';
    after[1] = '9';
    rows.data.replace(size_t(r - 1) * 16, 16, after);
    index.recordChanged(r, before.data(), after.data());
  }
  index.verify();  // whatever the damage, the index is whole again
  return 0;
}
