#pragma once

namespace noravik::ui {
class WindowRegistry;
}

namespace noravik::parameters {

// Adds the parameter and maintenance windows to the registry the main window opens by name.
void registerParameterWindows(ui::WindowRegistry& registry);

}  // namespace noravik::parameters
