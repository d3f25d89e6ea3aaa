#pragma once

#include <string>

#include "platform/print/display_list.h"

namespace noravik::ui {

// A font of the reports: `family` as drawn, its size in points.
print::Font reportFont(const std::string& family, double points, bool bold = false);

}  // namespace noravik::ui
