#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace noravik::foundation {

// Creates every missing folder of the path; 0 on success, else the system's error code.
int ZMAKETREEDIR(const std::filesystem::path& path);
// Creates the folders of `folder` below `root` (the root as well, when missing) one at a time, and
// throws core::Error, making nothing further, when a folder below the root is a link or anything but
// a folder: a folder planted as a link in a shared tree never takes a file elsewhere. `folder` must
// lie below `root` or be it.
void makeFolderBelow(const std::filesystem::path& root, const std::filesystem::path& folder);
// The folder text with a separator at its end (the one the text already uses; "/" by default).
std::string ZPATHOK(std::string_view path);

// True when the name matches the mask ("*" any run, "?" one character), ignoring letter case.
bool matchesMask(std::string_view name, std::string_view mask);

// Files (not folders) of `folder` that match `mask`, in name order ignoring case:
std::vector<std::filesystem::path> ZDIRFILES(const std::filesystem::path& folder,
                                             std::string_view mask);  // paths
std::vector<std::string> ZDIRFILESSHORTNAME(const std::filesystem::path& folder,
                                            std::string_view mask);  // stems
std::vector<std::string> ZDIRFILESFULLNAME(const std::filesystem::path& folder,
                                           std::string_view mask);  // names
// Without columns, the names; with columns (1 name without extension, 2 size, 3 date, 4 time
// hh:mm:ss, 5 attributes), one row per file with those columns.
core::Value ZDIRFILESATTRIB(const std::filesystem::path& folder, std::string_view mask,
                            const std::vector<int>& columns = {});
// {found, first name, full path} of the first file matching the mask.
core::Value ZFINDFILE(const std::filesystem::path& folder, std::string_view mask);

// Name without folder and extension; name and extension without folder. Both "\" and "/" separate.
std::string ZFILENAMEONLY(std::string_view path);
std::string ZFILENAMEEXT(std::string_view path);

// True when `oldFile` is missing, or `newFile` is bigger, or was written later.
bool ZFILECHANGED(const std::filesystem::path& newFile, const std::filesystem::path& oldFile);
// When `from` exists, it takes the place of `to` (in one step) and the answer is true.
bool FREPLACE(const std::filesystem::path& from, const std::filesystem::path& to);
// When the download folder/name+ext exists and is not empty, it replaces folder/name.
bool ZVALIDOWNLOAD(const std::filesystem::path& folder, std::string_view name, std::string_view ext);

// ZREADFILE, ZWRITEFILE and ZFILE2ARRAY: the files are Windows-1252, as the platform's other text
// files; the texts are UTF-8, as every text inside the program.
// Every line of the file joined without its line breaks (empty when unreadable).
std::string ZREADFILE(const std::filesystem::path& file);
// Writes the file whole (replacing it in one step); false when it cannot, or when the text holds a
// character Windows-1252 cannot (nothing is written then).
bool ZWRITEFILE(const std::filesystem::path& file, std::string_view text);
// Deletes the file when it is there.
void ZERASE(const std::filesystem::path& file);
// One single-element row per CR LF line (a last line without CR LF too).
core::Value ZFILE2ARRAY(const std::filesystem::path& file);

// Bytes 26 and 0 as the texts "\\#26//" and "\\#00//", so binary data survives a text field; and back.
std::string MASKBINDATA(std::string_view bytes);
std::string UNMASKBINDATA(std::string_view text);

// Free and total bytes of the disk holding the path; 0 when unknown.
std::uintmax_t ESPACIOLIBREEN(const std::filesystem::path& path);
std::uintmax_t CAPACIDADTOTALEN(const std::filesystem::path& path);

// True when the file could be held exclusively right now, that is when no other process holds it.
bool ZISFILELOCKED(const std::filesystem::path& file);

// Shows the folder (default: setting EXCEL_Directorio, else the current folder) with the desktop.
bool ZEXPLORER(const std::filesystem::path& folder = {});

}  // namespace noravik::foundation
