#pragma once

#include <QFont>
#include <string>
#include <utility>
#include <vector>

namespace noravik::foundation {

// The aliases of resources/fonts/fonts.conf: each face the program names with the free faces that
// have its metrics, in order of preference.
std::vector<std::pair<std::string, std::vector<std::string>>> fontAliases();

// Registers the aliases with Qt's font matching (once; later calls do nothing). Needs a
// QGuiApplication. Boxes and controls call it before building fonts; main() calls it at start.
void installFontAliases();

// A font of the program's faces: face, size in points, weight 100..900 (400 normal).
QFont programFont(const std::string& face, int points, int weight = 400);

}  // namespace noravik::foundation
