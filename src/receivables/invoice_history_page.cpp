/*
 * Lists a customer's invoices from Facturas, one tab for each history period that
 * invoiceHistoryTabs builds for the customer and working date. Picking a tab puts the "Fecha"
 * order on the table, scopes it to the tab's key and applies the tab's filter, and the grid
 * follows the table. Computed fields give the grid the condition as text, the cancellation date
 * and time, and a total that is zero for cancelled invoices, which the Total column sums. The page
 * closes from "&Cerrar" or Esc.
 */
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/text/dates.h"
#include "platform/core/error.h"
#include "receivables/receivables_windows.h"
#include "receivables/trimmed.h"
#include "receivables/window_parts.h"
#include "ui/grid_images.h"

namespace noravik::receivables {

using core::Date;
using core::Value;
using window_parts::q;

TClientRelCompras::TClientRelCompras(std::shared_ptr<data::TDataSource> source, const std::string& clave,
                                     const Date& workingDate, QWidget* parent)
    : ui::ZFolderPage(parent), cClave(clave) {
  setWindowTitle(q("Cli: " + trimmed(clave)));
  oFacturas = data::ZDBUSE("Facturas", true, source);
  // Facturas is required. Clientes is only for the name, which stays empty when the table can't be
  // opened or the key isn't found.
  if (!oFacturas) throw core::Error("No se pudo abrir la tabla Facturas.");
  if (auto clientes = data::ZDBUSE("Clientes", true, source)) {
    clientes->OrdSetFocus("Clave", {}, false);
    if (clientes->Seek(Value(clave))) cNombre = data::textField(*clientes, "NOMBRE");
    clientes->Close();
  }
  aTabs = invoiceHistoryTabs(*oFacturas, clave, workingDate);
  oFacturas->AddUserField("cCondicion", [](data::TDBFDataSet& f) {
    // Only "C" shows as "Contado"; any other value, the empty one included, shows as "Crédito".
    return Value(std::string(data::storedText(f, "CONDICION") == "C" ? "Contado" : "Crédito"));
  });
  oFacturas->AddUserField("cCancelada", [](data::TDBFDataSet& f) {
    const Date fecha = data::dateField(f, "FCANCELADA");
    // An invoice with no cancellation date shows nothing; a cancelled one shows its date and, on a
    // second line, its time.
    if (fecha.isEmpty()) return Value(std::string());
    return Value(foundation::ZDTOSTR(fecha, "dd-mmm-yyyy") + "\n" +
                 trimmed(data::storedText(f, "HCANCELADA")));
  });

  // What the customer bought: a cancelled invoice is listed but not summed.
  oFacturas->AddUserField("nVigente", [](data::TDBFDataSet& f) {
    return data::storedText(f, "STATUS") == "C" ? Value(core::Decimal())
                                                : Value(data::numberField(f, "TOTAL"));
  });

  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  oCliente = new QLabel(q("Cliente: " + trimmed(clave) + "  " + trimmed(cNombre)), this);
  oCliente->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header->addWidget(oCliente, 1);
  oBtnCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);
  header->addWidget(oBtnCerrar);
  layout->addLayout(header);
  oTabs = new QTabBar(this);
  for (const HistoryTab& t : aTabs) oTabs->addTab(q(t.caption));
  layout->addWidget(oTabs);

  oBrw = new ui::TDBBrowse(this);
  const auto column = [this](const char* header, const char* field, const char* picture = "") {
    ui::TDBBrwColumn c = ui::listColumn(header, field, {}, picture);
    oBrw->AddColumn(c);
    // Each pointer is used right away to adjust the column it points to, before the next column is
    // added.
    return &oBrw->Columns().back();
  };
  column("st", "STATUS")->bImage = [](const Value& v) { return ui::DOCPOSSTATUS(v); };
  column("Fecha", "FECHA");
  column("Serie", "SERIE");
  column("Folio", "FOLIO");
  ui::TDBBrwColumn* total = column("Total", "TOTAL", "999,999,999.99");
  total->lTotal = true;
  // The column footer sums nVigente rather than TOTAL, so a cancelled invoice adds nothing to the
  // total shown.
  total->cTotalField = "nVigente";
  total->lFilter = false;
  ui::TDBBrwColumn* saldo = column("Saldo", "SALDO", "999,999,999.99");
  // The balance is kept as a hidden column, and neither amount column offers a filter.
  saldo->lVisible = false;
  saldo->lFilter = false;
  // The computed columns filter on the stored fields they are built from.
  column("Condición", "cCondicion")->aFilterFields = {"CONDICION"};
  column("F.Cancelación", "cCancelada")->aFilterFields = {"FCANCELADA"};
  oBrw->setToolTip(QStringLiteral("Verde: Factura Activa\r\nRojo: Factura Cancelada"));
  layout->addWidget(oBrw, 1);
  resize(720, 420);

  connect(oTabs, &QTabBar::currentChanged, this, [this](int i) { SetTab(i); });
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { Close(); });
  // Esc closes the page as "&Cerrar" does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { Close(); });
  if (!aTabs.empty()) {
    // SetTab(0) runs before the grid is bound, so it only prepares the table's order, scope and
    // filter.
    SetTab(0);
  } else {
    // No tab, no invoice to show: not the whole table.
    oFacturas->SetFilter(expr::literal(Value(false)));
  }
  // The grid is bound once its columns are given (bound first it shows every field).
  oBrw->SetDataSet(oFacturas);
  oBrw->FitColumns();
  setFocusProxy(oBrw);
}

void TClientRelCompras::SetTab(int index) {
  // Any index outside the tabs is ignored, the -1 QTabBar sends when it has no current tab
  // included.
  if (index < 0 || index >= static_cast<int>(aTabs.size())) return;
  const HistoryTab& tab = aTabs[static_cast<size_t>(index)];
  oFacturas->OrdSetFocus("Fecha", {}, false);
  // The scope's lower and upper bounds are both the tab's key in the "Fecha" order.
  oFacturas->SetScope(Value(tab.scope), Value(tab.scope));
  oFacturas->SetFilter(tab.filter);
  oFacturas->GoTop();
  // The grid is refreshed and moved to the top only when it has a cursor.
  if (oBrw && oBrw->Cursor()) {
    oBrw->Refresh();
    oBrw->GoTop();
  }
}

}  // namespace noravik::receivables
