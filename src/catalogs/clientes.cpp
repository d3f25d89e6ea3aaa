/*
 * Sets up the customers window on top of the shared catalog maintenance base.
 * registerCustomerWindows registers a factory that finds the open CLIENTES and FACTURAS tables. It
 * hands the new window its own clones of them plus the registry, then calls New. Initialize adds
 * the computed fields and grid columns, puts right checks on the maintenance actions, and fills
 * the "Vistas y Procesos" list and the status tabs. It also limits general users to looking. The
 * processes open other registered windows through the registry, with the data set's state guarded
 * during the call.
 */
#include "catalogs/clientes.h"

#include <QMdiArea>

#include "catalogs/customer_keys.h"
#include "catalogs/customer_lookups.h"
#include "catalogs/edit_clie.h"
#include "catalogs/impo_excel.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "platform/core/letter_case.h"
#include "ui/user_rights.h"

namespace noravik::catalogs {

namespace {

QMdiArea* mdiAreaOf(QWidget* w) {
  // Walks up the parents to the nearest MDI area. It gives nullptr when the window is not inside
  // one, and that value is passed to Launch as is.
  for (; w; w = w->parentWidget())
    if (auto* area = qobject_cast<QMdiArea*>(w)) return area;
  return nullptr;
}

}  // namespace

TClientes::TClientes(QWidget* parent) : ui::ZCatMaintenance(parent) {
  setWindowTitle(QStringLiteral("Clientes"));
}

TClientes::~TClientes() {
  // oFacturas is the invoice clone made for this window by the factory.
  if (oFacturas) oFacturas->Close();
}

std::unique_ptr<ui::TForm> TClientes::CreateEditor() {
  return std::make_unique<tFrmEditClie>(oDataSet);
}

bool TClientes::registered(const char* windowClass) const {
  // False with no registry or an unregistered class. The process list uses this to disable entries
  // whose window cannot be opened.
  return oRegistry && oRegistry->Find(windowClass);
}

void TClientes::launch(const char* windowClass) {
  if (!registered(windowClass) || !oDataSet) return;
  // The state guard lives until Launch returns.
  data::ScopedDataSetState state(*oDataSet);
  oRegistry->Launch(windowClass, mdiAreaOf(this), this);
}

void TClientes::Initialize(QWidget* parent) {
  // The computed fields are added before the base class initializes, ahead of the columns that
  // name them, such as cNomRepeMa, nCreditos and the purchase totals.
  if (oDataSet) {
    addCustomerGridFields(*oDataSet);
    addCustomerPurchaseFields(*oDataSet, oFacturas);
  }
  ui::ZCatMaintenance::Initialize(parent);
  addColumns(*oDBBrowse1);
  oShiftTitle->setText(QStringLiteral("Clientes"));
  // Each action asks for its right when it runs, not only when the list is drawn.
  const auto onList = [this] { return GridFocused() && OnListPage(); };
  if (oMnntoNewItem)
    oMnntoNewItem->OnCheckState = [](QObject&) { return ui::rightGranted(kRightCustomerNew); };
  if (oMnntoEditItem)
    oMnntoEditItem->OnCheckState = [onList](QObject&) {
      return onList() && ui::rightGranted(kRightCustomerEdit);
    };
  if (oMnntoDeleteItem)
    oMnntoDeleteItem->OnCheckState = [this, onList](QObject&) {
      // Deleting needs list focus, the right, a current record and a numeric SALDO equal to zero.
      // A non-numeric balance also blocks the delete.
      if (!onList() || !ui::rightGranted(kRightCustomerDelete) || !oDataSet || oDataSet->Eof()) return false;
      const core::Value saldo = oDataSet->FieldGet("SALDO");
      return saldo.isNumber() && saldo.asNumber() == core::Decimal();
    };
  // The delete of several selected rows skips those with a balance.
  OnPreDelete = [](ui::ZCatMaintenance& w) {
    const core::Value saldo = w.oDataSet->FieldGet("SALDO");
    return saldo.isNumber() && saldo.asNumber() == core::Decimal();
  };

  oOptionList2->setHeaderLabel(QStringLiteral("Vistas y Procesos"));
  // Each entry is enabled only on the focused list. An entry that names a window class also needs
  // that class to be registered; "Importar de Excel" and "Buzón CFDi" pass no class.
  auto process = [this, onList](const char* caption, std::function<void()> action,
                                const char* windowClass = nullptr) {
    oOptionList2->AddItem(QString::fromUtf8(caption), std::move(action),
                          [this, onList, windowClass](QObject&) {
                            return onList() && (!windowClass || registered(windowClass));
                          });
  };
  process(
      "Estados de Cuenta", [this] { launch(kStatementClass); }, kStatementClass);
  process(
      "Cobranzas", [this] { launch(kCollectionsClass); }, kCollectionsClass);
  // This entry appears only when lBuzonCFDi is set, and its action does nothing.
  if (foundation::appdataGet<bool>("lBuzonCFDi", false)) process("Buzón CFDi", [] {});
  process(
      "Relación de Ventas", [this] { launch(kSalesRelationClass); }, kSalesRelationClass);
  process(
      "Ajustar Saldos", [this] { launch(kAdjustBalancesClass); }, kAdjustBalancesClass);
  process("Importar de Excel", [this] { ImportFromExcel(); });

  // The tab order matters: tabChanged treats index 4, "Con Saldo Pendiente", as the balance view.
  AddTab(QStringLiteral("Todos"), {"Clave", {}, {}});
  AddTab(QStringLiteral("Activos"), {"Clave", {}, "Status == \"A\""});
  AddTab(QStringLiteral("Baja"), {"Clave", {}, "Status == \"B\""});
  AddTab(QStringLiteral("Suspendido"), {"Clave", {}, "Status == \"S\""});
  AddTab(QStringLiteral("Con Saldo Pendiente"), {"Clave", {}, "Saldo > 0"});
  AddTab(QStringLiteral("Papelera"), {ui::kRecycleBinTag, {}, {}});
  OnPostTabIndexChange = [this](ui::ZMaintenance&, int index, int) { tabChanged(index); };

  // A general user only looks.
  if (auto rights = ui::currentUserRights(); rights && rights->level() == 1) {
    // Level 1 users get no context menu, and the key handler answers 0 for every key.
    lNoContext = true;
    OnBrowseKeyDown = [](ui::ZCatMaintenance&, int, Qt::KeyboardModifiers) { return 0; };
  }
}

void TClientes::tabChanged(int index) {
  // Index 4 is "Con Saldo Pendiente" in the AddTab order above; reordering the tabs breaks this.
  const bool pending = index == 4;
  static const QStringList kept = {QStringLiteral("Compra/Año"), QStringLiteral("Compras/Mes"),
                                   QStringLiteral("Adeudo"),     QStringLiteral("Lím.Créd./Dias"),
                                   QStringLiteral("Crédito"),    QStringLiteral("Crédito/$/Dias")};
  const auto& columns = oDBBrowse1->Columns();
  // The first three columns (st, Clave and the name) always stay visible. "Correos" is always
  // hidden. On the balance tab, only the credit, debt and purchase columns in kept remain. In view
  // 1, for example, R.F.C. hides and "Crédito/$/Dias", Adeudo, Compras/Mes and Compra/Año stay.
  for (int c = 3; c < static_cast<int>(columns.size()); ++c) {
    const bool hidden = columns[static_cast<size_t>(c)].cHeader == QStringLiteral("Correos");
    oDBBrowse1->setColumnHidden(
        c, hidden || (pending && !kept.contains(columns[static_cast<size_t>(c)].cHeader)));
  }
}

// The grid's columns, given before the grid is bound to the data set (else it shows every field).
void TClientes::addColumns(ui::TDBBrowse& grid) {
  int view = foundation::appdataNumber("CONFIG_Vista", 1).toInt();
  // Any setting other than 2 is treated as view 1.
  if (view != 2) view = 1;
  auto column = [&](const char* header, const char* field, std::vector<std::string> tags = {},
                    const char* picture = "") {
    ui::TDBBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    c.cField = field;
    c.cTagName = std::move(tags);
    c.cPicture = picture;
    grid.AddColumn(c);
  };
  column("st", "STATUS");
  column("Clave", "CLAVE", {"Clave"});
  if (view == 1) {
    column("Razón Social/Representante/eMail", "cNomRepeMa", {"Nombre"});
    column("R.F.C.", "RFC", {"RFC"});
    column("Crédito/$/Dias", "nCreditos");
  } else {
    column("Razón Social", "NOMBRE", {"Nombre"});
    column("R.F.C.", "RFC", {"RFC"});
    // The CFDi columns appear only when the setting is exactly "Si".
    if (foundation::appdataGet<std::string>("CFD_FacturaElectronica", std::string()) == "Si") {
      column("Reg. Fiscal", "REGFISCAL");
      column("Uso CFDi", "USOCFDI");
    }
    column("Representante", "REPRESENTA");
    column("Cód.Postal", "CODPOSTAL");
    column("Crédito", "CREDITO");
    column("Lím.Créd./Dias", "nCreditos");
  }
  column("Adeudo", "SALDO", {}, "99,999,999.99");
  // The purchases are read from the invoices; without them, the customer's own accumulators.
  const bool fromInvoices = oFacturas != nullptr;
  column("Compras/Mes", fromInvoices ? "nCompraMes" : "MENSUAL", {}, "9,999,999,999,999.99");
  column("Compra/Año", fromInvoices ? "nCompraAnio" : "ANUAL", {}, "9,999,999,999,999.99");
  if (view == 2) column("Correos", "CORREOS");
  auto& columns = grid.Columns();
  // These four computed columns are excluded from filtering.
  for (auto& c : columns)
    if (c.cField == "cNomRepeMa" || c.cField == "nCreditos" || c.cField == "nCompraMes" ||
        c.cField == "nCompraAnio")
      c.lFilter = false;
}

void TClientes::BrowseCreate(ui::TDBBrowse& grid) {
  ui::ZCatMaintenance::BrowseCreate(grid);
  grid.OnSeek = [this](ui::TDBBrowse&, const QString& text) { return ClienteSeek(text); };
  // A general user only looks: no double click either.
  if (auto rights = ui::currentUserRights(); rights && rights->level() == 1)
    QObject::disconnect(&grid, &QAbstractItemView::doubleClicked, this, nullptr);
}

bool TClientes::ClienteSeek(const QString& text) {
  if (!oDataSet) return false;
  std::string typed = text.toStdString();
  // Under the CLAVE order the typed text is turned into key form by customerKeyText; any other
  // order only upper-cases it. Follow moves the grid even when the seek fails.
  if (core::asciiUpper(oDataSet->OrdSetFocus()) == "CLAVE")
    typed = customerKeyText(typed);
  else
    typed = core::asciiUpper(typed);
  const bool found = oDataSet->Seek(core::Value(typed), true);
  oDBBrowse1->Follow();
  return found;
}

void TClientes::BrwSeek(ui::TDBBrowse& grid, const QString& text) {
  ClienteSeek(text);
  grid.setFocus();
}

std::string TClientes::SelectedKey() const {
  // Empty when there is no data set or it is past the last record.
  return oDataSet && !oDataSet->Eof() ? data::textField(*oDataSet, "CLAVE") : std::string();
}

void TClientes::ImportFromExcel() {
  if (!oDataSet) return;
  data::ScopedDataSetState state(*oDataSet);
  // The import works on a clone, so the window's own cursor is untouched. The clone is closed
  // afterwards and the grid is refreshed to show the imported rows.
  auto clone = oDataSet->Clone();
  if (!clone) return;
  TImpoProdExcel dialog(clone, this);
  dialog.Activate();
  clone->Close();
  oDBBrowse1->Refresh();
  oDBBrowse1->setFocus();
}

void registerCustomerWindows(ui::WindowRegistry& registry) {
  ui::WindowRegistry* r = &registry;
  registry.Register({"TClientes",
                     [r](QWidget* parent) -> QWidget* {
                       std::shared_ptr<data::TDBFDataSet> shared, invoices;
                       // When an alias appears twice, the last match wins. Without CLIENTES no
                       // window is made; FACTURAS is optional.
                       for (const auto& t : foundation::APPDATA().openTables) {
                         if (t && t->alias() == "CLIENTES")
                           shared = std::dynamic_pointer_cast<data::TDBFDataSet>(t);
                         if (t && t->alias() == "FACTURAS")
                           invoices = std::dynamic_pointer_cast<data::TDBFDataSet>(t);
                       }
                       if (!shared) return nullptr;
                       auto* w = new TClientes(parent);
                       w->oRegistry = r;
                       // Each window gets its own clone, so windows do not move each other's
                       // record pointer.
                       w->oDataSet = shared->Clone();
                       if (invoices) w->oFacturas = invoices->Clone();
                       w->New(parent);
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     kRightCustomers,
                     {"Clientes"}});
}

}  // namespace noravik::catalogs
