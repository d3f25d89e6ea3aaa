#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace noravik::shell {

// The installation folder: the one given with "--carpeta <folder>" (or "--carpeta=<folder>"), else
// "$XDG_DATA_HOME/noravik" ("~/.local/share/noravik" when that is not set). It holds the main INI and
// every folder of the tree below.
std::filesystem::path installationFolder(const std::vector<std::string>& arguments);

// The name of the main INI.
inline constexpr const char* kMainIni = "Noravik.Ini";

// A folder as a setting gives it ("Datos\", "Empresa\Datos", "/srv/empresa/"), made absolute: "\" is a
// separator and a relative folder starts from `base`. The answer ends with a separator. A drive letter
// ("X:\Empresa") is no folder of this system: core::Error naming the setting.
std::string resolveSettingFolder(std::string_view setting, std::string_view text,
                                 const std::filesystem::path& base);

// The folder members of the tree, in the order they are created.
const std::vector<std::string>& folderMembers();

// Gives every folder and basic setting its default where the member is missing, loads the main INI
// of `folder` (its name matched in any case) over them, makes every folder member absolute under
// `folder`, sets DIR_XSLT and creates the folder tree. Dir_Sistema becomes `folder`. Throws core::Error
// for a folder setting that cannot be used or a folder that cannot be created.
void INITSYSTEM(const std::filesystem::path& folder, std::string_view cFileIni = kMainIni);

}  // namespace noravik::shell
