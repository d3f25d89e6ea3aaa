#pragma once

#include <QLineEdit>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cfdi_services/cfdi_source.h"
#include "ui/buttons.h"
#include "ui/lists.h"
#include "ui/tform.h"

namespace noravik::cfdi_services {

// "Exportar XML": the folder where the stored files of the chosen documents go. "&Exportar" answers 1
// and is enabled once a folder is chosen; "&Cerrar" answers 2.
class TExportaXML : public ui::TForm {
  Q_OBJECT
 public:
  // `selectedRows`: how many rows the register's grid has selected.
  explicit TExportaXML(size_t selectedRows, QWidget* parent = nullptr);

  // Opens the folder picker ("Destino"); a cancelled picker empties the folder.
  void Destino();

  std::string cDirXMLExporta;
  // The folder picker, starting at `root` (DIR_XML); an empty path is a cancel. Tests replace it.
  std::function<std::filesystem::path(const std::filesystem::path& root)> elegirCarpeta;

  QPointer<QLineEdit> oFolder;
  QPointer<ui::TCheckBox> oSeleccion, oVistaActual, oRegistroActual;
  QPointer<ui::TButton> oExportar, oCerrar;
};

}  // namespace noravik::cfdi_services
