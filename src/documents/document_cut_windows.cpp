/*
 * Puts the document cuts on screen and paper. `abreCorteDiario` makes the work table and opens the
 * receivables cut dialog with a `DocumentCutRegister` as its owner. The owner's fixed-cut method
 * turns `FixedCut` rows into `ReportRow` records indexed by the `Field` enum. It builds a columnar
 * `TReport` with group headers, folio counts and exchange-rate footers, then prints or previews it
 * on the LPT_CORTES printer. Its print-format method hands `formatCut` results to
 * `printFormatCut`. Errors are shown in stop boxes titled with the job's name.
 */
#include "documents/document_cut_windows.h"

#include <QProgressBar>
#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cfdi_xml/build_support.h"
#include "documents/document_rows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "printing/printer_assignment.h"
#include "receivables/receivables_windows.h"
#include "receivables/report_printer.h"
#include "ui/report_font.h"
#include "ui/tprinter.h"

namespace noravik::documents {

using core::Decimal;
using core::Value;
using receivables::CutOptions;
using receivables::ReportSetup;

namespace {

constexpr const char* kNothingToPrint = "No hay información para mostrar.";

// A `core::Error` shows its description; any other exception shows its `what()` text.
void stop(const std::exception& e, const std::string& title) {
  const auto* err = dynamic_cast<const core::Error*>(&e);
  foundation::ZMSGSTOP(err ? err->description() : std::string(e.what()), title);
}

std::string lptCortes() {
  return foundation::appdataGet<std::string>("LPT_CORTES", "");
}

// The cuts printer's name: the setting's first item.
std::string cutsPrinter() {
  // Without a ';', the whole setting is the printer's name.
  const std::string s = lptCortes();
  return s.substr(0, s.find(';'));
}

// The records' fields.
enum Field : size_t {
  kFolio,
  kNombre,
  kSubtotal,
  kIva,
  kIeps,
  kTotal,
  kNotaCredito,
  kNeto,
  kSt,
  kGrupo,   // the group's key: pass, status, condition and series
  kTitulo,  // that group's header
  kFecha,   // the document's date, yyyymmdd
  kCancelada,
  kFieldCount
};

// For example, series "A", status "C", condition "R" and an other-day row give "Serie: A
// CANCELADAS CREDITO DE OTROS DIAS:". Status "E" names no condition.
std::string groupCaption(const FixedCutRow& r) {
  std::string status = r.status == "E"          ? " ENTREGA OTROS DIAS"
                       : cutCancelled(r.status) ? " CANCELADAS"
                                                : " ACTIVAS";
  if (r.status != "E") status += r.condicion == "C" ? " CONTADO" : " CREDITO";
  // The second pass: those cancelled in the range that are of another day.
  if (r.atrasada && cutCancelled(r.status)) status += " DE OTROS DIAS";
  return "Serie: " + r.serie + status + ":";
}

ui::TRptColumn column(std::string title, size_t field, int size, std::string picture = {},
                      bool total = false) {
  ui::TRptColumn c = ui::TRptColumn::field(std::move(title), field, std::move(picture), total, total ? 2 : 0);
  c.nSize = size;
  c.nDataFont = 1;
  c.nTitleFont = 2;
  if (total) {
    // A cancelled document prints its amounts but is no sale: it adds nothing to the totals. The
    // engine totals each value right after reading it, so the read tells which record it was.
    auto cancelled = std::make_shared<bool>(false);
    c.aData = {[field, cancelled](const ui::ReportRow& r) {
      *cancelled = r[kCancelada].isLogical() && r[kCancelada].asLogical();
      return r[field];
    }};
    c.OnAddToTotal = [cancelled](const Value& v) { return *cancelled ? Value() : v; };
  }
  return c;
}

std::string text(const Value& v) {
  return v.isText() ? v.asText() : std::string();
}

}  // namespace

// The paper size comes from the cuts printer. If the report does not run, nothing is shown or
// printed.
void printCutsReport(ui::TReport& report, ui::ReportData& rows, const std::string& job, bool preview) {
  ui::TPrinter printer;
  printer.PrinterName(cutsPrinter());
  printer.title = job;
  report.nPaperWidth = printer.paperWidth();
  report.nPaperHeight = printer.paperHeight();
  if (!report.Run(rows, printer.pages)) return;
  if (preview) {
    printer.Preview(true);
    return;
  }
  std::string error;
  if (!printer.printPages(0, 0, &error))
    foundation::ZMSGSTOP(error.empty() ? "No se pudo imprimir el reporte." : error, job);
}

// ---- the fixed cut's report ----

std::vector<ui::ReportRow> fixedCutRecords(const FixedCut& cut) {
  std::vector<ui::ReportRow> rows;
  for (const FixedCutRow& r : cut.rows) {
    ui::ReportRow row(kFieldCount);
    row[kFolio] = Value(r.folio);
    // Cut to 25 characters, the width of the "Cliente" column.
    row[kNombre] = Value(r.nombre.substr(0, 25));
    row[kSubtotal] = Value(r.subtotal);
    row[kIva] = Value(r.iva);
    row[kIeps] = Value(r.ieps);
    row[kTotal] = Value(r.total);
    row[kNotaCredito] = Value(r.notaCredito);
    row[kNeto] = Value(r.total - r.notaCredito);
    row[kSt] =
        Value(cutCancelled(r.status) ? foundation::ZDTOSTR(r.fcancelada, "dd.MM.yy") : std::string("Act"));
    // The pass digit keeps the passes apart. For example, "1CCA" (cancelled on its own day) and
    // "2CCA" (cancelled on another day) form two groups.
    row[kGrupo] = Value(std::string(r.atrasada ? "2" : "1") + r.groupKey());
    row[kTitulo] = Value(groupCaption(r));
    row[kFecha] = Value(r.fecha.dtos());
    row[kCancelada] = Value(cutCancelled(r.status));
    rows.push_back(std::move(row));
  }
  return rows;
}

ReportSetup cutReportSetup(const CutOptions& cut) {
  receivables::ReportCaller caller;
  caller.titulo = cut.titulo;
  caller.fechas = std::make_pair(cut.fecha, cut.fechaFin);
  caller.ciclo = cut.ciclo;
  caller.soloTotales = cut.soloTotales;
  caller.preview = cut.preview;
  // The report setup comes from the receivables cut report with the cuts printer's setting.
  return receivables::REPORTEXCORTES(caller, lptCortes());
}

ui::TReport fixedCutReport(const FixedCut& data, const CutOptions& cut, const ReportSetup& setup) {
  ui::TReport report = receivables::setUpReport(setup, fixedCutJob(cut));
  report.aFonts = {ui::reportFont("Courier New", 8), ui::reportFont("Arial", 9),
                   ui::reportFont("Arial", 9, true)};
  report.aColumns = {column("Folio", kFolio, 8, "!99999999"), column("Cliente", kNombre, 25),
                     column("Subtotal", kSubtotal, 13, "99,999,999.99", true),
                     column("I.V.A.", kIva, 10, "999,999.99", true)};
  // The IEPS column appears only when the CONFIG_IEPS setting is on.
  if (cfdi_xml::settingOn("CONFIG_IEPS", false))
    report.aColumns.push_back(column("I.E.P.S.", kIeps, 10, "999,999.99", true));
  report.aColumns.push_back(column("Total", kTotal, 13, "99,999,999.99", true));
  report.aColumns.push_back(column("Nota.Crédito", kNotaCredito, 13, "99,999,999.99", true));
  report.aColumns.push_back(column("Total Neto", kNeto, 13, "99,999,999.99", true));
  report.aColumns.push_back(column("St", kSt, 8));

  // The closing lines: the range's first and last folio and the count of the listed ones.
  ui::TRptGroup all;
  // A constant key puts every row in one group, so its footer prints once, at the end.
  all.bGroup = [](const ui::ReportRow&) { return Value(std::string("*")); };
  const std::string closing = "Folio Inicio: " + data.folioInicio + "    Folio Final: " + data.folioFinal +
                              "    Total de Folios: " + std::to_string(data.rows.size());
  // Dollar documents are added in pesos: every page says so, and each one's rate (six a line, so that
  // the lines fit the paper).
  std::vector<std::string> rates;
  for (const FixedCutRow& r : data.rows)
    if (r.dolares) {
      const std::string rate = foundation::ZNUM2SRT(r.tipoCambio, "999,999.9999");
      // The rate's leading blanks are dropped, giving items such as "A123 a 17.1234".
      rates.push_back(r.serie + r.folio + " a " + rate.substr(rate.find_first_not_of(' ')));
    }
  if (!rates.empty()) report.aFooter.push_back(kCutConversion);
  // Fourteen rates, for example, make footer lines of 6, 6 and 2.
  for (size_t i = 0; i < rates.size(); i += 6) {
    std::string line = "Tipos de cambio:";
    for (size_t k = i; k < std::min(rates.size(), i + 6); ++k) line += (k == i ? " " : ", ") + rates[k];
    report.aFooter.push_back(line);
  }
  all.bFooter = [closing](const Value&) { return closing; };
  all.lTotal = false;
  all.nFontFooter = 2;
  report.aGroups.push_back(std::move(all));
  // A summary report has only the closing group.
  if (!setup.summary) {
    // By status, condition and series (each pass apart), or by date when the days are separated;
    // each group counts its folios.
    const size_t key = cut.separarFechas ? kFecha : kGrupo;
    std::map<std::string, std::string> captions;
    std::map<std::string, size_t> counts;
    const auto records = fixedCutRecords(data);
    // Counts and captions are built ahead by key, using the records' match with `data.rows`.
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string k = text(records[i][key]);
      ++counts[k];
      captions[k] = cut.separarFechas ? data.rows[i].fecha.toString() : text(records[i][kTitulo]);
    }
    ui::TRptGroup g;
    g.bGroup = [key](const ui::ReportRow& r) { return r[key]; };
    g.bHeader = [captions](const Value& k) {
      const auto at = captions.find(text(k));
      return at == captions.end() ? std::string() : at->second;
    };
    std::set<std::string> cancelledGroups;
    // Cancelled groups are flagged only when the days are not separated, since a day's group mixes
    // statuses.
    for (size_t i = 0; i < records.size() && !cut.separarFechas; ++i)
      if (cutCancelled(data.rows[i].status)) cancelledGroups.insert(text(records[i][key]));
    g.bFooter = [counts, cancelledGroups](const Value& k) {
      const auto at = counts.find(text(k));
      return "Total de Folios: " + std::to_string(at == counts.end() ? 0 : at->second) +
             (cancelledGroups.contains(text(k)) ? "  (no suman)" : "");
    };
    g.nFontHeader = 3;
    g.nFontFooter = 2;
    report.aGroups.push_back(std::move(g));
  }
  // `pautado` rules the rows in the receivables' ruling colour.
  if (cut.pautado) {  // rows ruled in light grey
    report.nGridStyle = 2;
    report.nClrGrid = receivables::kPautadoColor;
  }
  return report;
}

