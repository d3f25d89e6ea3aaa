/*
 * TFactsCanceladas is a form that collects a date or range, a branch and the SAT choice. It reads
 * the list with facturasCanceladas over its three tables and, when asked, runs
 * consultarSATCanceladas on a background job over a copy of the rows. mostrar turns filas_ into
 * the grid, so grid row n (counted from 1) is filas_[n-1]. That correspondence is what the
 * context-menu query relies on, while print and Excel take what the grid holds. Tables not handed
 * in are opened by name.
 */
#include "cfdi_services/facturas_canceladas_window.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QVBoxLayout>

#include "cfdi_services/cfdi_windows.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "foundation/boxes/message_box.h"
#include "foundation/jobs/background_job.h"
#include "foundation/settings/appdata.h"
#include "ui/grid_output_dialogs.h"

namespace noravik::cfdi_services {

namespace {

// Builds one grid column: the title is decoded as UTF-8 for its accents, nIndex is the 1-based
// position of the value in each row array that mostrar builds, and picture formats the value.
ui::TArrayBrwColumn columna(const char* titulo, int indice, const char* picture = "") {
  ui::TArrayBrwColumn c;
  c.cHeader = QString::fromUtf8(titulo);
  c.nIndex = indice;
  c.cPicture = picture;
  return c;
}

}  // namespace

TFactsCanceladas::TFactsCanceladas(QWidget* parent, std::shared_ptr<data::TDBFDataSet> facturas,
                                   std::shared_ptr<data::TDBFDataSet> cfdDocs,
                                   std::shared_ptr<data::TDBFDataSet> clientes)
    : ui::TForm(parent),
      facturas_(facturas ? std::move(facturas) : data::ZDBUSE("Facturas")),
      cfdDocs_(cfdDocs ? std::move(cfdDocs) : data::ZDBUSE("CFDDocs")),
      clientes_(clientes ? std::move(clientes) : data::ZDBUSE("Clientes")) {
  setWindowTitle(QStringLiteral("Relación de Facturas Canceladas"));
  resize(1000, 560);
  // The working date of the settings starts the range; a missing or empty one falls back to today.
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  oInicial = new ui::TDatePicker(this);
  oInicial->SetDate(working.isEmpty() ? core::Date::today() : working);
  oRango = new QCheckBox(QStringLiteral("Final:"), this);
  oFinal = new ui::TDatePicker(this);
  // The end date starts equal to the start date and stays disabled until "Final:" is ticked,
  // through the toggled connection below.
  oFinal->SetDate(oInicial->Date());
  oFinal->setEnabled(false);
  oAlmacenes = new QComboBox(this);
  oAlmacenes->addItem(QStringLiteral("Todos"));
  const bool sucursales = foundation::appdataGet<bool>("MultiAlmacenes", false);
  oAlmacenes->setVisible(sucursales);
  oConsultarSAT = new QCheckBox(QStringLiteral("Consultar al SAT"), this);
  oConsultar = new ui::TButton(QStringLiteral("Consultar"), this);
  auto* criterios = new QHBoxLayout;
  criterios->addWidget(new QLabel(QStringLiteral("Inicial:"), this));
  criterios->addWidget(oInicial);
  criterios->addWidget(oRango);
  criterios->addWidget(oFinal);
  if (sucursales) criterios->addWidget(new QLabel(QStringLiteral("Almacenes:"), this));
  criterios->addWidget(oAlmacenes);
  criterios->addWidget(oConsultarSAT);
  criterios->addStretch();
  criterios->addWidget(oConsultar);

  oBrowse = new ui::TArrayBrowse(this);
  // Indexes 1 to 10 follow the order of values in mostrar; the eleventh value, the record number,
  // has no column.
  oBrowse->AddColumn(columna("St", 1));
  oBrowse->AddColumn(columna("Estatus SAT", 2));
  oBrowse->AddColumn(columna("Estatus CFDi", 3));
  auto almacen = columna("Almacén", 4);
  almacen.lVisible = sucursales;
  oBrowse->AddColumn(almacen);
  oBrowse->AddColumn(columna("Serie", 5));
  oBrowse->AddColumn(columna("Folio", 6));
  oBrowse->AddColumn(columna("Folio Fiscal", 7));
  oBrowse->AddColumn(columna("Cliente", 8));
  oBrowse->AddColumn(columna("Condición", 9));
  oBrowse->AddColumn(columna("Total $", 10, "999,999,999.99"));

  oImprimir = new ui::TButton(QStringLiteral("Imprimir"), this);
  oExcel = new ui::TButton(QStringLiteral("Excel"), this);
  oSalir = new ui::TButton(QStringLiteral("Salir"), this);
  auto* botones = new QHBoxLayout;
  botones->addWidget(oImprimir);
  botones->addWidget(oExcel);
  botones->addStretch();
  botones->addWidget(oSalir);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(criterios);
  layout->addWidget(oBrowse, 1);
  layout->addLayout(botones);

  connect(oRango, &QCheckBox::toggled, oFinal, &QWidget::setEnabled);
  connect(oConsultar, &QPushButton::clicked, this, [this] { Consultar(); });
  connect(oImprimir, &QPushButton::clicked, this, [this] {
    // Print and Excel output what the grid holds now, SAT statuses included when they were asked.
    ui::ZBrowse2Printer dialog(this, ui::outputSourceOf(*oBrowse));
    dialog.oHeader->setText(QStringLiteral("Facturas Canceladas"));
    dialog.lAutoLand = true;
    dialog.exec();
  });
  connect(oExcel, &QPushButton::clicked, this, [this] {
    ui::ZBrowse2Excel dialog(this, ui::outputSourceOf(*oBrowse));
    dialog.oTitle->setText(QStringLiteral("Facturas Canceladas"));
    dialog.exec();
  });
  connect(oSalir, &QPushButton::clicked, this, [this] { Close(); });
  oBrowse->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu holds one action; EstatusSAT runs only when that action is chosen, and dismissing the
  // menu does nothing.
  connect(oBrowse, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    QAction* estatus = menu.addAction(QStringLiteral("Estatus en el SAT"));
    if (menu.exec(oBrowse->viewport()->mapToGlobal(at)) == estatus) EstatusSAT();
  });
  mostrar();
}

