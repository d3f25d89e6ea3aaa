#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_fwd.h"

namespace noravik::shell {

enum class FirstRun;

// A table the company opens at start: its file name, the member it is kept under ("oDBF" + member)
// and whether the start goes on silently without it.
struct CompanyTable {
  const char* table;
  const char* member;
  bool optional = false;
};

// The 29 tables of a company, in opening order.
const std::vector<CompanyTable>& CARGADBFS();

// What the start asks of whoever drives it (the windows, or a test).
struct StartupHooks {
  // A yes/no question; no answer means no.
  std::function<bool(const std::string& question, const std::string& title)> confirm;
  // A message that stops something; the start decides what follows.
  std::function<void(const std::string& text, const std::string& title)> stop;
  // The splash's status line and progress bar.
  std::function<void(const std::string& line)> status;
  std::function<void(int value, int maximum)> progress;
  // A table failed to open: repair it (the normaliser) and answer true to try it again, false to go on
  // without it.
  std::function<bool(const std::string& table, const std::string& label)> repairTable;
  // A busy mark whose process is dead: the name of the supervisor who authorises clearing it, or empty
  // text to leave it.
  std::function<std::string(const std::string& text)> authorizeClear;
  // A first run: a new company (Create), a company joined by the hook (Joined: the installation's
  // settings now name the company's folders), or nothing. Unset: `confirm` asks for a new company.
  std::function<FirstRun(const std::filesystem::path& installation)> firstRun;
  // The SAT catalogs and stylesheets fetched from the distribution server without asking (the catSAT
  // task an update leaves). Unset: the task waits for a start that has it.
  std::function<void()> downloadCatalogs;
};

// Why the company's tables cannot be used from `folder` (it is missing, cannot be reached, is no
// folder, or is read-only), in one message naming it; empty text when they can.
std::string dataFolderFault(const std::filesystem::path& folder);

// The start of the program up to the log-in, without windows: the installation folder and its
// settings, the first run, the company's tables and identity.
class StartupSequence {
 public:
  enum class Prepared {
    Ready,      // settings loaded, the data folder holds the company's tables
    Installed,  // a new company was installed; its first supervisor is still to be created
    Declined,   // the user did not want a new company
    Refused,    // the data folder cannot be used (the reason was shown)
  };

  StartupSequence(std::filesystem::path installation, StartupHooks hooks);

  // Settings and data folder, and the list of companies ("Quarnel.Ini", whose EMPRESA_MultiEmpresa
  // becomes the setting MultiEmpresa). A missing installation folder is a first run: after the user agrees,
  // the folder tree is made, the data folder marked as new and every table installed unattended. An
  // existing data folder without tables is never installed into unless it carries the new-folder
  // marker. A data folder that is missing, unreachable or read-only, a settings file that is no
  // settings file and folders missing outside the installation refuse the start with one message, and
  // nothing is made (see INITSYSTEM). `structure` is the text of the structure file used when the
  // drivers folder has none.
  Prepared prepare(const std::string& structure);

  // True, after the message naming who raised it and since when, while an update marks the system
  // folder busy or data maintenance the data folder: the company must not be opened. The message closes by
  // itself after 3 seconds. A mark whose process died is cleared, and the start goes on, once a supervisor
  // authorises it.
  bool processRunning();

  // The one-shot tasks an update leaves in [UpdateSys] of the main INI, before the tables are opened:
  // Normalize, Reindex, then catSAT (the hook downloadCatalogs), each flag written false once its task
  // ran. A failing task ends the block (the later ones wait for the next start). True when Normalize
  // or Reindex ran: the start then runs the post-update calls once.
  bool runUpdateTasks(const std::string& structure);

  // The company's tables opened shared, each registered as an open table. A table that cannot be
  // opened is offered for repair; one given up on stays out and is listed in unopened(). A data folder
  // that cannot be used, and tables this user may not write, are told in one message and offered no
  // repair (a repair cannot mend them).
  void openTables();
  // The repair offered for a table that failed to open: brought to its structure and its index rebuilt.
  // Empty text when done, else why not.
  std::string repairTable(const std::string& table, const std::string& structure);
  const std::vector<std::string>& unopened() const { return unopened_; }
  // Closes the tables this sequence opened (a company switch), whether or not the settings still list
  // them.
  void closeTables();
  std::shared_ptr<data::TDBFDataSet> table(const std::string& member) const;

  // The company's identity from the first row of Params into EMPRESA_* settings, read as stored: the
  // RFC and address, and the name, trade name, regime and contact data where Params holds them (an
  // empty one leaves this workstation's setting). Entries of [EMPRESA] in this workstation's main INI
  // that disagree with the company's are told through `stop`, and the company's are used.
  void readIdentity();

  const std::filesystem::path& installation() const { return installation_; }
  std::filesystem::path dataFolder() const;

 private:
  bool processRunningIn(const std::filesystem::path& folder);
  std::filesystem::path installation_;
  StartupHooks hooks_;
  std::shared_ptr<data::TDataSource> source_;
  std::map<std::string, std::shared_ptr<data::TDBFDataSet>> tables_;  // by upper-cased member
  std::vector<std::string> unopened_;
};

// The structure file of the drivers folder, written from `structure` when the folder has none.
std::filesystem::path structureFile(const std::string& structure);

// Checks of the company that the folders above the shell bring (registered from main.cpp); a check
// left unset is skipped. Each runs in its own guard: a failure is written to the debug output and the
// start goes on.
struct CompanyChecks {
  // The list of certification providers of the company's SAT folder (hPACs).
  std::function<void()> providers;
  // The company's certificate (CSD) and key.
  std::function<void()> certificate;
  // The certification provider's options (PAC_Opciones), only with electronic invoicing on.
  std::function<void()> providerOptions;
};

// The company's settings after its tables: the working date from the computer's clock when
// CONFIG_FechaSesionPC is on, EMPRESA_RazonSocial made when missing, the list of providers, "SAT.VQ"
// of the SAT folder and "blat.ini" of the system folder loaded (names in any letter case; a missing
// file loads nothing), the certificate check, the provider's options, lPrecioxCliente from
// CONFIG_PrecioxCliente (on when missing), and a CFDI version left at "CFDV3.3" moved to "CFDV4.0" in SAT.VQ.
void EmpresaConfig(const CompanyChecks& checks = {});

// Electronic invoicing is on (CFD_FacturaElectronica "Si", or a logical true).
bool electronicInvoicing();

// The per-user settings of `user` ("<name>.cfg" of the users folder) loaded over the settings. A file
// an older installation left in the system folder is moved into the users folder first. Failures are
// noted in the debug output only.
void UsuarioConfig(const std::string& user);

// True for a Params text an older installation stored enciphered: it holds control characters, which no
// typed text has. Such a value cannot be read and must be typed again.
bool storedEnciphered(std::string_view text);

// The RFC of the company has the shape of an RFC: three or four letters, six digits, three letters or
// digits, nothing before or after.
bool rfcWellFormed(const std::string& rfc);

// With electronic invoicing on, checks the company's RFC and name; the first fault is shown through
// `stop` ("Verifíque los datos de su Empresa:"). True when the company passes or the check does not
// apply.
bool VALIDAEMPRESA(const std::function<void(const std::string& text, const std::string& title)>& stop);

}  // namespace noravik::shell
