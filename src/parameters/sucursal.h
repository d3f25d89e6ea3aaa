#pragma once

#include <QPushButton>
#include <filesystem>
#include <string>

#include "parameters/parametros.h"

namespace noravik::parameters {

// The head office's data folder for a price server as typed: blanks trimmed, a network name (not an
// absolute path of this system) prefixed with "\\", a closing "\", and "Morvane\Datos\" added when the
// path does not name it yet. Empty text for an empty server.
std::string carpetaServidorPrecios(std::string_view servidor);

// "Sucursal": the branch's settings, the folder browser for the price server and "Verificar
// Conexión", which opens that server's data folder in the system's file browser.
class TSysSucursal : public TSysPagina {
  Q_OBJECT
 public:
  TSysSucursal(const PaginaParametros& page, std::filesystem::path mainIni, std::filesystem::path satIni,
               QWidget* parent = nullptr);

  QPushButton* oBuscar;
  QPushButton* oVerificar;
  // Opens the folder (the desktop's file browser; tests replace it).
  std::function<bool(const std::filesystem::path&)> abrirCarpeta;

  bool VerificarConexion();
};

}  // namespace noravik::parameters
