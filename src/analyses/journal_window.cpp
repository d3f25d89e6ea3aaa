/*
 * Builds the "Diario de CxC" form and turns its choices into one report. Reporte reads the range
 * and check boxes, asks journalRows or dueBucketRows for the data, and copies each result into the
 * cells of a ReportRow. It sorts the rows so each chosen group is contiguous, then sets the
 * columns, groups, fonts and grid. Imprimir calls Reporte and hands the result to OnPrint when one
 * is set; otherwise it lays the pages out on a TPrinter and previews or prints them. The cell
 * positions written in Reporte must match JournalField and the group lambdas that read index 3.
 */
#include "analyses/journal_window.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>

#include "analyses/analysis_window.h"
#include "analyses/receivable_analyses.h"
#include "analyses/sales_analysis_windows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "receivables/report_printer.h"
#include "ui/report_font.h"
#include "ui/tprinter.h"

namespace noravik::analyses {

using core::Value;

namespace {

// `size` is written to nSize after field() has built the column; only a totalled column passes a
// nonzero last argument.
ui::TRptColumn column(std::string title, size_t field, int size, std::string picture = {},
                      bool total = false) {
  ui::TRptColumn c = ui::TRptColumn::field(std::move(title), field, std::move(picture), total, total ? 2 : 0);
  c.nSize = size;
  return c;
}

// A cell that is not text reads as an empty string, so the sort and the group keys never fail on a
// number or an empty cell.
std::string text(const ui::ReportRow& r, size_t i) {
  return r[i].isText() ? r[i].asText() : std::string();
}

// "dd/mm/yyyy" of a group's day key ("yyyymmdd").
std::string dayText(const Value& key) {
  // A key that is not text, or that fromDtos cannot read, yields an empty caption instead of a
  // date.
  const auto d = key.isText() ? core::Date::fromDtos(key.asText()) : std::nullopt;
  return d ? d->toString() : std::string();
}

// The journal's record: the printed cells, then the group keys and captions.
enum JournalField : size_t {
  kMovto,
  kConcepto,
  kFolio,
  kCliente,
  kAplica,
  kMonto,
  // kDia, kClave and kClienteDias get no column; they only feed the sort and the group keys, and
  // they must stay in the order Reporte pushes its cells.
  kDia,
  kClave,
  kClienteDias
};

}  // namespace

TCxCDiario::TCxCDiario(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : ui::TForm(parent), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("Diario de CxC"));
  // The range rows start at the working date.
  const core::Date day = fechaDeTrabajo();
  oTitulo = new ui::TEdit(this);
  oTitulo->setText(QStringLiteral("Diario de Cobranzas"));
  oPreview = new ui::TCheckBox(QStringLiteral("Vista Preliminar"), this);
  oPreview->setChecked(true);
  oPautado = new ui::TCheckBox(QStringLiteral("Simular Pautado"), this);
  oSoloTotales = new ui::TCheckBox(QStringLiteral("Sólo Totales"), this);
  oSeparar = new ui::TCheckBox(QStringLiteral("Separar por Días"), this);
  oSubtotal = new ui::TCheckBox(QStringLiteral("Subtotal por Cliente"), this);
  // Preview and the per-customer subtotal start checked.
  oSubtotal->setChecked(true);
  oVencimientos = new ui::TCheckBox(QStringLiteral("Por Vencimientos"), this);
  oVencimientos->setToolTip(
      QStringLiteral("Imprime el reporte por bloques de vencimientos a 30, 60 y 90\r\no mas días."));
  oImprimir = new ui::TButton(QStringLiteral("&Imprimir"), this);
  oCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);

  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Título del Corte"), oTitulo);
  form->addRow(oPreview);
  form->addRow(oPautado);
  form->addRow(oSoloTotales);
  form->addRow(new QLabel(QStringLiteral("Fecha:"), this));
  const RangeRows range = addRangeRows(*form, this, day);
  oFecha = range.fecha;
  oFinal = range.final;
  oFechaFin = range.fechaFin;
  form->addRow(oSeparar);
  form->addRow(oSubtotal);
  form->addRow(oVencimientos);
  form->addRow(oImprimir, oCerrar);

  // Choosing due-date buckets unchecks the per-customer subtotal. Unchecking the buckets does not
  // check the subtotal again.
  connect(oVencimientos, &QCheckBox::toggled, this, [this](bool on) {
    if (on) oSubtotal->setChecked(false);
  });
  connect(oImprimir, &QPushButton::clicked, this, [this] { Imprimir(); });
  connect(oCerrar, &QPushButton::clicked, this, [this] { Close(); });
}

