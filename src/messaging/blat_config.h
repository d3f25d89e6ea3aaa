#pragma once

#include <QPointer>
#include <filesystem>
#include <string>
#include <vector>

#include "messaging/mail_settings.h"
#include "ui/docs_maintenance.h"
#include "ui/tform.h"

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace noravik::ui {
class TButton;
class TCheckBox;
class TComboBoxMod;
class TEdit;
}  // namespace noravik::ui

namespace noravik::messaging {

// One section of "Blat.ini": the account, the templates and the options of a document kind.
class zMailGeneral : public ui::ZFolderPage {
  Q_OBJECT
 public:
  explicit zMailGeneral(std::string section, QWidget* parent = nullptr);

  std::string cMailTo = "Gral";
  std::string cMailDefault = "CFD";

  void CreateForm(bool) override;
  // Fills the page from the file: the page's own section, or cMailDefault's when it has none.
  void GetOptionsMail(const std::filesystem::path& blatIni, const crypto::SecretStore& secrets);
  MailPageValues values() const;

  QPointer<ui::TComboBoxMod> oServidor;
  QPointer<ui::TEdit> oPuerto, oUsuario, oCorreo, oClave, oAsunto;
  QPointer<QPlainTextEdit> oMensaje;
  QPointer<ui::TCheckBox> oSSL, oAutenticado, oEnvioDirecto, oCorreoGlobal, oLogo, oDialogo, oSelecCorreo;
  // Under the server of a document kind's page: the server its mail goes out through.
  QPointer<QLabel> oServidorEnUso;
};

// "Configuración de Correo": one page per section of "Blat.ini" ("General", "Cotizaciones", "Nota de
// Venta", and the "CFD" pages); "&Grabar" writes every section in one replace, loads the file into
// the settings again and asks for a restart; "&Cancelar" writes nothing.
class zBlatConfig : public ui::TForm {
  Q_OBJECT
 public:
  explicit zBlatConfig(QWidget* parent = nullptr, std::filesystem::path blatIni = {});

  std::filesystem::path cFile;
  crypto::SecretStore oSecrets{crypto::SecretStore::defaultKeyFile()};
  std::vector<QPointer<zMailGeneral>> aPages;

  // Fills the pages from the file.
  void Load();
  // Writes every page; true when the file was written.
  bool Grabar();
  // Each document kind's page says which server its mail goes out through, as the pages now read.
  void MuestraServidores();

  QPointer<QTabWidget> oFolder, oFolderCfd;
  QPointer<ui::TButton> oGrabar, oCancelar;
};

}  // namespace noravik::messaging
