#pragma once

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "data/dataset_append_xls.h"
#include "data/dataset_dbf.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/tform.h"

namespace noravik::catalogs {

// "Importación de Clientes": appends or updates customers from a workbook whose first row names the
// fields ("*" marks the key column, "<" the columns that overwrite customers that exist). The product
// options of the dialog stay hidden for customers.
class TImpoProdExcel : public ui::TForm {
  Q_OBJECT
 public:
  // `dataSet`: the clone to import into, in the customer window's order.
  explicit TImpoProdExcel(std::shared_ptr<data::TDBFDataSet> dataSet, QWidget* parent = nullptr);

  std::shared_ptr<data::TDBFDataSet> oDBFArticulos;
  std::string cFilter = "Excel con Formato (*.xlsx)|*.xlsx|*.xls";
  std::string cImpoArchivo;

  ui::TEdit* oArchivo = nullptr;
  QPushButton* oBtnArchivo = nullptr;
  QCheckBox* oModificar = nullptr;
  QCheckBox* oMayusculas = nullptr;
  ui::TComboBox* oStatus = nullptr;
  QCheckBox* oOpcionesDefault = nullptr;
  std::vector<QCheckBox*> aProductOptions;
  QProgressBar* oProgress = nullptr;
  QPushButton* oBtnProceder = nullptr;
  QPushButton* oBtnCancelar = nullptr;

  // What the last import did (for the caller and the tests).
  data::AppendXlsResult oResult;

  void ChooseFile();
  // "Proceder": runs the import; false when the workbook could not be read (the user was told). The
  // import ends with the summary of every row's fate.
  bool Proceder();
  // The summary: one line per row of the workbook (added, updated, unchanged or refused, and why) and
  // per column left out.
  void Resumen();
};

}  // namespace noravik::catalogs