CutRange TCxCDiario::Rango() const {
  // The three range widgets are wrapped in a RangeRows only to reuse its rango() reading.
  return RangeRows{oFecha, oFinal, oFechaFin}.rango();
}

bool TCxCDiario::Reporte(ui::TReport& report, std::vector<ui::ReportRow>& rows,
                         receivables::ReportSetup& setup) {
  // The tables are opened on demand and live only for this call.
  AnalysisTables t(source_);
  const CutRange range = Rango();
  receivables::ReportCaller caller;
  caller.titulo = oTitulo->text().toStdString();
  caller.fechas = {range.inicial, range.last()};
  caller.ciclo = range.isRange();
  caller.soloTotales = oSoloTotales->isChecked();
  caller.preview = oPreview->isChecked();
  // The printer setup comes from the saved LPT_CORTES setting, which is empty when none is stored,
  // together with the title, dates and flags of the form.
  setup = receivables::REPORTEXCORTES(caller, foundation::appdataGet<std::string>("LPT_CORTES", ""));
  rows.clear();

  if (oVencimientos->isChecked()) {
    std::vector<DueBucketRow> buckets;
    {
      // The busy window lives only inside this block, so it closes once the balances are computed
      // and before any row or message.
      BusyWindow busy("Cobranzas", "Calculando Saldos de Clientes.\r\nEspere...");
      buckets = dueBucketRows(t, fechaDeTrabajo());
    }
    for (const DueBucketRow& b : buckets)
      rows.push_back({Value(b.almacenTexto), Value(b.monto), Value(b.saldo), Value(b.dias)});
    // When there are no open late balances, the user is told and nothing is printed.
    if (rows.empty()) {
      foundation::ZMSGINFO("No hay información para mostrar.", "Cobranzas");
      return false;
    }
    setup.summary = true;
    report = receivables::setUpReport(setup, "Cobranzas");
    report.aColumns = {column("Almacen", 0, 20), column("Monto", 1, 14, "999,999,999.99", true),
                       column("Saldo", 2, 13, "99,999,999.99", true)};
    ui::TRptGroup bucket;
    // Rows are grouped by the bucket text, and each group is captioned by overdueCaption.
    bucket.bGroup = [](const ui::ReportRow& r) { return r[3]; };
    bucket.bHeader = [](const Value& k) { return receivables::overdueCaption(k.isText() ? k.asText() : ""); };
    bucket.bFooter = [](const Value&) { return std::string("Total "); };
    report.aGroups = {std::move(bucket)};
  } else {
    // journalRows returns its rows already in movement folio order, so the stable sort below keeps
    // that order inside each day and customer.
    for (const JournalRow& j : journalRows(t, range))
      rows.push_back({Value(j.folioMovto), Value(j.conceptoTexto), Value(j.almacen + j.folio),
                      Value(j.clienteTexto), Value(foundation::ZDTOSTR(j.aplica, "dd-mmm-yyyy")),
                      Value(j.monto), Value(j.aplica.dtos()), Value(j.cliente),
                      Value(j.clienteTexto + "    " + std::to_string(j.diasCredito) + " Días")});
    // Groups need their rows together: by day, then by customer, movement folio order inside.
    std::stable_sort(rows.begin(), rows.end(), [&](const ui::ReportRow& a, const ui::ReportRow& b) {
      // With both boxes checked, rows compare by day text first and then by customer key. With
      // only "Subtotal" they compare by customer key. With neither, the comparator is always false
      // and the folio order stays.
      if (oSeparar->isChecked() && text(a, kDia) != text(b, kDia)) return text(a, kDia) < text(b, kDia);
      if (oSubtotal->isChecked()) return text(a, kClave) < text(b, kClave);
      return false;
    });
    report = receivables::setUpReport(setup, "Cobranza Diaria");
    report.aColumns = {column("#Movto", kMovto, 8),      column("Concepto", kConcepto, 25),
                       column("Folio", kFolio, 14),      column("Cliente", kCliente, 40),
                       column("F. Aplica", kAplica, 11), column("Monto", kMonto, 14, "999,999,999.99", true)};
    // The day group is added first, matching the sort's first key.
    if (oSeparar->isChecked()) {
      ui::TRptGroup g;
      g.bGroup = [](const ui::ReportRow& r) { return r[kDia]; };
      g.bHeader = [](const Value& k) { return dayText(k); };
      g.bFooter = [](const Value& k) { return "Total Fecha::" + dayText(k); };
      report.aGroups.push_back(std::move(g));
    }
    if (oSubtotal->isChecked()) {
      ui::TRptGroup g;
      const bool porDia = oSeparar->isChecked();
      // Eight characters of day (blank when the days are not separated) before the header.
      g.bGroup = [porDia](const ui::ReportRow& r) {
        // dtos text is eight characters, so every key starts with exactly eight characters. When
        // days are separated, the day in that prefix puts one customer's rows on different days
        // into different groups.
        return Value((porDia ? text(r, kDia) : std::string(8, ' ')) + text(r, kClienteDias));
      };
      // substr(8) drops that eight-character prefix, leaving the customer caption with its credit
      // days.
      g.bHeader = [](const Value& k) { return k.isText() ? k.asText().substr(8) : std::string(); };
      g.bFooter = [](const Value&) { return std::string("Total x Cliente"); };
      report.aGroups.push_back(std::move(g));
    }
  }
  report.aFonts = {ui::reportFont("Courier New", 8), ui::reportFont("Arial", 10),
                   ui::reportFont("Arial", 12, true)};
  for (ui::TRptColumn& c : report.aColumns) {
    c.nDataFont = 1;
    c.nTitleFont = 2;
  }
  if (oPautado->isChecked()) {
    report.nGridStyle = 2;
    report.nClrGrid = receivables::kPautadoColor;
  }
  return true;
}

