#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace noravik::foundation {

// A folder or file name as the settings hold it ("Usuarios\", "C:\SAT\") as a path of this system:
// backslashes become the path separator.
std::filesystem::path localPath(std::string_view text);

// True when a name that came from data or a user is one plain file name: not empty, no separator,
// not "." or "..", no NUL. Such a name cannot leave the folder it is put in.
bool isPlainFileName(std::string_view name);

// YYYYMMDD + hhmmss of the current moment: a stem for file names.
std::string ZFILETEMP();

// A free file name in `folder` (default: the user's private temporary folder, where the file is
// readable by its owner only): prefix + 1, prefix + 2, ... + "." + ext, the first one nobody has. The
// name is taken by creating the file empty and exclusively, so two callers never get the same name,
// and no existing file or planted link is ever touched. Returns the name only. Throws core::Error
// when the folder cannot take a new file.
std::string ZFILEUNIQUE(const std::filesystem::path& folder = {}, std::string_view ext = "tmp",
                        std::string_view prefix = "Z_");
// The same, returning the stem without extension; the prefix defaults to ZFILETEMP().
std::string ZFILENAMEUNIQUE(const std::filesystem::path& folder = {}, std::string_view ext = "tmp",
                            std::string_view prefix = {});
// The same with the prefix "TOLV_", returning the full path.
std::filesystem::path ZFULLFILENAMEUNIQUE(const std::filesystem::path& folder = {},
                                          std::string_view ext = "tmp");
// The full path of a new empty file in the user's private temporary folder (see
// core::createTemporaryFile).
std::filesystem::path TEMPFILENAME();

}  // namespace noravik::foundation
