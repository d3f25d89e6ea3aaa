#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace noravik::printing {

// A document kind's printer entry (INI section LPT): printer ";" preview ";" copies ";" "Si".
struct LptSetting {
  std::string printer = "Default";  // a printer's name, several joined by ",", or "Default"
  bool preview = true;
  int copies = 1;
};

// Reads an entry: fields split at ";" (blanks around every field after the first dropped); preview
// only when the second field is "Sí"; copies a number of at most two digits, 1 when missing, not a
// number, or 0 (no print is made of nothing). An empty text is the default entry.
LptSetting parseLpt(std::string_view value);
// The entry as the printer window writes it ("Default;No;2;Si").
std::string formatLpt(const LptSetting& setting);
// The three-field value a document register keeps after a change from its status bar.
std::string formatRegisterLpt(const LptSetting& setting);

// A row of the printer window.
struct PrinterRow {
  const char* description;
  const char* key;
  const char* shortName;
  bool multi;  // several printers may be chosen
};
// The rows in the window's order ("CierreVentas" only for users with right 272; "Corte" always one copy).
const std::vector<PrinterRow>& printerRows();

// A row of the format window, with the name shown when its key is missing (shown only, never written).
struct FormatRow {
  const char* description;
  const char* key;
  const char* shownDefault;
};
const std::vector<FormatRow>& formatRows();

// A font key of the "Fuentes" and "Tickets" pages with the values shown when it is missing.
struct FontKey {
  const char* key;
  const char* sheetDefault;   // FUENTES
  const char* ticketDefault;  // FTICKET
  bool isName;
};
const std::vector<FontKey>& fontKeys();

// Where the assignments are kept. The main INI is the general scope; "<branch>.cfg" in the system
// folder the branch scope; "<user>.cfg" in the users folder the user scope.
struct AssignmentFolders {
  std::filesystem::path mainIni;
  std::filesystem::path systemFolder;
  std::filesystem::path usersFolder;
  std::filesystem::path formatsFolder;
  std::string branch;
  std::string user;
  bool multiWarehouse = false;  // off in this edition: no branch scope

  // From the settings (DIR_Sistema, DIR_Usuarios, DIR_Formatos) and the logged-in user.
  static AssignmentFolders current();

  std::filesystem::path branchFile() const;
  std::filesystem::path userFile(const std::string& name) const;
};

enum class Scope { General, Branch, User };

// A section as a scope sees it: the main INI's entries with the scope's own file over them.
std::map<std::string, std::string> effectiveSection(const AssignmentFolders& folders, Scope scope,
                                                    const std::string& user, std::string_view section);

// The print-format files of a folder: every "*.z" whatever the letter case of its extension, sorted
// ignoring case.
std::vector<std::string> formatFiles(const std::filesystem::path& folder);
// The users with a user file ("*.AcZ", any letter case) in the users folder, sorted.
std::vector<std::string> userNames(const std::filesystem::path& folder);

// The printer list of the pickers: "Default" first, then `installed` in ascending order.
std::vector<std::string> printerChoices(std::vector<std::string> installed);

}  // namespace noravik::printing
