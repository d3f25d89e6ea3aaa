#pragma once

#include <QLabel>
#include <memory>
#include <string>

#include "data/dataset_fwd.h"
#include "shell/companies.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/tform.h"

namespace noravik::shell {

// "Empresa": the companies of the installation; a double-click runs the chosen one, "&Nuevo" and
// "Crear" make a new one.
class TEmpresas : public ui::TForm {
  Q_OBJECT
 public:
  explicit TEmpresas(Companies& companies, QWidget* parent = nullptr);
  ~TEmpresas() override;

  bool lEditar = false;
  bool lNuevo = false;
  std::shared_ptr<data::TDBFDataSet> oDBFEmpresas;

  QLabel* oBanner;
  ui::TGlassBtn* oBtnNuevo;
  ui::TArrayBrowse* oBrowse;
  QLabel* oLblEmpresa;
  ui::TEdit* oEmpresa;
  QLabel* oLblCarpeta;
  ui::TEdit* oCarpeta;
  ui::TGlassBtn* oBtnCrear;
  ui::TGlassBtn* oBtnCancelar;

  // Opens the list (the running company first when it is empty) and shows it.
  bool FormInitialize();
  void NuevoClick();
  // Creates the company typed; false (after saying why) when nothing was created.
  bool CrearClick();
  void CancelarClick();
  // Runs the company of the current row; closes with 1 when it runs.
  bool SelectEmpresa();

 private:
  void showEntry(bool on);
  void fillGrid();

  Companies& companies_;
};

}  // namespace noravik::shell
