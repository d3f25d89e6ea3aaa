#pragma once

#include <QDialog>
#include <QLineEdit>
#include <filesystem>

#include "shell/company_key.h"

namespace noravik::shell {

// Asks the passphrase for a key (twice when it wraps one) and, when importing, the supervisor who
// vouches for it.
class LlaveDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Export, Import };
  LlaveDialog(Mode mode, QWidget* parent = nullptr);

  QLineEdit* oArchivo;
  QLineEdit* oFrase;
  QLineEdit* oConfirma = nullptr;
  QLineEdit* oSupervisor = nullptr;
  QLineEdit* oClave = nullptr;

 private:
  Mode mode_;
};

// "Exportar Llave": the logged-in supervisor writes the company's key wrapped under a passphrase.
void exportarLlave(const UserSession& session, QWidget* parent = nullptr);
// "Importar Llave": installs a wrapped key as this workstation's key file. True when installed.
bool importarLlave(const UserFiles& files, const std::filesystem::path& keyFile, QWidget* parent = nullptr);
// At start-up: a company made under a key this workstation lacks is said so, and the import offered
// until it succeeds or the user declines. True when the workstation holds the company's key.
bool ofrecerLlaveDeEmpresa(const UserFiles& files);

}  // namespace noravik::shell
