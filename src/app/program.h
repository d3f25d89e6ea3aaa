#pragma once

#include <string>
#include <vector>

namespace noravik::ui {
class WindowRegistry;
}
namespace noravik::shell {
class Companies;
class StartupSequence;
class UserSession;
}  // namespace noravik::shell

// The program assembled: every folder's windows registered by class name, the hooks that wire one
// page to another and the checks start-up runs. `main` and the tests build the program through here.
namespace noravik::app {

// What the windows of the program are made over; each outlives the registry.
struct ProgramParts {
  shell::Companies& companies;
  shell::UserSession& session;
  // The company's start-up tables, closed and opened again around data maintenance; none: the
  // maintenance windows leave them alone.
  shell::StartupSequence* startup = nullptr;
  // The structure file's text the data installer and the normaliser work from.
  std::string structure{};
};

// Process-wide hooks that must be in place before the company is opened (the company's own files, the
// print formats' wait box).
void installProgramHooks();

// Registers every window class of every folder.
void registerProgramWindows(ui::WindowRegistry& registry, const ProgramParts& parts);

// The main window's classes that no folder builds yet: their items stay disabled.
const std::vector<std::string>& windowsNotYetBuilt();

}  // namespace noravik::app