void TFactsCanceladas::EstatusSAT() {
  const int row = oBrowse->CurrentRow();
  // CurrentRow is taken as 1-based: 0, or any row past the list such as on an empty grid, returns
  // without asking.
  if (row < 1 || size_t(row) > filas_.size()) return;
  const FilaCancelada& f = filas_[size_t(row) - 1];
  // The row's query goes through SATCONSULTA with the company's RFC and the answer is shown in an
  // information box; neither filas_ nor the grid changes.
  SATCONSULTA(
      DatosConsultaSAT{cfdi_xml::setting("EMPRESA_RFC"), f.rfcReceptor, f.total, f.uuid},
      [](const std::string& titulo, const std::string& texto) { foundation::ZMSGINFO(texto, titulo); });
}

void TFactsCanceladas::Consultar() {
  FiltroCanceladas filtro;
  filtro.inicial = oInicial->Date();
  if (oRango->isChecked()) filtro.final = oFinal->Date();
  // The branch key is the first two characters of the chosen entry's text.
  if (oAlmacenes->currentIndex() > 0) filtro.almacen = oAlmacenes->currentText().left(2).toStdString();
  try {
    // A read failure is shown, and the list is emptied so mostrar clears the grid.
    filas_ = facturasCanceladas(filtro, *facturas_, *cfdDocs_, clientes_.get());
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo leer la relación:\r\n") + e.what());
    filas_.clear();
  }
  if (oConsultarSAT->isChecked() && !filas_.empty()) {
    // The SAT is asked on a worker: no table is touched there, only the rows copied here.
    std::atomic<bool> cancelar{false};
    QProgressDialog progreso(QStringLiteral("Consultando al SAT..."), QStringLiteral("Cancelar"), 0,
                             int(filas_.size()), this);
    // The window-modal dialog blocks the form during the nested loop; a minimum duration of 0
    // shows it at once.
    progreso.setWindowModality(Qt::WindowModal);
    progreso.setMinimumDuration(0);
    // Cancel only sets the flag: the worker stops before its next row, and with the default
    // connector a query in progress is broken off through its executor.
    connect(&progreso, &QProgressDialog::canceled, this, [&cancelar] { cancelar = true; });
    foundation::BackgroundJob job;
    // Each report sets the dialog's value to rows done; its maximum was fixed at the list's size.
    connect(&job, &foundation::BackgroundJob::progressed, &progreso,
            [&progreso](qint64 done, qint64, const QString&) { progreso.setValue(int(done)); });
    QEventLoop espera;
    connect(&job, &foundation::BackgroundJob::finished, &espera, &QEventLoop::quit);
    // The worker gets a copy; filas_ is replaced only after the job ends, so a cancelled run keeps
    // the answered rows and leaves the rest with empty statuses.
    std::vector<FilaCancelada> filas = filas_;
    const std::string rfc = cfdi_xml::setting("EMPRESA_RFC");
    job.start([&](foundation::JobControl& control) {
      consultarSATCanceladas(
          filas, rfc, &cancelar,
          [&control](size_t hechas, size_t total) { control.progress(int64_t(hechas), int64_t(total)); },
          consultaSAT);
      return core::Value(true);
    });
    // The nested loop keeps the interface alive until finished; job.wait then makes sure the
    // worker has returned before its copy is taken.
    espera.exec();
    job.wait();
    filas_ = std::move(filas);
  }
  mostrar();
}

// The whole grid array is rebuilt from filas_ on each call; the order of values here fixes the
// column indexes given in the constructor.
void TFactsCanceladas::mostrar() {
  core::Array rows;
  rows.reserve(filas_.size());
  for (const FilaCancelada& f : filas_)
    rows.push_back(core::Value::array({f.status, f.estatusSAT, f.estatusCFDi, f.almacen, f.serie, f.folio,
                                       f.uuid, f.cliente, f.condicion, f.total, core::Value(long(f.recno))}));
  oBrowse->SetArray(core::Value::array(std::move(rows)));
  oBrowse->Refresh();
}

}  // namespace noravik::cfdi_services
