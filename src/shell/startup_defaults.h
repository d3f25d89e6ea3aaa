#pragma once

#include <filesystem>
#include <optional>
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
// ("X:\Empresa") and a Windows network folder ("\\servidor\datos") are no folders of this system:
// core::Error naming the setting.
std::string resolveSettingFolder(std::string_view setting, std::string_view text,
                                 const std::filesystem::path& base);

// The folder members of the tree, in the order they are created.
const std::vector<std::string>& folderMembers();
// A folder member's value when the settings give none ("Datos\"), relative to the installation.
std::string defaultFolder(std::string_view member);

// Why the settings file cannot be read as one (characters that are no text, a line that is neither a
// section "[NOMBRE]", an entry "Clave=Valor" inside a section nor a comment), naming the file and the
// line; empty text when it reads well or does not exist.
std::string settingsFileFault(const std::filesystem::path& file);

// The program's scale set in [DESKTOP] of the main INI of `folder`, as a factor: Escala (a percentage)
// when given, 1 when Escalar is off; nothing when the scale is the automatic one (screenScale). An
// Escala that is no number from 50 to 400 is left for the automatic scale.
std::optional<double> configuredScale(const std::filesystem::path& folder);
// The automatic scale: what brings a 1024 x 768 screen to this one, the smaller of width / 1024 and
// height / 768.
double screenScale(int width, int height);

// Gives every folder and basic setting its default where the member is missing, loads the main INI
// of `folder` (its name matched in any case) over them, makes every folder member absolute under
// `folder`, sets DIR_XSLT and makes the missing folders of the tree. Dir_Sistema becomes `folder`.
// Every folder is checked before any is made, and only folders inside `folder` are made: one outside
// it that is missing or cannot be reached (a network folder not mounted) stops the start, and the data
// folder is never made here (a new company's is made by whoever installs it). Throws core::Error, with
// one message for all, for a settings file that is no settings file, a folder setting that cannot be
// used, folders missing outside `folder` or a folder that cannot be made; nothing is made then.
void INITSYSTEM(const std::filesystem::path& folder, std::string_view cFileIni = kMainIni);

}  // namespace noravik::shell
