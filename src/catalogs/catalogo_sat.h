#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "platform/core/value.h"

class QLabel;
class QTableView;

namespace noravik::ui {
class TButton;
class TComboBox;
class TEdit;
}  // namespace noravik::ui

namespace noravik::catalogs {

class CatalogPageModel;

// The SAT catalog pick window: searches one catalog file of the catalog folder by any of the columns
// it shows and hands the chosen row to the caller's OnGetData, which stores what it needs in
// xDataResult. "&Seleccionar" or a double click closes it with 1, "Cancelar" with 2.
class TQCatalogoSAT : public QDialog {
  Q_OBJECT
 public:
  explicit TQCatalogoSAT(QWidget* owner = nullptr);
  ~TQCatalogoSAT() override;

  std::string cFields = "*";  // the columns to show and search, separated by ","
  std::string cTableName;     // the catalog file with its extension ("catUniMedida.txt")
  core::Value xDataResult;
  // Called with the window and the chosen row: a record whose members are the row's columns.
  std::function<void(TQCatalogoSAT&, const core::Value& row)> OnGetData;

  void SetBanner(const QString& text);

  // Shows the window modally; a catalog missing from the folder is refused with a message and 2.
  int exec() override;

  // "Buscar" with the column chosen in "Buscar Por:" and the text of "Valor:".
  void Search();
  // The chosen row (the grid's current one), handed to OnGetData; closes with 1.
  void Select();

  CatalogPageModel& model() const { return *model_; }
  QTableView& grid() const { return *grid_; }
  ui::TComboBox& columnList() const { return *column_; }
  ui::TEdit& valueBox() const { return *value_; }

 private:
  void prepare();
  bool prepared_ = false;
  std::vector<std::string> fields_;
  QLabel* banner_ = nullptr;
  ui::TComboBox* column_ = nullptr;
  ui::TEdit* value_ = nullptr;
  ui::TButton* search_ = nullptr;
  QTableView* grid_ = nullptr;
  CatalogPageModel* model_ = nullptr;
};

}  // namespace noravik::catalogs
