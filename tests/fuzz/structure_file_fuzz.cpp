// Any bytes given as a structure file: parsing must end in tables or a StructureError, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/structure_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace noravik::data;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    StructureFile s = parseStructure(bytes, KeyWidths{10, 3, 7});
    for (const TableDef& t : s.tables) {
      if (t.fields.empty()) __builtin_trap();
      for (const auto& row : t.initialRows) {
        if (row.size() != t.fields.size()) __builtin_trap();
        for (size_t i = 0; i < row.size(); ++i) initialValue(t.fields[i], row[i]);
      }
    }
  } catch (const StructureError&) {
  }
  return 0;
}
