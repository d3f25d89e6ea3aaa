#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace noravik::data {

// The module name of a window's views: the text between "[" and "]" of its caption, empty without.
std::string viewModule(const std::string& caption);

// The per-user grid font.
struct GridFont {
  std::string face;
  int size = 0;  // points
};

// Saved grid views and the grid font in their INI files: views for everybody in section "Vistas" of
// the company's main INI, views of one user and the user's grid font in the user's ".cfg" (sections
// "Vistas" and "BROWSES"). A view is stored under module + "_" + name as "0&" followed by one "1" or
// "0" per column (the "0&" keeps the settings loader from reading the value as a number).
class GridViewFiles {
 public:
  GridViewFiles(std::filesystem::path mainIni, std::filesystem::path userCfg)
      : mainIni_(std::move(mainIni)), userCfg_(std::move(userCfg)) {}

  // The names of the module's views: the user's own when the user has any views, else the shared
  // ones; "General" when there are none.
  std::vector<std::string> views(const std::string& module) const;
  // Writes a visibility string under the view's name, in the user's file or the main INI. Throws
  // core::Error when the file cannot be written.
  void save(const std::string& module, const std::string& name, const std::string& visibility,
            bool personal) const;
  // The visibility string of a saved view (without "0&"), from the user's file or the main INI.
  std::optional<std::string> load(const std::string& module, const std::string& name, bool personal) const;

  std::optional<GridFont> font() const;
  void saveFont(const GridFont& font) const;
  // Deletes the user's grid font: new grids use their window's font.
  void clearFont() const;

  const std::filesystem::path& mainIni() const { return mainIni_; }
  const std::filesystem::path& userCfg() const { return userCfg_; }

 private:
  std::filesystem::path mainIni_;
  std::filesystem::path userCfg_;
};

// Applies a visibility string to columns: "1" shows, anything else hides; a shorter string leaves the
// columns after it as they are.
void applyVisibility(std::vector<bool>& visible, const std::string& visibility);
std::string visibilityString(const std::vector<bool>& visible);

}  // namespace noravik::data
