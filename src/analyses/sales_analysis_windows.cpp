/*
 * Qt windows for the receivable and sales analyses, each built on TVentanaCorte. A constructor
 * adds its widgets to oChoices and fills its lists from tables opened inside runShown. Each
 * Calcular opens fresh AnalysisTables, calls one analysis function, sets the grid's columns again
 * and passes the rows to SetRows. Two windows insert a "Graficar" option. TClieVencidos charts its
 * kept result, while TFactVencidas charts the grid's last row. fechaDeTrabajo supplies the working
 * date from app data, and BusyWindow brackets a wait box.
 */
#include "analyses/sales_analysis_windows.h"

#include <QLabel>
#include <QListWidget>

#include "data/catsat_readers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"

namespace noravik::analyses {

using core::Decimal;
using core::Value;

namespace {

const char* const kMoney = "999,999,999.99";
const char* const kBigMoney = "999,999,999,999.99";

// Only wraps the decimal; the money picture comes from the column it lands in.
Value money(const Decimal& d) {
  return Value(d);
}

// The options list with "Graficar" before "Cerrar".
void addChartOption(TVentanaCorte& w, const std::function<void()>& graficar) {
  // Inserting at 2 pushes the former row 2 down to 3, so the handler below maps 3 back to 2 and
  // Opcion keeps its own numbering.
  w.oOpciones->insertItem(2, QStringLiteral("Graficar"));
  // Drops the handlers whose receiver is the window, so activating a row runs only the handler
  // connected next.
  QObject::disconnect(w.oOpciones, &QListWidget::itemActivated, &w, nullptr);
  // Capturing the window by reference holds because the window is also the connection's context
  // and outlives it.
  QObject::connect(w.oOpciones, &QListWidget::itemActivated, &w, [&w, graficar](QListWidgetItem* item) {
    const int row = w.oOpciones->row(item);
    if (row == 2)
      graficar();
    else
      w.Opcion(row == 3 ? 2 : row);
  });
}

// The chart is a top-level window owned by `owner` and deleted when closed, with one data series
// labelled by `legend`.
ui::TFormCharts* barChart(QWidget* owner, const QString& caption, const QString& title, const QString& legend,
                          std::vector<QString> labels, std::vector<Decimal> values) {
  auto* chart = new ui::TFormCharts(owner);
  chart->setWindowFlag(Qt::Window);
  chart->setAttribute(Qt::WA_DeleteOnClose);
  chart->setWindowTitle(caption);
  chart->cTitle = title;
  chart->nTypeChart = 1;
  ui::TChartDef& def = chart->AddChart();
  def.cLegend = legend;
  def.aLabels = std::move(labels);
  def.aDatas = {std::move(values)};
  chart->FormInitialize();
  chart->resize(640, 420);
  chart->show();
  return chart;
}

DocumentKinds kindsOf(const ui::TCheckBox* notas, const ui::TCheckBox* facturas) {
  return {notas->isChecked(), facturas->isChecked()};
}

QRadioButton* radio(TVentanaCorte& w, const char* text, bool checked) {
  auto* r = new QRadioButton(QString::fromUtf8(text), &w);
  r->setChecked(checked);
  w.oChoices->addWidget(r);
  return r;
}

ui::TCheckBox* check(TVentanaCorte& w, const char* text, bool checked) {
  auto* c = new ui::TCheckBox(QString::fromUtf8(text), &w);
  c->setChecked(checked);
  w.oChoices->addWidget(c);
  return c;
}

// The windows that work on the working date alone show no dates.
void hideDates(TVentanaCorte& w) {
  // Hides both date editors, the final-date control and the day-back and day-forward buttons.
  for (QWidget* c :
       {static_cast<QWidget*>(w.oFecha), static_cast<QWidget*>(w.oFechaFin), static_cast<QWidget*>(w.oFinal),
        static_cast<QWidget*>(w.oDiaAnt), static_cast<QWidget*>(w.oDiaSig)})
    c->setVisible(false);
  // Labels tied to the start-date editor are hidden as well, so no caption is left without its
  // editor.
  for (QLabel* label : w.findChildren<QLabel*>())
    if (label->buddy() == w.oFecha) label->setVisible(false);
}

// Cell order matches kDocumentColumns, which both document modes use.
std::vector<ui::ReportRow> documentRows(const std::vector<DocumentRow>& docs) {
  std::vector<ui::ReportRow> rows;
  for (const DocumentRow& d : docs)
    rows.push_back({Value(d.cliente), Value(d.nombre), Value(d.almacen), Value(d.folio), money(d.monto),
                    money(d.saldo), Value(d.vence)});
  return rows;
}
const std::vector<TVentanaCorte::Column> kDocumentColumns = {
    {QStringLiteral("Clave"), {}}, {QStringLiteral("Nombre"), {}},      {QStringLiteral("Almacén"), {}},
    {QStringLiteral("Folio"), {}}, {QStringLiteral("Monto $"), kMoney}, {QStringLiteral("Saldo $"), kMoney},
    {QStringLiteral("Vence"), {}}};

// The grid's columns are set again for each result.
void columnsAgain(TVentanaCorte& w, std::vector<TVentanaCorte::Column> columns) {
  w.oBrowse->Columns().clear();
  w.SetColumns(std::move(columns));
}

}  // namespace

core::Date fechaDeTrabajo() {
  const core::Date d = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  // A missing or empty stored date falls back to today.
  return d.isEmpty() ? core::Date::today() : d;
}

// The wait box stays up for the object's lifetime, and the destructor closes it even when the work
// throws.
BusyWindow::BusyWindow(const std::string& title, const std::string& text) {
  foundation::WAITON(title, text);
}

BusyWindow::~BusyWindow() {
  foundation::WAITOFF();
}

// ---- TQCuenxCobxMovs ----

TQCuenxCobxMovs::TQCuenxCobxMovs(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : TVentanaCorte(QStringLiteral("Consulta de Movimientos de Cuentas por Cobrar"), std::move(source),
                    parent) {
  setObjectName(QStringLiteral("Movs CxC"));
  oCalcular->setText(QStringLiteral("&Buscar"));
  oNumero = new ui::TEdit(this);
  oChoices->addWidget(new QLabel(QStringLiteral("Núm. Movimiento:"), this));
  oChoices->addWidget(oNumero);
  oVencidos = check(*this, "Documentos. Vencidos", false);
  oVentas = check(*this, "Incluír Ventas (01, 52, 11)", false);
  // The hidden "Incluír Ventas" box is still read in Calcular, so a search includes sales only if
  // this box is ticked.
  oVentas->setVisible(false);
  oChoices->addWidget(new QLabel(QStringLiteral("Conceptos:"), this));
  oConceptos = new ui::TTreeView(this);
  oConceptos->setHeaderHidden(true);
  oChoices->addWidget(oConceptos, 1);
  // keys_ is filled in the same order as the tree items, and Calcular maps tree item i to
  // keys_[i].
  runShown([&] {
    AnalysisTables t(oSource);
    for (const auto& [clave, caption] : conceptItems(t)) {
      auto* item = new QTreeWidgetItem(oConceptos, {QString::fromStdString(caption)});
      item->setCheckState(0, Qt::Checked);
      keys_.push_back(clave);
    }
  });
  connect(oNumero, &QLineEdit::textChanged, this, [this] { numeroChanged(); });
  connect(oVencidos, &QCheckBox::toggled, this, [this](bool on) {
    // Ticking "Vencidos" unticks every concept, while unticking it leaves the tree as it is.
    if (on) oConceptos->ItemChecked(false);
  });
  SetColumns(movementColumns(false));
  cJob = "Consulta CxC";
  // "Imprimir" and "Exportar a Excel" leave out the branch, the concept and the customer of a search
  // by movement number: they print a grid of those columns, then the window shows all of them again.
  QObject::disconnect(oOpciones, &QListWidget::itemActivated, this, nullptr);
  connect(oOpciones, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const int row = oOpciones->row(item);
    // Rows past 1 and date searches go straight to Opcion with no change of layout.
    if (row > 1 || !porNumero_) return Opcion(row);
    const std::vector<ui::ReportRow> all = Rows();
    std::vector<ui::ReportRow> printed;
    // Keeps columns 0, 2, 3, 4, 5 and 8 (#Movto, Serie, Folio, both dates and Monto), which
    // matches movementColumns(true).
    for (const ui::ReportRow& r : all) printed.push_back({r[0], r[2], r[3], r[4], r[5], r[8]});
    // The print grid is set before Opcion runs, then the full columns and the saved rows are put
    // back.
    columnsAgain(*this, movementColumns(true));
    SetRows(std::move(printed));
    Opcion(row);
    columnsAgain(*this, movementColumns(false));
    SetRows(all);
  });
}

std::vector<TVentanaCorte::Column> TQCuenxCobxMovs::movementColumns(bool porNumero) {
  std::vector<Column> columns;
  for (const char* h :
       {"#Movto", "Almacén", "Serie", "Folio", "F. Aplica", "F. Vence", "Concepto", "Cliente"}) {
    const std::string header = h;
    // A number search drops three of the eight text columns, leaving five before "Monto $".
    if (porNumero && (header == "Almacén" || header == "Concepto" || header == "Cliente")) continue;
    columns.push_back({QString::fromUtf8(h), {}});
  }
  columns.push_back({QStringLiteral("Monto $"), "9,999,999.99"});
  return columns;
}

void TQCuenxCobxMovs::numeroChanged() {
  const bool none = oNumero->text().trimmed().isEmpty();
  // Any non-blank number greys out the concepts and "Vencidos", since a search by number uses
  // neither.
  oConceptos->setEnabled(none);
  oVencidos->setEnabled(none);
}

void TQCuenxCobxMovs::Calcular() {
  runShown([&] {
    AnalysisTables t(oSource);
    MovementQuery q;
    q.numero = oNumero->text().toStdString();
    q.range = Rango();
    // "Vencidos" applies only to date searches, so a typed number overrides it.
    q.vencidos = oVencidos->isChecked() && q.numero.empty();
    q.incluirVentas = oVentas->isChecked();
    q.workingDate = fechaDeTrabajo();
    const auto items = oConceptos->allItems();
    // Both bounds guard against the tree and keys_ differing in length.
    for (size_t i = 0; i < items.size() && i < keys_.size(); ++i)
      if (items[i]->checkState(0) == Qt::Checked) q.conceptos.insert(keys_[i]);
    std::vector<ui::ReportRow> rows;
    for (const MovementRow& m : movementRows(t, q))
      rows.push_back({Value(m.folioMovto), Value(m.almacen), Value(m.serie), Value(m.folio), Value(m.aplica),
                      Value(m.vence), Value(m.concepto), Value(m.cliente), money(m.monto)});
    // Set once the search has run, this flag decides whether printing uses the narrower layout.
    porNumero_ = !QString::fromStdString(q.numero).trimmed().isEmpty();
    SetRows(std::move(rows));
  });
}

// ---- TClieCalcCompras ----

TClieCalcCompras::TClieCalcCompras(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : TVentanaCorte(QStringLiteral("Compras por Cliente"), std::move(source), parent) {
  setObjectName(QStringLiteral("Compras/Cliente"));
  oFacturas = check(*this, "Facturas", true);
  // Shown ticked but disabled: the analysis reads invoices only.
  oFacturas->setEnabled(false);
  oChoices->addWidget(new QLabel(QStringLiteral("Almacenes:"), this));
  oAlmacenes = new ui::TComboBox(this);
  // The first item, with an empty id, means all branches; Calcular checks currentIndex() > 0, not
  // the id.
  oAlmacenes->AddItem(QStringLiteral("Todos los Almacenes"), Value(std::string()));
  runShown([&] {
    AnalysisTables t(oSource);
    for (const auto& [clave, nombre] : t.branches())
      oAlmacenes->AddItem(QString::fromStdString(clave + " " + nombre), Value(clave));
  });
  oChoices->addWidget(oAlmacenes);
  oMonto = radio(*this, "Monto de Venta", true);
  oDocumentos = radio(*this, "Núm. Documentos", false);
}

void TClieCalcCompras::Calcular() {
  runShown([&] {
    AnalysisTables t(oSource);
    PurchasesOptions o;
    o.numDocumentos = oDocumentos->isChecked();
    if (oAlmacenes->currentIndex() > 0) o.almacen = oAlmacenes->ItemId().asText();
    // Opened before the analysis, so every WAITSAY text lands in a box; it closes when the lambda
    // ends.
    BusyWindow busy(windowTitle().toStdString());
    const Purchases p =
        purchasesByCustomer(t, Rango(), o, [](const std::string& text) { foundation::WAITSAY(text); });
    // Counts use a whole-number picture and amounts use the money picture, in the total and branch
    // columns alike.
    const std::string picture = o.numDocumentos ? "999,999" : kMoney;
    std::vector<Column> columns = {
        {QStringLiteral("Clave"), {}}, {QStringLiteral("Nombre"), {}}, {QStringLiteral("Totales"), picture}};
    // One column per branch that has a cell; with a single branch chosen, p.almacenes is empty and
    // only "Totales" shows.
    for (const std::string& a : p.almacenes) columns.push_back({QString::fromStdString(a), picture});
    columnsAgain(*this, std::move(columns));
    std::vector<ui::ReportRow> rows;
    for (const PurchasesRow& r : p.rows) {
      ui::ReportRow row{Value(r.clave), Value(r.nombre), money(r.total)};
      for (const std::string& a : p.almacenes) {
        const auto cell = r.almacenes.find(a);
        // A branch where this customer has no cell gets an empty value, not 0.
        row.push_back(cell == r.almacenes.end() ? Value() : money(cell->second));
      }
      rows.push_back(std::move(row));
    }
    SetRows(std::move(rows));
  });
}

// ---- TClieVencidos ----

TClieVencidos::TClieVencidos(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : TVentanaCorte(QStringLiteral("Documentos Vencidos"), std::move(source), parent) {
  setObjectName(QStringLiteral("Docs Vencidos"));
  hideDates(*this);
  oNotas = check(*this, "Notas de Venta", true);
  oFacturas = check(*this, "Facturas", true);
  oClientes = new ui::TComboBox(this);
  oClientes->AddItem(QStringLiteral("Todos los Clientes"), Value(std::string()));
  runShown([&] {
    AnalysisTables t(oSource);
    for (const auto& [clave, c] : t.customers())
      if (c.status == "A") oClientes->AddItem(QString::fromStdString(clave + " " + c.nombre), Value(clave));
  });
  oChoices->addWidget(oClientes);
  oGlobal = radio(*this, "Monto Global", true);
  oDocumentos = radio(*this, "Documentos", false);
  addChartOption(*this, [this] { Graficar(); });
}

void TClieVencidos::Calcular() {
  runShown([&] {
    AnalysisTables t(oSource);
    std::optional<std::string> cliente;
    if (oClientes->currentIndex() > 0) cliente = oClientes->ItemId().asText();
    // The result and the mode are kept so Graficar can chart them later without recalculating.
    last_ = overdueByCustomer(t, kindsOf(oNotas, oFacturas), cliente, fechaDeTrabajo());
    global_ = oGlobal->isChecked();
    if (!global_) {
      columnsAgain(*this, kDocumentColumns);
      SetRows(documentRows(last_.documents));
      return;
    }
    columnsAgain(*this, {{QStringLiteral("Clave"), {}},
                         {QStringLiteral("Nombre"), {}},
                         {QStringLiteral("30 Días"), kBigMoney},
                         {QStringLiteral("60 Días"), kBigMoney},
                         {QStringLiteral("90 Días"), kBigMoney},
                         {QStringLiteral("Más 90 Días"), kBigMoney}});
    std::vector<ui::ReportRow> rows;
    // A copy, so the totals row is appended for display only and last_ is left unchanged.
    auto customers = last_.customers;
    customers.push_back(last_.totals);
    for (const OverdueCustomerRow& r : customers) {
      ui::ReportRow row{Value(r.cliente), Value(r.nombre)};
      for (const Decimal& b : r.buckets) row.push_back(money(b));
      rows.push_back(std::move(row));
    }
    SetRows(std::move(rows));
  });
}

ui::TFormCharts* TClieVencidos::Graficar() {
  // No chart after a "Documentos" run or when no customer had overdue balances.
  if (!global_ || last_.customers.empty()) return nullptr;
  Decimal sum;
  // The title shows the sum of the four totals; with 100, 50, 0 and 25 it reads 175.00 in the
  // money picture, trimmed.
  for (const Decimal& b : last_.totals.buckets) sum += b;
  return barChart(this, QStringLiteral("Vencimientos"),
                  QStringLiteral("Cuentas Vencidas\r\n") +
                      QString::fromStdString(ui::TReport::formatValue(Value(sum), kMoney, false)).trimmed(),
                  QStringLiteral("Cuentas"),
                  {QStringLiteral("30 Días"), QStringLiteral("60 Días"), QStringLiteral("90 Días"),
                   QStringLiteral("Más 90 Días")},
                  {last_.totals.buckets.begin(), last_.totals.buckets.end()});
}

// ---- TFactsRelVentas ----

namespace {
// The fixed columns before the rate columns, and the position of "Saldo" after them.
constexpr size_t kSaldo = 14;
}  // namespace

TFactsRelVentas::TFactsRelVentas(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : TVentanaCorte(QStringLiteral("Relación de Ventas"), std::move(source), parent) {
  cJob = "Rel. Ventas";
}

void TFactsRelVentas::Calcular() {
  runShown([&] {
    AnalysisTables t(oSource);
    // Each payment form key is turned into its text through SQLFORMAPAGOLEE.
    relation_ = salesRelation(t, Rango(), TaxSummary::forSales(),
                              [](const std::string& forma) { return data::SQLFORMAPAGOLEE(Value(forma)); });
    std::vector<Column> columns;
    for (const char* h : {"st", "Fecha", "Hora", "Serie", "Folio", "F.Timbre", "H.Timbre", "Folio Fiscal",
                          "R.F.C.", "Nombre"})
      columns.push_back({QString::fromUtf8(h), {}});
    columns.push_back({QStringLiteral("Subtotal"), kMoney});
    for (const RateColumn& c : relation_.columns)
      columns.push_back({QString::fromStdString(c.header), kMoney});
    columns.push_back({QStringLiteral("$ Desctos."), kMoney});
    columns.push_back({QStringLiteral("Total"), kMoney});
    columns.push_back({QStringLiteral("Forma/Pago"), {}});
    columns.push_back({QStringLiteral("Saldo"), kMoney});
    columns.push_back({QStringLiteral("Condición"), {}});
    columns.push_back({QStringLiteral("F.Cancelación"), {}});
    columns.push_back({QStringLiteral("H.Cancelación"), {}});
    columnsAgain(*this, std::move(columns));
    std::vector<ui::ReportRow> rows;
    for (const SalesRelationRow& r : relation_.rows) {
      ui::ReportRow row{Value(r.status), Value(r.fecha),       Value(r.hora),       Value(r.serie),
                        Value(r.folio),  Value(r.fechaTimbre), Value(r.horaTimbre), Value(r.folioFiscal),
                        Value(r.rfc),    Value(r.nombre),      money(r.subtotal)};
      // Only the tax cells are rounded to two places here; the other amounts go in as the relation
      // gives them.
      for (const Decimal& tax : r.impuestos) row.push_back(money(tax.round(2)));
      for (const Value& v : {money(r.descuentos), money(r.total), Value(r.formaPago), money(r.saldo),
                             Value(r.condicion), Value(r.fechaCancelacion), Value(r.horaCancelacion)})
        row.push_back(v);
      rows.push_back(std::move(row));
    }
    SetRows(std::move(rows));
    // "Saldo" is kept for the print, not shown.
    for (int c = 0; c < oBrowse->model()->columnCount(); ++c) oBrowse->setColumnHidden(c, false);
    // Ten text columns, Subtotal, the rate columns, then Desctos., Total and Forma/Pago put Saldo
    // at 14 plus the rate count; with two rates that is column 16.
    oBrowse->setColumnHidden(static_cast<int>(kSaldo + relation_.columns.size()), true);
  });
}

// ---- TFactVencidas ----

TFactVencidas::TFactVencidas(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : TVentanaCorte(QStringLiteral("Documentos Vencidos"), std::move(source), parent) {
  hideDates(*this);
  oMes = new ui::TComboBox(this);
  // The month items carry ids 1 to 12, and the working date's month is picked at first.
  for (int m = 1; m <= 12; ++m) oMes->AddItem(QString::fromStdString(foundation::ZSTRMONTH(m)), Value(m));
  oMes->setCurrentIndex(fechaDeTrabajo().month() - 1);
  oChoices->addWidget(oMes);
  oNotas = check(*this, "Notas de Venta", true);
  oFacturas = check(*this, "Facturas", true);
  oGlobal = radio(*this, "Monto Global", true);
  oDocumentos = radio(*this, "Documentos", false);
  cJob = "CuentasxCobrar";
  addChartOption(*this, [this] { Graficar(); });
}

void TFactVencidas::Calcular() {
  runShown([&] {
    AnalysisTables t(oSource);
    const MonthBalances m =
        balancesByMonth(t, kindsOf(oNotas, oFacturas), oMes->currentIndex() + 1, fechaDeTrabajo());
    std::vector<ui::ReportRow> rows;
    if (oGlobal->isChecked()) {
      columnsAgain(*this, {{QStringLiteral("Clave"), {}},
                           {QStringLiteral("Nombre"), {}},
                           {QStringLiteral("Saldo"), kBigMoney}});
      for (const MonthBalanceRow& r : m.customers)
        rows.push_back({Value(r.cliente), Value(r.nombre), money(r.saldo)});
      // The totals row has an empty key, and its amount is the analysis total, not a sum taken
      // here.
      rows.push_back({Value(std::string()), Value(std::string("Totales")), money(m.total)});
    } else {
      columnsAgain(*this, kDocumentColumns);
      rows = documentRows(m.documents);
      // In "Documentos" mode the totals row carries only the key and the caption, with no amounts.
      rows.push_back({Value(std::string()), Value(std::string("Totales"))});
    }
    SetRows(std::move(rows));
  });
}

// Charts the numeric cells of the grid's last row from column 2 on. After "Monto Global" that is
// the Saldo total, a single bar. After "Documentos" the two-cell totals row gives no values, so no
// chart is made.
ui::TFormCharts* TFactVencidas::Graficar() {
  const auto& rows = Rows();
  if (rows.empty()) return nullptr;
  std::vector<QString> labels;
  std::vector<Decimal> values;
  const ui::ReportRow& last = rows.back();
  for (size_t i = 2; i < last.size(); ++i)
    if (last[i].isNumber()) {
      // Each bar is labelled with its column's header as the grid shows it.
      labels.push_back(oBrowse->model()->headerData(static_cast<int>(i), Qt::Horizontal).toString());
      values.push_back(last[i].asNumber());
    }
  if (values.empty()) return nullptr;
  return barChart(this, QStringLiteral("Cuentas x Cobrar"), QStringLiteral("Cuentas por Cobrar"),
                  QStringLiteral("CxC"), std::move(labels), std::move(values));
}

}  // namespace noravik::analyses
