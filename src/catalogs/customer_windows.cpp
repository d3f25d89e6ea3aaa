/*
 * Builds the windows that run over the customers' maintenance window: the pick-list, a read-only
 * view of one customer's address and e-mails, and the balance rebuild dialog. The last two are
 * also registered by name. The pick-list adds its calculated columns to the data set before the
 * base list starts. The data view and the rebuild each work on a clone of the customers data set
 * found by customersOf, so the window's own position is left alone. The rebuild runs AjustarSaldos
 * on a background job started at first show, reports progress through the job's signals and closes
 * itself from finished().
 */
#include "catalogs/customer_windows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "catalogs/customer_lookups.h"
#include "catalogs/small_catalog_windows.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "ui/button_row.h"
#include "ui/maintenance.h"

namespace noravik::catalogs {

using data::TDBFDataSet;

// ---- pick-list ----

TQClientes::TQClientes(QWidget* parent)
    : PickList(QStringLiteral("Consulta de Clientes"),
               {{"St", 30, "STATUS", false},
                {"Clave", 70, "CLAVE"},
                {"Nombre/Razón Social", 380, "cNomRepeMa", true, {"NOMBRE", "REPRESENTA"}},
                {"R.F.C.", 150, "cRFCURP", true, {"RFC"}}},
               parent) {}

// The calculated fields must exist before PickList::Initialize builds columns on them. The IsField
// checks keep a second Initialize on the same data set from adding them twice.
void TQClientes::Initialize(QWidget* oParent) {
  if (!oDataSet->IsField("cNomRepeMa"))
    oDataSet->AddUserField("cNomRepeMa", [](TDBFDataSet& ds) {
      // Name and representative are joined by a line break, the representative as stored.
      return core::Value(data::textField(ds, "NOMBRE") + "\n" + data::storedText(ds, "REPRESENTA"));
    });
  if (!oDataSet->IsField("cRFCURP"))
    oDataSet->AddUserField("cRFCURP", [](TDBFDataSet& ds) { return core::Value(RFCURP(ds)); });
  PickList::Initialize(oParent);
}

// ---- data view ----

namespace {

// The address boxes of the data view, in the order they stand, each with its customer field.
struct ShownField {
  // A pointer to the box member, so one table drives both the constructor's layout and Fill.
  ui::TNoEdit* TClienteDatos::*box;
  const char* caption;
  const char* field;
};
constexpr ShownField kShownFields[] = {
    {&TClienteDatos::oCalle, "Calle:", "DIRECCION"},
    {&TClienteDatos::oNumExt, "Núm.Ext.:", "NOEXTERIOR"},
    {&TClienteDatos::oColonia, "Colonia:", "COLONIA"},
    {&TClienteDatos::oNumInt, "Núm.Int.:", "NOINTERIOR"},
    {&TClienteDatos::oLocalidad, "Localidad:", "LOCALIDAD"},
    {&TClienteDatos::oCiudad, "Ciudad:", "CIUDAD"},
    {&TClienteDatos::oEstado, "Estado:", "ESTADO"},
    {&TClienteDatos::oPais, "País:", "PAIS"},
    {&TClienteDatos::oCodPostal, "C.P.:", "CODPOSTAL"},
};

}  // namespace

TClienteDatos::TClienteDatos(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Datos del Cliente"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto box = [&](const char* caption) {
    auto* edit = new ui::TNoEdit(this);
    edit->setReadOnly(true);
    form->addRow(QString::fromUtf8(caption), edit);
    return edit;
  };
  // Creates the address boxes in table order and stores each in its member through the member
  // pointer. Correos is added after them, outside the table, because Fill treats it apart.
  for (const ShownField& f : kShownFields) this->*f.box = box(f.caption);
  oCorreos = box("Correos:");
  layout->addLayout(form);
  auto* close = new ui::TButton(QStringLiteral("&Cerrar"), this);
  // Closing returns 2 from done().
  connect(close, &QPushButton::clicked, this, [this] { done(2); });
  layout->addLayout(ui::buttonsAtRight({close}));
}

void TClienteDatos::Fill() {
  if (!oDataSet) return;
  // Puts back the data set's order, scope and row when Fill returns.
  data::ScopedDataSetState keep(*oDataSet);
  oDataSet->ClearScope();
  oDataSet->OrdSetFocus("Clave", {}, false);
  std::string clave = cClave;
  // Keys are stored blank-padded to the field's width, so the sought key is padded too: "12" in a
  // 6-character CLAVE is sought as "12" plus four blanks.
  clave.resize(static_cast<size_t>(oDataSet->FieldObject("CLAVE").length), ' ');
  const bool found = oDataSet->Seek(core::Value(clave));
  for (const ShownField& f : kShownFields)
    (this->*f.box)->setText(found ? QString::fromStdString(data::textField(*oDataSet, f.field)) : QString());
  std::string correos = found ? data::textField(*oDataSet, "CORREOS") : std::string();
  // Blanks are dropped, so the e-mails read as comma-joined addresses.
  std::erase(correos, ' ');
  oCorreos->setText(QString::fromStdString(correos));
}

// ---- balance rebuild ----

