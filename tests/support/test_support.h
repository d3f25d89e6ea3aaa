#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace noravik::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullptr, unsets) an environment variable while it lives, then puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// The folder with the SAT material and reference files, or an empty path when it is not there.
// Conformance tests call GTEST_SKIP() when this is empty.
std::filesystem::path sharedDir();

// The repository's top folder and the build folder.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

// Debian's own Python (where python3-dbfread, python3-openpyxl and friends are installed).
std::string systemPython();

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs a program with arguments (no shell) and collects what it printed.
CommandResult runCommand(const std::vector<std::string>& argv);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace noravik::testing

#define NORAVIK_REQUIRE_SHARED()                                                \
  do {                                                                          \
    if (::noravik::testing::sharedDir().empty())                                \
      GTEST_SKIP() << "shared reference folder not found (NORAVIK_SHARED_DIR)"; \
  } while (0)
