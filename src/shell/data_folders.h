#pragma once

#include <QPushButton>
#include <filesystem>
#include <string>
#include <string_view>

#include "ui/edits.h"
#include "ui/tform.h"

namespace noravik::shell {

// A folder under `base`, written with the separator `base` uses ("\" when it has only that one, "/"
// otherwise): ("/srv/datos/", "Noravik") gives "/srv/datos/Noravik", ("\\SERVIDOR", "Datos") gives
// "\\SERVIDOR\Datos".
std::string subFolder(std::string_view base, std::string_view name);

// The data-folder dialog of a workstation: the server, system, data, formats, drivers, users and
// images folders of [DIR] in the main INI. A new server proposes the system folder under it, a new
// system folder the other five under it. "&Aceptar" (result 1) writes the seven entries at once, each
// ending in a separator.
class TDirDatos : public ui::TForm {
  Q_OBJECT
 public:
  explicit TDirDatos(std::filesystem::path mainIni, QWidget* parent = nullptr);

  ui::TEdit* oServer;
  ui::TEdit* oSistema;
  ui::TEdit* oDatos;
  ui::TEdit* oFormatos;
  ui::TEdit* oDrivers;
  ui::TEdit* oUsuarios;
  ui::TEdit* oImagenes;
  QPushButton* oBtnAceptar;
  QPushButton* oBtnCancelar;

  // Writes the folders to [DIR]; false, after a message, when the file could not be written (it is
  // then left as it was).
  bool Save();

 private:
  void browse(ui::TEdit* edit, const QString& title);
  std::filesystem::path ini_;
  bool loading_ = false;
};

}  // namespace noravik::shell
