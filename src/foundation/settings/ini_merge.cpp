/*
 * Splits the spec on '|' and takes the first trimmed item as the section; each later "key=value"
 * item is written only when the key is missing or blank, and items without '=' or with an empty
 * key are skipped.
 */
#include "foundation/settings/ini_merge.h"

#include <vector>

#include "foundation/settings/ini_file.h"
#include "platform/core/lines.h"

namespace noravik::foundation {

namespace {

std::string trim(std::string_view s) {
  return std::string(core::trimmedOf(s, " \t"));
}

}  // namespace

void ANEXAINI(const std::filesystem::path& cIniFile, const std::string& cSpec) {
  std::vector<std::string> items;
  for (std::string_view item : core::splitAt(cSpec, '|')) items.emplace_back(item);
  if (items.empty()) return;
  std::string section = trim(items.front());
  if (section.empty()) return;
  for (size_t i = 1; i < items.size(); ++i) {
    size_t eq = items[i].find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(items[i].substr(0, eq));
    if (key.empty()) continue;
    TIni ini(cIniFile);  // read again: each write replaces the file
    auto current = ini.entry(section, key);
    // A value of only blanks counts as unset: "Serie=  " is overwritten, "Serie=A" is kept.
    if (current && !trim(*current).empty()) continue;
    ini.set(section, key, items[i].substr(eq + 1));
  }
}

}  // namespace noravik::foundation
