#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/dataset_fwd.h"
#include "shell/startup.h"
#include "shell/user_file.h"

namespace noravik::shell {

class UserSession;

// The company list of an installation: table "Empresas" in the installation folder.
inline constexpr const char* kCompaniesTable = "Empresas";

// The sub-folders of a new company, below its root.
const std::vector<std::string>& companyFolders();

// Why a typed folder name cannot hold a company: empty text when it can. A company's folder is 1 to 8
// letters, digits, "_" or "-" (so it stays one folder inside the installation).
std::string companyFolderError(std::string_view name);

// One row of the company list.
struct CompanyRow {
  std::string name;      // EMPRESA
  std::string folder;    // CARPETA
  std::string location;  // UBICACION: the company's folder, ending in "/"
};

// The company list opened on the installation folder; the table is created from the structure file
// when the folder has none, and an empty list gets the running company (EMPRESA_Nombre, the
// installation folder). Throws core::Error when it cannot be made or opened.
std::shared_ptr<data::TDBFDataSet> openCompanies(const std::filesystem::path& installation,
                                                 const std::string& structure);
std::vector<CompanyRow> readCompanies(data::TDBFDataSet& companies);

struct CreateCompanyOptions {
  // The structure file text, used when the new company's drivers folder has none.
  std::string structure;
  // The install's lines, for a log window.
  std::function<void(const std::string& line)> log;
  // Creates the first supervisor of the new company on a session over its users folder (the windows
  // ask for the name and password); empty text when done, else why not. Not set: the first log-in
  // into the company creates it.
  std::function<std::string(UserSession& session)> firstSupervisor;
  // The user files of the new company's folders (tests give their own installation key).
  std::function<UserFiles(const std::filesystem::path& users, const std::filesystem::path& temp)> userFiles;
};

struct CreateCompanyResult {
  bool ok = false;
  std::string message;  // why not, for the user
  std::filesystem::path root;
};

// A new company in `cDir` / `cDirEmpresa`: the folder tree, the main INI, "BLAT.ini" and "SAT.VQ" (each
// written only when absent), then, when its data folder has no tables, the tables installed and
// indexed unattended and the first supervisor. Everything is done on the new company's paths: the
// running settings, data source and tables stay on the current company. A name that cannot be a
// company's folder creates nothing.
CreateCompanyResult CREAEMPRESA(const std::filesystem::path& cDir, const std::string& cDirEmpresa,
                                const CreateCompanyOptions& options);

// Files a new company gets from folders above this one (the print formats the program ships): called
// with the company's root once its folders are made, answering what could not be written. The program
// sets it at start; without it a company gets no such files.
using CompanyFilesHook = std::function<std::vector<std::string>(const std::filesystem::path& root)>;
void setCompanyFilesHook(CompanyFilesHook hook);

// Settings that belong to the program, not to a company: kept when the settings start over for
// another company.
const std::vector<std::string>& programSettings();

// What switching companies needs from the running program.
struct CompanyContext {
  std::filesystem::path installation;  // holds the company list; default parent of new companies
  std::string structure;               // the structure file text
  UserSession* session = nullptr;      // the logged-in user, moved to the chosen company
  StartupHooks hooks;                  // questions and stops while the chosen company's tables open
  CompanyChecks checks;                // what the folders above the shell check when a company opens
  std::function<UserFiles()> userFiles = UserFiles::fromSettings;
  // Closes every window that works on the company's tables; false (a window stayed open) stops the
  // switch before anything changed.
  std::function<bool()> releaseWindows;
  // Asks for a log-in when the chosen company's users folder does not know the user; true when a user
  // logged in.
  std::function<bool(UserSession& session)> logIn;
  // After a switch, whether it succeeded or went back: the main window shows the company.
  std::function<void()> switched;
};

// The running company and the switch to another one.
class Companies {
 public:
  explicit Companies(CompanyContext context);
  ~Companies();

  CompanyContext& context() { return context_; }
  // The folder of the running company.
  const std::filesystem::path& current() const { return current_; }
  void setCurrent(std::filesystem::path folder) { current_ = std::move(folder); }

  // Runs the chosen company: the windows, the old tables and data sources and the user's presence
  // are released; the settings start over (program settings kept), INITSYSTEM and the company's
  // INIs load; its tables open and its identity is read; the user continues there, or logs in again
  // when its users folder does not know him. Empty text when done; else why not, and the previous
  // company runs again.
  std::string SelectEmpresa(const std::filesystem::path& folder);

  // The start-up sequence that opened the running company's tables (null before the first switch).
  StartupSequence* sequence() const { return sequence_.get(); }

 private:
  std::string load(const std::filesystem::path& folder, const std::string& user);

  CompanyContext context_;
  std::filesystem::path current_;
  std::unique_ptr<StartupSequence> sequence_;
};

}  // namespace noravik::shell