void TCxCDiario::Imprimir() {
  try {
    ui::TReport report;
    std::vector<ui::ReportRow> rows;
    receivables::ReportSetup setup;
    // Reporte has already told the user when there is nothing to print.
    if (!Reporte(report, rows, setup)) return;
    ui::ReportRows records(std::move(rows));
    // When OnPrint is set, the report and records go to it and no printer is touched.
    if (OnPrint) {
      OnPrint(report, records, setup);
      return;
    }
    ui::TPrinter printer;
    printer.PrinterName(setup.printer);
    printer.title = report.cName;
    // The paper size comes from the selected printer before Run lays out the pages.
    report.nPaperWidth = printer.paperWidth();
    report.nPaperHeight = printer.paperHeight();
    if (!report.Run(records, printer.pages)) return;
    if (setup.preview) {
      printer.Preview(true, this);
      return;
    }
    std::string error;
    // A print failure that gives no message is shown with a generic text.
    if (!printer.printPages(0, 0, &error))
      foundation::ZMSGSTOP(error.empty() ? "No se pudo imprimir el reporte." : error, report.cName);
  } catch (const std::exception& e) {
    // Any exception from the tables or the printer is shown to the user instead of escaping the
    // form.
    foundation::ZMSGSTOP(e.what(), "Diario de CxC");
  }
}

}  // namespace noravik::analyses
