#include "foundation/settings/ini_merge.h"

#include <vector>

#include "foundation/settings/ini_file.h"

namespace noravik::foundation {

namespace {

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

void ANEXAINI(const std::filesystem::path& cIniFile, const std::string& cSpec) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= cSpec.size()) {
    size_t bar = cSpec.find('|', start);
    if (bar == std::string::npos) bar = cSpec.size();
    items.push_back(cSpec.substr(start, bar - start));
    start = bar + 1;
  }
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
    if (current && !trim(*current).empty()) continue;
    ini.set(section, key, items[i].substr(eq + 1));
  }
}

}  // namespace noravik::foundation
