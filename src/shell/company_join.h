#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

// A workstation that joins a company another workstation made: its settings point at the company's
// shared folders, and it holds the company's key.
namespace noravik::shell {

// The folders every workstation of a company shares, by setting: all of the installation's folders but
// its temporary one (data, users, SAT files and certificates, print formats, drivers with the print
// commands and the structure file, stamped XML, PDF, images, imports, and the folders under them).
std::vector<std::string> sharedFolderMembers();

struct JoinRequest {
  // The company's folder: the installation folder of a workstation of the company (the one that holds
  // its "Noravik.Ini"), as this workstation reaches it; or that company's data folder.
  std::filesystem::path company;
  // The company's key as its supervisor exported it ("Exportar Llave"), its passphrase, and a
  // supervisor of the company who vouches for it.
  std::filesystem::path keyFile;
  std::string passphrase, supervisor, password;
};

// Joins `installation` (a new, empty installation folder) to the company of `request`: the company
// must be reachable with its tables; its key is installed as this account's key (`keyFile`) once a
// supervisor of the company proves it; then the installation's main INI is written with the company's
// settings and every shared folder pointing into the company's. Nothing is written while a check
// fails. Empty text when joined, else why not.
std::string joinCompany(const std::filesystem::path& installation, const JoinRequest& request,
                        const std::filesystem::path& keyFile);

// "Unirse a una Empresa": the company's folder, its key and the supervisor who vouches for it. Closes
// with 1 once joined; a refusal is shown and the window stays.
class TUnirseEmpresa : public QDialog {
  Q_OBJECT
 public:
  TUnirseEmpresa(std::filesystem::path installation, std::filesystem::path keyFile,
                 QWidget* parent = nullptr);

  QLineEdit* oCarpeta;
  QLineEdit* oLlave;
  QLineEdit* oFrase;
  QLineEdit* oSupervisor;
  QLineEdit* oClave;
  QPushButton* oBtnUnirse;
  QPushButton* oBtnCancelar;

  // "&Unirse": joins; true when joined (the window closes with 1).
  bool Unirse();

 private:
  std::filesystem::path installation_;
  std::filesystem::path keyFile_;
};

// What the first start of an installation does: a new company, joining one, or nothing.
enum class FirstRun { Create, Joined, Cancel };
// Asks it ("Sí, crear una empresa nueva", "Unirse a una empresa existente", "Cancelar"; Enter joins,
// only the first button creates) and, to join, runs "Unirse a una Empresa"; closed without joining,
// the question comes back. The key goes to `keyFile`.
FirstRun askFirstRun(const std::filesystem::path& installation, const std::filesystem::path& keyFile);

}  // namespace noravik::shell