bool writeFixedCutPdf(const FixedCut& data, const CutOptions& cut, const std::filesystem::path& file) {
  // An empty cut writes no file and returns false.
  if (data.rows.empty()) return false;
  ui::TReport report = fixedCutReport(data, cut, cutReportSetup(cut));
  ui::ReportRows records(fixedCutRecords(data));
  return report.ToPdf(records, file);
}

// ---- the register's side of the dialog ----

DocumentCutRegister::DocumentCutRegister(QWidget* parent, std::shared_ptr<data::TDataSource> source,
                                         std::unique_ptr<CutWorkTable> work, CutKind kind)
    : parent_(parent), source_(std::move(source)), work_(std::move(work)), kind_(std::move(kind)) {}

void DocumentCutRegister::DiarioVentaFijo(const CutOptions& cut) {
  const std::string job = fixedCutJob(cut);
  FixedCut data;
  try {
    // The progress bar is driven as a percentage, and a zero total shows it full.
    QProgressBar* bar = foundation::WAITON("Cortes.", "Preparando Datos.\r\nEspere...", 100);
    data = fixedCut(source_, work_->table(), cut, kind_, [bar](size_t done, size_t total) {
      if (bar) bar->setValue(total ? static_cast<int>(done * 100 / total) : 100);
      foundation::WAITSAY();
    });
    // The wait box is closed on both paths before any message box appears.
    foundation::WAITOFF();
  } catch (const std::exception& e) {
    foundation::WAITOFF();
    stop(e, job);
    return;
  }
  // An empty cut only informs the user; nothing is printed.
  if (data.rows.empty()) {
    foundation::ZMSGINFO(kNothingToPrint, job);
    return;
  }
  const ReportSetup setup = cutReportSetup(cut);
  ui::TReport report = fixedCutReport(data, cut, setup);
  ui::ReportRows records(fixedCutRecords(data));
  printCutsReport(report, records, job, setup.preview);
}

