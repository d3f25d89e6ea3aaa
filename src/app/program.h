#pragma once

#include <string>
#include <vector>

namespace noravik::ui {
class WindowRegistry;
}
namespace noravik::shell {
class Companies;
class UserSession;
}  // namespace noravik::shell

// The program assembled: every folder's windows registered by class name, the hooks that wire one
// page to another and the checks start-up runs. `main` and the tests build the program through here.
namespace noravik::app {

// Process-wide hooks that must be in place before the company is opened (the company's own files, the
// print formats' wait box).
void installProgramHooks();

// Registers every window class of every folder. `companies` and `session` outlive the registry.
void registerProgramWindows(ui::WindowRegistry& registry, shell::Companies& companies,
                            shell::UserSession& session);

// The main window's classes that no folder builds yet: their items stay disabled.
const std::vector<std::string>& windowsNotYetBuilt();

}  // namespace noravik::app
