/*
 * Builds the window the cuts and analyses share. A side column holds the date range, the day
 * buttons, the branch combo, a slot for the window's own choices, a calculate button and an
 * options list, and the result grid sits beside it. The subclass supplies Calcular, and the day
 * buttons move the start date and then call it. SetRows formats each row against the stored
 * columns, so SetColumns must come first. Printing and export build one report from the stored
 * rows: it goes to OnPrint, to a preview on the cuts printer, or to a workbook in a private
 * temporary folder, and runShown shows any std::exception thrown.
 */
#include "analyses/analysis_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "platform/core/temporary_file.h"
#include "platform/process/process.h"
#include "ui/report_font.h"
#include "ui/tprinter.h"

namespace noravik::analyses {

using core::Value;

namespace {

// Keeps the text before the first ';' of LPT_CORTES; with no ';' find gives npos and the whole
// setting is kept, and a missing setting gives an empty name.
std::string cutsPrinter() {
  const std::string s = foundation::appdataGet<std::string>("LPT_CORTES", "");
  return s.substr(0, s.find(';'));
}

}  // namespace

// The end date starts disabled and follows the "Final:" check through toggled, so a plain day is
// the default.
RangeRows addRangeRows(QFormLayout& form, QWidget* parent, const core::Date& day) {
  RangeRows r;
  r.fecha = new ui::TDatePicker(parent);
  r.fecha->SetDate(day);
  r.final = new ui::TCheckBox(QStringLiteral("Final:"), parent);
  r.fechaFin = new ui::TDatePicker(parent);
  r.fechaFin->SetDate(day);
  r.fechaFin->setEnabled(false);
  QObject::connect(r.final, &QCheckBox::toggled, r.fechaFin, &QWidget::setEnabled);
  form.addRow(QStringLiteral("Inicial:"), r.fecha);
  form.addRow(r.final, r.fechaFin);
  return r;
}

// With "Final:" unchecked, final stays nullopt and the range is one day.
CutRange RangeRows::rango() const {
  CutRange r{fecha->Date(), std::nullopt};
  if (final->isChecked()) r.final = fechaFin->Date();
  return r;
}

TVentanaCorte::TVentanaCorte(const QString& title, std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : ui::TForm(parent), oSource(std::move(source)) {
  setWindowTitle(title);
  resize(900, 600);
  // Falls back to today when the setting is missing or holds an empty date.
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  const core::Date day = working.isEmpty() ? core::Date::today() : working;

  auto* dates = new QFormLayout;
  const RangeRows range = addRangeRows(*dates, this, day);
  oFecha = range.fecha;
  oFinal = range.final;
  oFechaFin = range.fechaFin;
  oDiaAnt = new ui::TButton(QStringLiteral("Día Ant."), this);
  oDiaSig = new ui::TButton(QStringLiteral("Día Sig."), this);
  oCalcular = new ui::TButton(QStringLiteral("Calcular Movimientos"), this);
  oAlmacen = new ui::TComboBox(this);
  // The only item carries an empty text id, which Almacen returns as "all branches".
  oAlmacen->AddItem(QStringLiteral("Todas las Sucursales"), Value(std::string()));
  oAlmacen->setVisible(false);

  auto* days = new QHBoxLayout;
  days->addWidget(oDiaAnt);
  days->addWidget(oDiaSig);
  oChoices = new QVBoxLayout;
  oOpciones = new ui::TListBox(this);
  for (const char* o : {"Imprimir", "Exportar a Excel", "Cerrar"}) oOpciones->addItem(QString::fromUtf8(o));
  oOpciones->setMaximumHeight(80);

  auto* side = new QVBoxLayout;
  side->addLayout(dates);
  side->addLayout(days);
  side->addWidget(oAlmacen);
  side->addLayout(oChoices);
  side->addWidget(oCalcular);
  side->addStretch();
  side->addWidget(oOpciones);

  oBrowse = new ui::TArrayBrowse(this);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(side);
  layout->addWidget(oBrowse, 1);

  // The default opens the workbook with the desktop's handler; tests can replace it.
  OnOpenFile = [](const std::filesystem::path& file) { return process::openWithDesktop(file.string()); };
  connect(oDiaAnt, &QPushButton::clicked, this, [this] { DiaAnterior(); });
  connect(oDiaSig, &QPushButton::clicked, this, [this] { DiaSiguiente(); });
  connect(oCalcular, &QPushButton::clicked, this, [this] { Calcular(); });
  connect(oOpciones, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { Opcion(oOpciones->row(item)); });
}

bool TVentanaCorte::Acceso(int right, const Autoriza& autoriza) const {
  return accesoVentana(right, autoriza);
}

CutRange TVentanaCorte::Rango() const {
  return RangeRows{oFecha, oFinal, oFechaFin}.rango();
}

void TVentanaCorte::SetRango(const CutRange& range) {
  oFecha->SetDate(range.inicial);
  oFinal->setChecked(range.isRange());
  // Without a final date the end field keeps its old value, but the unchecked box leaves it
  // disabled.
  if (range.final) oFechaFin->SetDate(*range.final);
}

std::string TVentanaCorte::Almacen() const {
  const Value id = oAlmacen->ItemId();
  // A non-text id also gives an empty string, meaning all branches.
  return id.isText() ? id.asText() : std::string();
}

void TVentanaCorte::SetColumns(std::vector<Column> columns) {
  columns_ = std::move(columns);
  for (size_t i = 0; i < columns_.size(); ++i) {
    // Column i shows position i+1 of each grid row, as text, with sorting turned off.
    ui::TArrayBrwColumn c = ui::readOnlyColumn("", static_cast<int>(i) + 1, 'C');
    c.cHeader = columns_[i].header;
    c.lSort = false;
    oBrowse->AddColumn(std::move(c));
  }
}

// A cell missing from a row becomes a nil Value, and cells beyond the column count are not shown
// but stay in rows_ for printing; for example, with 3 columns a 2-value row gets a nil third cell.
void TVentanaCorte::SetRows(std::vector<ui::ReportRow> rows) {
  rows_ = std::move(rows);
  auto shown = std::make_shared<core::Array>();
  for (const ui::ReportRow& r : rows_) {
    core::Array cells;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Value v = i < r.size() ? r[i] : Value();
      cells.push_back(Value(v.isNumber() ? ui::TReport::formatValue(v, columns_[i].picture, false)
                                         : ui::TReport::formatValue(v, {}, false)));
    }
    shown->push_back(Value(std::make_shared<core::Array>(std::move(cells))));
  }
  oBrowse->SetArray(Value(shown));
  oBrowse->Refresh();
}

// Each row is its label followed by at most `cells` values, and an empty optional becomes nil;
// with cells = 2 and 3 values, the row holds the label plus 2 values.
void TVentanaCorte::SetCutRows(const CutRows& rows, size_t cells) {
  std::vector<ui::ReportRow> out;
  for (const CutRow& r : rows) {
    ui::ReportRow row{Value(r.label)};
    for (size_t i = 0; i < cells && i < r.cells.size(); ++i)
      row.push_back(r.cells[i] ? Value(*r.cells[i]) : Value());
    out.push_back(std::move(row));
  }
  SetRows(std::move(out));
}

void TVentanaCorte::DiaAnterior() {
  CutRange r = Rango();
  // Only the start date is written back; the end date field is left as it was before Calcular
  // runs.
  r.previousDay();
  oFecha->SetDate(r.inicial);
  Calcular();
}

void TVentanaCorte::DiaSiguiente() {
  CutRange r = Rango();
  r.nextDay();
  oFecha->SetDate(r.inicial);
  Calcular();
}

// An index outside 0 to 2 does nothing.
void TVentanaCorte::Opcion(int index) {
  if (index == 0) Imprimir();
  if (index == 1) ExportarExcel();
  if (index == 2) Close();
}

void TVentanaCorte::runShown(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception are caught; the message is shown under the
    // window's title.
    foundation::ZMSGSTOP(e.what(), windowTitle().toStdString());
  }
}

