// Any bytes given as an INI file: reading, listing and typing every entry must not crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/settings/ini_file.h"
#include "foundation/settings/typing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace noravik::foundation;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TIni ini = TIni::fromBytes(bytes);
  for (const auto& section : ini.sections()) {
    ini.IsSection(section);
    for (const auto& key : ini.entries(section)) {
      auto text = ini.entry(section, key);
      if (!text) __builtin_trap();  // every listed key must be readable
      typeIniEntry(*text);
      typeIniEntryShort(*text);
      ini.get(section, key, noravik::core::Decimal(0));
      ini.get(section, key, noravik::core::Date());
      ini.get(section, key, false);
    }
  }
  return 0;
}
