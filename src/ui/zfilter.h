#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/expr/filter_builder.h"

class QTableWidget;

namespace noravik::ui {

// A condition the advanced filter offers: the text the user picks, its code, and whether it is
// meant for text fields only (then `family` names it in the refusal).
struct zFilterCondition {
  const char* text;
  const char* code;
  bool textOnly;
  const char* family;
};
const std::vector<zFilterCondition>& zFilterConditions();

// One row of the advanced filter: field, condition (its text or its code), value and junction with
// the next row ("Y" and, "O" or).
struct zFilterRow {
  std::string field;
  std::string condition = "Igual a";
  std::string value;
  std::string junction = "Y";
};

// What the rows make: the condition as a tree whose typed values are literal nodes (null when no row
// was accepted), its readable form, and one message per row left out.
struct zFilterResult {
  expr::NodePtr filter;
  std::string textFilter;
  std::vector<std::string> messages;
};

// Builds the filter of the rows over the fields of a data set. Rows are joined as written: "Y" binds
// closer than "O", so "a O b Y c" keeps the rows of a and those of both b and c.
zFilterResult zFilterBuild(const std::vector<zFilterRow>& rows, const std::vector<data::FieldInfo>& fields);

// The saved conditions table "QueryConditions.Dbf" of a folder: created when missing; its rows for
// fields among `heads` come back in their order.
std::vector<zFilterRow> zFilterSavedRows(const std::filesystem::path& folder,
                                         const std::vector<std::string>& heads);

// The dialog "Creación Avanzada de Filtro de Datos": rows of field, condition, value and junction.
// "&Listo" builds the filter; rows that cannot be used are named in a message and left out.
class zFilter : public QDialog {
  Q_OBJECT
 public:
  // The fields of the data set are the heads; the saved conditions of `savedFolder` (the system
  // folder when empty) are the first rows.
  explicit zFilter(const std::vector<data::FieldInfo>& fields, QWidget* parent = nullptr,
                   const std::filesystem::path& savedFolder = {});

  std::vector<std::string> aHead;
  std::vector<char> aType;
  // After "&Listo": the condition built (null when no row was accepted), its source text as the
  // expression language writes it, and its readable form.
  expr::NodePtr oFilter;
  std::string cFilter;
  std::string cTextFilter;

  QTableWidget* grid() const { return grid_; }
  std::vector<zFilterRow> Rows() const;
  // "&Insertar": a new row with the first field, "Igual a" and "Y". Answers its position (0-based).
  int InsertRow(const zFilterRow& row = {});
  // "&Eliminar": the current row goes.
  void DeleteRow();
  // "&Modificar": the current row's value takes the focus.
  void EditRow();
  // "&Listo": builds the filter, tells what was left out, and closes with result 1.
  void DoneClick();

 private:
  std::vector<data::FieldInfo> fields_;
  QTableWidget* grid_ = nullptr;
};

// Asks the user for an advanced filter over a data set. Nothing when the user cancelled; otherwise
// the filter to set (null: no condition was accepted, the filter is to be cleared).
std::optional<expr::NodePtr> zFilterAsk(data::TDBFDataSet& dataSet, QWidget* parent);

}  // namespace noravik::ui
