#pragma once

#include <filesystem>
#include <string_view>

// Temporary files of this user (sort runs, temporary index tags, a workbook handed to the desktop's
// viewer): never in a shared folder such as /tmp under a name others can guess, where another user
// could plant a link or read what we write. They live in a private folder of the user and are created
// exclusively, readable and writable by their owner only. Errors are core::Error in Spanish.
namespace noravik::core {

// The user's private folder for temporary files, created when missing: $XDG_CACHE_HOME (else
// ~/.cache) + "/noravik/tmp", or $XDG_RUNTIME_DIR + "/noravik" when there is no home folder.
std::filesystem::path privateTemporaryFolder();

// Makes sure `folder` is a private folder of the user: created with mode 0700 when missing (its
// parents too); refused when it is a symbolic link, not a folder, not owned by the user, or open to
// the group or to others.
void ensurePrivateFolder(const std::filesystem::path& folder);

// A new empty file in the private folder, mode 0600, named `stem` + random characters + `suffix`
// (the stem and suffix are the program's own, never a name that was typed). The caller removes it.
std::filesystem::path createTemporaryFile(std::string_view stem, std::string_view suffix = {});

// A temporary file that is removed when this object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string_view stem, std::string_view suffix = {})
      : path_(createTemporaryFile(stem, suffix)) {}
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace noravik::core
