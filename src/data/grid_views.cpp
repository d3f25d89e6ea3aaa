/*
 * Stores grid column layouts and the per-user grid font in INI files, opening one TIni per call. A
 * view's key joins module and name with "_", and its value is the marker "0&" followed by one '0'
 * or '1' per column. load strips the marker, and applyVisibility and visibilityString convert
 * between that string and the column flags. Views saved as personal go to the user's file; the
 * others go to the main INI.
 */
#include "data/grid_views.h"

#include "foundation/settings/ini_file.h"

namespace noravik::data {

namespace {

constexpr const char* kViews = "Vistas";
constexpr const char* kBrowses = "BROWSES";
constexpr const char* kMarker = "0&";

std::string key(const std::string& module, const std::string& name) {
  return module + "_" + name;
}

}  // namespace

std::string viewModule(const std::string& caption) {
  // Takes the first "[" and the first "]" after it: "Clientes [VENTAS] (2)" gives "VENTAS", and a
  // caption without a closing bracket gives empty.
  const size_t open = caption.find('[');
  if (open == std::string::npos) return {};
  const size_t close = caption.find(']', open + 1);
  if (close == std::string::npos) return {};
  return caption.substr(open + 1, close - open - 1);
}

std::vector<std::string> GridViewFiles::views(const std::string& module) const {
  std::vector<std::string> keys = foundation::TIni(userCfg_).entries(kViews);
  // The main INI is read only when the user's section has no keys at all, for any module, not per
  // module.
  if (keys.empty()) keys = foundation::TIni(mainIni_).entries(kViews);
  std::vector<std::string> names;
  const std::string prefix = module + "_";
  for (const std::string& k : keys) {
    // A key is kept when it contains the module anywhere, and the prefix is stripped only when it
    // starts the key. With module "CXC", "CXC_Mes" gives "Mes"; with an empty module every key is
    // kept.
    if (k.find(module) == std::string::npos) continue;
    std::string name = k;
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    names.push_back(name);
  }
  // A module without saved views still offers one called "General".
  if (names.empty()) names.push_back("General");
  return names;
}

void GridViewFiles::save(const std::string& module, const std::string& name, const std::string& visibility,
                         bool personal) const {
  foundation::TIni(personal ? userCfg_ : mainIni_)
      .set(kViews, key(module, name), std::string(kMarker) + visibility);
}

std::optional<std::string> GridViewFiles::load(const std::string& module, const std::string& name,
                                               bool personal) const {
  auto text = foundation::TIni(personal ? userCfg_ : mainIni_).entry(kViews, key(module, name));
  if (!text) return std::nullopt;
  // A value without the marker is returned whole.
  if (text->compare(0, 2, kMarker) == 0) text->erase(0, 2);
  return text;
}

std::optional<GridFont> GridViewFiles::font() const {
  foundation::TIni ini(userCfg_);
  auto face = ini.entry(kBrowses, "FontName");
  auto size = ini.entry(kBrowses, "FontSize");
  // There is no font without a face name; an unreadable size falls back to 0.
  if (!face || face->empty()) return std::nullopt;
  GridFont font{*face, 0};
  try {
    font.size = size ? std::stoi(*size) : 0;
  } catch (const std::exception&) {
    font.size = 0;
  }
  return font;
}

void GridViewFiles::saveFont(const GridFont& font) const {
  foundation::TIni ini(userCfg_);
  ini.set(kBrowses, "FontName", font.face);
  ini.set(kBrowses, "FontSize", font.size);
}

void GridViewFiles::clearFont() const {
  foundation::TIni ini(userCfg_);
  ini.remove(kBrowses, "FontName");
  ini.remove(kBrowses, "FontSize");
  // The BROWSES section itself is removed as well.
  ini.remove(kBrowses);
}

void applyVisibility(std::vector<bool>& visible, const std::string& visibility) {
  // Only the overlapping length is applied: five columns and "101" set columns 0 to 2 to shown,
  // hidden, shown and leave columns 3 and 4 alone.
  for (size_t i = 0; i < visible.size() && i < visibility.size(); ++i) visible[i] = visibility[i] == '1';
}

std::string visibilityString(const std::vector<bool>& visible) {
  std::string out;
  // One character per column, in order: {true, false} gives "10".
  for (bool v : visible) out += v ? '1' : '0';
  return out;
}

}  // namespace noravik::data
