// Any bytes as a "schema.ini" and a catalog file (split at the first NUL): reading the schema and the
// catalog in the format it declares must give rows as wide as the columns or a CatalogError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/catsat_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace noravik::data;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t split = bytes.find('\0');
  std::string_view schema = split == std::string_view::npos ? bytes : bytes.substr(0, split);
  std::string_view file = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
  try {
    auto formats = parseSchemaIni(schema);
    for (const auto& [name, format] : formats) {
      try {
        CatalogTable t = readCatalogText(file, format);
        for (const auto& row : t.rows)
          if (row.size() != t.columns.size()) __builtin_trap();
      } catch (const CatalogError&) {
      }
    }
    CatalogTable t = readCatalogText(file, formatFor(formats, "cat.txt"));
    for (const auto& row : t.rows)
      if (row.size() != t.columns.size()) __builtin_trap();
  } catch (const CatalogError&) {
  }
  return 0;
}
