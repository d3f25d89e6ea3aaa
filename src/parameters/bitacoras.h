#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/date.h"
#include "ui/tform.h"

namespace noravik::parameters {

// One action log of a user: the file's name without extension, its date and size.
struct SesionBitacora {
  std::string nombre;
  core::Date fecha;
  uintmax_t tamano = 0;
  std::filesystem::path archivo;
};

// The users whose logs `viewer` may read: every user file's name for a supervisor, else only the
// viewer's own.
std::vector<std::string> usuariosConBitacora(const std::filesystem::path& usersFolder,
                                             const std::string& viewer, bool supervisor);

// The logs of `user`: files of the "Bitacoras" folder named the user's name, "(" and anything, ending
// in ".txt" (letter case ignored), so ANA's list never holds ANAMARIA's. In name order.
std::vector<SesionBitacora> sesionesDe(const std::filesystem::path& usersFolder, const std::string& user);

// The lines of a log, as text of the program (older logs in Windows-1252 are read as such).
std::vector<std::string> lineasBitacora(const std::filesystem::path& file);

// "Bitacoras": users, then a user's logs, then a log's lines, in one grid.
class TBitacoras : public ui::TForm {
  Q_OBJECT
 public:
  explicit TBitacoras(QWidget* parent = nullptr, std::filesystem::path usersFolder = {});

  int nNivel = 1;
  int nSelect = 0;
  std::string cUsuario;
  int nUpDown = 1;

  QPushButton* oBtnRegresar;
  QPushButton* oBtnCerrar;
  QTableWidget* oBrw;

  // The double click: moves one level by nUpDown and fills the grid.
  void DblClick();
  void Regresar();

 private:
  void fill();
  std::filesystem::path folder_;
  std::string sesion_;
};

}  // namespace noravik::parameters