TAjustaSaldos::TAjustaSaldos(const TDBFDataSet& customers, QWidget* parent)
    : ui::TForm(parent), walker_(customers.Clone()), folder_(customers.oDataSource()->folder()) {
  setWindowTitle(QStringLiteral("Actualizando Saldos"));
  auto* layout = new QVBoxLayout(this);
  oTexto = new QLabel(QStringLiteral("Espere mientras se Actualizan Saldos de Clientes.\nEspere..."), this);
  layout->addWidget(oTexto);
  oMeter = new QProgressBar(this);
  // A range of 0 to 0 shows a busy bar until the first progress report brings a total.
  oMeter->setRange(0, 0);
  layout->addWidget(oMeter);
  oBtnCancelar = new ui::TButton(QStringLiteral("Cancelar"), this);
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { reject(); });
  layout->addLayout(ui::buttonsAtRight({oBtnCancelar}));
  connect(&job_, &foundation::BackgroundJob::progressed, this,
          [this](qint64 done, qint64 total, const QString&) {
            // The range is reset only when the total changes, not on every report.
            if (total > 0 && oMeter->maximum() != total) oMeter->setRange(0, static_cast<int>(total));
            oMeter->setValue(static_cast<int>(done));
          });
  connect(&job_, &foundation::BackgroundJob::finished, this, [this](bool) { finished(); });
}

TAjustaSaldos::~TAjustaSaldos() = default;

void TAjustaSaldos::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // showEvent can fire again when the dialog is shown again; the flag starts the job only once.
  if (started_) return;
  started_ = true;
  // Runs on the job's thread. It opens the receivable tables of the customers' folder and walks
  // the clone. The callback reports each step and returns false once a cancel was asked, which
  // lets AjustarSaldos stop.
  job_.start([this](foundation::JobControl& control) -> core::Value {
    try {
      ReceivableTables tables = ReceivableTables::open(folder_);
      summary = AjustarSaldos(*walker_, tables, [&](uint64_t done, uint64_t total) {
        control.progress(static_cast<int64_t>(done), static_cast<int64_t>(total));
        return !control.cancelled();
      });
    } catch (const core::Error& e) {
      cError = e.description();
    } catch (const std::exception& e) {
      cError = e.what();
    }
    return core::Value(cError.empty());
  });
}

void TAjustaSaldos::reject() {
  // Closing asks the work to stop; the box goes when the customer in hand is written.
  if (job_.isRunning()) {
    oBtnCancelar->setEnabled(false);
    job_.cancel();
    return;
  }
  ui::TForm::reject();
}

void TAjustaSaldos::finished() {
  // Waits for the worker before its results, summary and cError, are read, then drops the clone.
  job_.wait();
  walker_.reset();
  if (!cError.empty()) foundation::ZMSGSTOP(cError, "Actualizando Saldos");
  // The owning maintenance window's browse is refreshed so that it shows the rebuilt balances.
  if (auto* owner = qobject_cast<ui::ZMaintenance*>(parentWidget()); owner && owner->oDBBrowse1)
    owner->oDBBrowse1->Refresh();
  // Returns 1 only when the job ended without error and was not cancelled, otherwise 2.
  done(cError.empty() && !summary.cancelled ? 1 : 2);
}

// ---- registration ----

namespace {

// The customers data set a window launched over the customers' window works on: that window's, or
// the company's start-up table.
std::shared_ptr<TDBFDataSet> customersOf(QWidget* parent) {
  // Walks up the parent chain for a maintenance window whose data set is named CLIENTES in any
  // letter case. Failing that, the application's open tables are searched by alias.
  for (QWidget* w = parent; w; w = w->parentWidget())
    if (auto* owner = qobject_cast<ui::ZMaintenance*>(w);
        owner && owner->oDataSet && core::asciiUpper(owner->oDataSet->cName) == "CLIENTES")
      return owner->oDataSet;
  for (const auto& t : foundation::APPDATA().openTables)
    if (auto ds = std::dynamic_pointer_cast<TDBFDataSet>(t); ds && ds->alias() == "CLIENTES") return ds;
  return nullptr;
}

}  // namespace

void registerCustomerCatalogWindows(ui::WindowRegistry& registry) {
  const std::vector<std::string> receivables = {"Clientes", "Facturas", "CxCDocs", "CuenxCob", "Mostrado"};
  registry.Register({"Ajustar Saldos",
                     [](QWidget* parent) -> QWidget* {
                       // With no customers data set there is no window, and the factory gives
                       // nullptr.
                       auto customers = customersOf(parent);
                       return customers ? new TAjustaSaldos(*customers, parent) : nullptr;
                     },
                     ui::WindowKind::Modal, 0, receivables});
  registry.Register({"TClienteDatos",
                     [](QWidget* parent) -> QWidget* {
                       auto customers = customersOf(parent);
                       if (!customers) return nullptr;
                       auto* view = new TClienteDatos(parent);
                       // The launching window's "cClave" property chooses the customer; without
                       // it, the current row's CLAVE is taken.
                       const QVariant key = parent ? parent->property("cClave") : QVariant();
                       view->cClave = key.isValid() ? key.toString().toStdString()
                                                    : data::textField(*customers, "CLAVE");
                       // The view gets its own clone, so seeking in Fill never moves the launching
                       // window's data set.
                       view->oDataSet = customers->Clone();
                       view->Fill();
                       return view;
                     },
                     ui::WindowKind::Modal,
                     0,
                     {"Clientes"}});
  // The smaller catalog windows are registered in the same call.
  registerSmallCatalogWindows(registry);
}

}  // namespace noravik::catalogs
