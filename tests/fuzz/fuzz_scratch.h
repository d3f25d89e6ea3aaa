#pragma once

// The scratch folder of one fuzz program: made private (mkdtemp) under the system's temporary folder
// on first use, removed with its files when the program ends.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace noravik::fuzz {

inline const std::filesystem::path& scratchFolder(const std::string& name) {
  struct Folder {
    std::filesystem::path path;
    explicit Folder(const std::string& name) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / ("noravik-fuzz-" + name + "-XXXXXX")).string();
      if (!::mkdtemp(pattern.data())) std::abort();
      path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder(name);
  return folder.path;
}

}  // namespace noravik::fuzz