// Font 1 (bold) is used for the headers and font 2 for the data. Columns with a picture get 2
// decimals and the others 0, and field i reads position i of each ReportRow.
ui::TReport TVentanaCorte::Reporte() const {
  ui::TReport r;
  r.cName = cJob;
  const CutRange range = Rango();
  std::string title = windowTitle().toStdString() + ": " + range.inicial.toString();
  if (range.isRange()) title += " al " + range.last().toString();
  r.aTitle = {title};
  r.aFonts = {ui::reportFont("Arial", 8, true), ui::reportFont("Arial", nDataPoints)};
  r.lAutoLand = true;
  r.lPageTotal = false;
  for (size_t i = 0; i < columns_.size(); ++i) {
    ui::TRptColumn c = ui::TRptColumn::field(columns_[i].header.toStdString(), i, columns_[i].picture, false,
                                             columns_[i].picture.empty() ? 0 : 2);
    c.nTitleFont = 1;
    c.nDataFont = 2;
    r.aColumns.push_back(std::move(c));
  }
  return r;
}

void TVentanaCorte::Imprimir() {
  runShown([&] {
    ui::TReport report = Reporte();
    ui::ReportRows rows(rows_);
    // When set, OnPrint receives the report and rows, and no printer is opened.
    if (OnPrint) {
      OnPrint(report, rows);
      return;
    }
    ui::TPrinter printer;
    printer.PrinterName(cutsPrinter());
    printer.title = cJob;
    // The paper size is taken from the printer before Run; the preview appears only when Run
    // succeeds.
    report.nPaperWidth = printer.paperWidth();
    report.nPaperHeight = printer.paperHeight();
    if (report.Run(rows, printer.pages)) printer.Preview(true, this);
  });
}

void TVentanaCorte::ExportarExcel() {
  runShown([&] {
    ui::TReport report = Reporte();
    ui::ReportRows rows(rows_);
    const std::filesystem::path folder = core::privateTemporaryFolder();
    const std::filesystem::path file = folder / foundation::ZFILEUNIQUE(folder, "xlsx", "Corte");
    // When ToExcel fails the work returns without a message and cExcelFile is left unchanged.
    if (!report.ToExcel(rows, file)) return;
    cExcelFile = file;
    // With no OnOpenFile set, the workbook is written but not opened, and no message is shown.
    if (OnOpenFile && !OnOpenFile(file))
      foundation::ZMSGSTOP("No se pudo abrir el libro " + file.string() + ".", windowTitle().toStdString());
  });
}

}  // namespace noravik::analyses
