#pragma once

#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <filesystem>
#include <vector>

#include "cfdi_services/cadena_original.h"
#include "cfdi_services/visor_cfdi.h"

namespace noravik::cfdi_services {

// The "Factura Electrónica" page of a CFDI's more-data window: the tab "Datos:" with the voucher's
// tree and the seal's verdict, then a tab per file of the document ("XML" as read-only text, "PDF" as
// page images), each with its path. Nothing is handed to a web engine.
class zCFDVisor : public QWidget {
  Q_OBJECT
 public:
  // `cadenas`: the run's compiled stylesheets for the seal check; none: compiled here for this view.
  explicit zCFDVisor(std::vector<std::filesystem::path> aFiles, QWidget* parent = nullptr,
                     CadenaOriginal* cadenas = nullptr);

  std::vector<std::filesystem::path> aFiles;
  QPointer<QTabWidget> oFolder;
  QPointer<QTreeWidget> oTree;
  QPointer<QLabel> oSello;  // "Sello: Válido" / "Sello: Inválido"; empty when it could not be checked

 private:
  void agregarArchivo(const std::filesystem::path& file);
  void mostrarComprobante(const std::filesystem::path& file);
  CadenaOriginal* cadenas_;
};

// The tree of a voucher into a tree view, fully expanded, its root selected.
void llenarArbol(QTreeWidget& tree, const NodoVisor& raiz);

}  // namespace noravik::cfdi_services
