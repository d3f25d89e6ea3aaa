#pragma once

#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyses/analysis_access.h"
#include "analyses/cut_range.h"
#include "analyses/cut_rows.h"
#include "data/datasource_dbf.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/lists.h"
#include "ui/panels.h"
#include "ui/tform.h"
#include "ui/treport.h"

class QFormLayout;

namespace noravik::analyses {

// "Inicial:" and "Final:" with its end date, which its check enables: the days of a cut or a journal,
// both the working day at first.
struct RangeRows {
  ui::TDatePicker* fecha = nullptr;
  ui::TCheckBox* final = nullptr;
  ui::TDatePicker* fechaFin = nullptr;
  CutRange rango() const;
};
RangeRows addRangeRows(QFormLayout& form, QWidget* parent, const core::Date& day);

// What the windows of the cuts and analyses share: "Inicial:", "Final:" with its end date, "Día Ant.",
// "Día Sig." and "Calcular Movimientos"; a branch combo (hidden: this edition has one branch); a
// column for the window's own choices; the options list "Imprimir", "Exportar a Excel", "Cerrar";
// and the grid of the result, printed or sent to a workbook through the array report on the cuts
// printer (the first of LPT_CORTES), job "Corte Diario" unless the window names another.
class TVentanaCorte : public ui::TForm {
  Q_OBJECT
 public:
  // A column of the result: its title and, for amounts, their picture.
  struct Column {
    QString header;
    std::string picture;
  };

  TVentanaCorte(const QString& title, std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);

  // Checks the window's right when it opens (accesoVentana); false means the window must not show.
  bool Acceso(int right, const Autoriza& autoriza) const;

  // The days chosen, and setting them (the end date and "Final:" with a range).
  CutRange Rango() const;
  void SetRango(const CutRange& range);
  // The branch chosen; empty: all of them.
  std::string Almacen() const;

  // The result's columns, then its rows: each value a text, an amount (shown with its column's
  // picture) or nil (blank).
  void SetColumns(std::vector<Column> columns);
  void SetRows(std::vector<ui::ReportRow> rows);
  const std::vector<ui::ReportRow>& Rows() const { return rows_; }
  // A cut's rows with its label and `cells` amount columns.
  void SetCutRows(const CutRows& rows, size_t cells);

  // "Calcular Movimientos": the window's own work; a failure is shown and leaves the grid empty.
  virtual void Calcular() = 0;
  void DiaAnterior();
  void DiaSiguiente();
  // The options list: 0 "Imprimir", 1 "Exportar a Excel", 2 "Cerrar".
  void Opcion(int index);
  void Imprimir();
  void ExportarExcel();
  // The report the grid prints: title bold Arial 8, data Arial `nDataPoints`, landscape when needed.
  ui::TReport Reporte() const;

  std::shared_ptr<data::TDataSource> oSource;
  QPointer<ui::TDatePicker> oFecha, oFechaFin;
  QPointer<ui::TCheckBox> oFinal;
  QPointer<ui::TButton> oDiaAnt, oDiaSig, oCalcular;
  QPointer<ui::TComboBox> oAlmacen;
  QPointer<ui::TListBox> oOpciones;
  QPointer<ui::TArrayBrowse> oBrowse;
  // Where a window puts its own choices.
  QVBoxLayout* oChoices = nullptr;

  std::string cJob = "Corte Diario";
  int nDataPoints = 8;
  // The report instead of the cuts printer and its preview (tests).
  std::function<void(ui::TReport&, ui::ReportData&)> OnPrint;
  // Opens the workbook written (the desktop's spreadsheet program unless replaced).
  std::function<bool(const std::filesystem::path&)> OnOpenFile;
  // The workbook written last.
  std::filesystem::path cExcelFile;

 protected:
  // Runs the window's work, showing a failure.
  void runShown(const std::function<void()>& work);

 private:
  std::vector<Column> columns_;
  std::vector<ui::ReportRow> rows_;
};

}  // namespace noravik::analyses
