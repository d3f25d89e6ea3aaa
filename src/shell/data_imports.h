#pragma once

#include <QTableWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/table_import.h"
#include "platform/sheet/workbook.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/tform.h"

namespace noravik::ui {
class WindowRegistry;
}

namespace noravik::shell {

// "Importar Datos": fills a company table (customers; products where that table is installed) from
// an Excel workbook, each table field taking the sheet column the user chooses. Rows are checked
// first; the user sees those refused and decides whether the rest are appended.
class TDataImports : public ui::TForm {
  Q_OBJECT
 public:
  explicit TDataImports(QWidget* parent = nullptr);
  ~TDataImports() override;

  std::string cFilter = "Excel con Formato (*.xlsx)|*.xlsx|*.xls";
  std::string cImport = "XLS";

  ui::TComboBox* oComboboxMod1;  // "Datos de..."
  ui::TEditBtn* oEditMod1;       // the workbook
  QTableWidget* oArrayCampos;    // "Campo", "Columna Excel"
  ui::TButton* oBtnImportar;

  // The table chosen in the chooser (1 "Productos", 2 "Clientes"): opened and its fields listed.
  // False, with a message, when the company does not have it.
  bool ChooseTable(int index);
  // Reads the column names of a workbook (row 1 of its active sheet) as the choices of the grid.
  bool LoadWorkbook(const std::filesystem::path& file);
  // Chooses the sheet column (by its name; empty for none) of a field of the grid.
  bool MapField(const std::string& field, const std::string& column);
  // "Importar": checks the rows, shows those refused and appends the rest after the user agrees.
  // Answers the rows appended.
  size_t Importar();

  data::TableImport* import() { return import_.get(); }

 private:
  void chooseFile();
  std::vector<data::ImportMapping> mapping() const;

  std::unique_ptr<data::TableImport> import_;
  std::filesystem::path workbook_;
  std::vector<std::pair<std::string, int>> choices_;  // column name, column
};

// Registers "TDataImports" (right 131) with the window registry.
void registerDataImports(ui::WindowRegistry& registry);

}  // namespace noravik::shell