void DocumentCutRegister::DiarioVentaFormato(const CutOptions& cut) {
  const std::string job = formatCutJob(cut, kind_);
  try {
    const FormatCut data = formatCut(source_, cut, kind_);
    if (data.rows.empty()) {
      foundation::ZMSGINFO(kNothingToPrint, job);
      return;
    }
    std::string printer = printing::parseLpt(lptCortes()).printer;
    // "Default" becomes an empty name, which selects the default printer.
    if (printer == "Default") printer.clear();
    const auto printed = printFormatCut(
        data, cut, cut.preview ? printing::DocumentOutput::Preview : printing::DocumentOutput::Printer,
        printer, {}, printing::settingsFormatFolders(), kind_);
    // A failed print is shown; exceptions from the cut or the printing land in the catch.
    if (!printed.ok) foundation::ZMSGSTOP(printed.error, job);
  } catch (const std::exception& e) {
    stop(e, job);
  }
}

bool abreCorteDiario(QWidget* parent, const std::shared_ptr<data::TDataSource>& source, const CutKind& kind,
                     const std::string& caption, const std::string& title, const std::string& format,
                     bool sinNotaVenta) {
  // Without a data source nothing opens.
  if (!source) return false;
  std::unique_ptr<CutWorkTable> work;
  try {
    // The work table takes the structure of the kind's documents table. If it cannot be made, the
    // dialog does not open.
    work = std::make_unique<CutWorkTable>(*openTable(source, kind.table.c_str()), cutTempFolder());
  } catch (const std::exception& e) {
    stop(e, caption);
    return false;
  }
  DocumentCutRegister owner(parent, source, std::move(work), kind);
  receivables::TCortes dialog(owner, parent);
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.cTipoDoc = "f";
  dialog.cFormatName = format;
  dialog.oTitulo->setText(QString::fromStdString(title));
  dialog.oFileFormat->setText(QString::fromStdString(dialog.cFormatName));
  if (sinNotaVenta) dialog.oCBxSinNotaVenta->show();
  // The cut starts on the working day.
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  dialog.oFecha->SetDate(working);
  dialog.oFechaFin->SetDate(working);
  dialog.Activate();
  // The owner and its work table are destroyed when this function returns, which removes the
  // table's files.
  return true;
}

}  // namespace noravik::documents
