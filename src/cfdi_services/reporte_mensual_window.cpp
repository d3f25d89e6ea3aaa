/*
 * Window of the monthly fiscal report. It owns a ReporteMensualFE, whose memory table feeds a
 * grid, and holds the invoices, credit notes and customers tables it collects from. "Buscar" fills
 * the report for the chosen month and year and refreshes the grid. "Exportar Archivo" writes the
 * report file into the XML folder under the company RFC. The print and workbook buttons send the
 * grid as it stands.
 */
#include "cfdi_services/reporte_mensual_window.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/settings/appdata.h"
#include "ui/grid_output_dialogs.h"

namespace noravik::cfdi_services {

namespace {

// Index 0 is January, so the combo's currentIndex() + 1 is the month number Buscar and Exportar
// expect.
const char* const kMeses[] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                              "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

ui::TDBBrwColumn column(const char* header, const char* field, const char* picture = "") {
  ui::TDBBrwColumn c;
  c.cHeader = QString::fromUtf8(header);
  c.cField = field;
  c.cPicture = picture;
  return c;
}

}  // namespace

// Each table not given is opened by name, so the window can run on its own or share tables the
// caller already has open.
TRepMensualFE::TRepMensualFE(QWidget* parent, std::shared_ptr<data::TDBFDataSet> facturas,
                             std::shared_ptr<data::TDBFDataSet> notas,
                             std::shared_ptr<data::TDBFDataSet> clientes)
    : ui::TForm(parent),
      facturas_(facturas ? std::move(facturas) : data::ZDBUSE("Facturas")),
      notas_(notas ? std::move(notas) : data::ZDBUSE("NotaCred")),
      clientes_(clientes ? std::move(clientes) : data::ZDBUSE("Clientes")) {
  setWindowTitle(QStringLiteral("Reporte Fiscal"));
  resize(900, 560);
  oMes = new QComboBox(this);
  for (const char* mes : kMeses) oMes->addItem(QString::fromUtf8(mes));
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  // The combo starts on the working date's month; with no working date it starts on January.
  oMes->setCurrentIndex(working.isEmpty() ? 0 : working.month() - 1);
  oAno = new QSpinBox(this);
  oAno->setRange(1900, 9999);
  // The year follows the working date, or today's year when there is no working date.
  oAno->setValue(working.isEmpty() ? core::Date::today().year() : working.year());
  oNotasCredito = new QCheckBox(QStringLiteral("Incluír Notas de Crédito"), this);
  oBuscar = new ui::TButton(QStringLiteral("&Buscar"), this);
  auto* criteria = new QHBoxLayout;
  criteria->addWidget(new QLabel(QStringLiteral("Mes:"), this));
  criteria->addWidget(oMes);
  criteria->addWidget(new QLabel(QStringLiteral("Año:"), this));
  criteria->addWidget(oAno);
  criteria->addWidget(oNotasCredito);
  criteria->addStretch();
  criteria->addWidget(oBuscar);

  data::TDBFDataSet& rows = oReporte.tabla();
  // A computed column that joins series and folio with a dash, for example "A-15", so the grid
  // shows them in a single column.
  rows.AddUserField("SERIEFOLIO", [](data::TDBFDataSet& t) {
    return core::Value(cfdi_xml::fieldTrim(&t, "SERIE") + "-" + cfdi_xml::fieldTrim(&t, "FOLIO"));
  });
  oBrowse = new ui::TDBBrowse(this);
  oBrowse->AddColumn(column("Tipo", "TIPO"));
  oBrowse->AddColumn(column("St", "STATUS"));
  oBrowse->AddColumn(column("Fecha", "FECHA"));
  oBrowse->AddColumn(column("Serie/Folio", "SERIEFOLIO"));
  // This column shows the RFC field, which is left empty when the customer could not be found.
  oBrowse->AddColumn(column("RFC/Nombre Cliente", "RFC"));
  oBrowse->AddColumn(column("IVA", "IVA", "999,999,999.99"));
  oBrowse->AddColumn(column("Total", "TOTAL", "999,999,999,999.99"));
  oBrowse->AddColumn(column("Núm. Apr.", "APROBANUM"));
  oBrowse->AddColumn(column("Año Apr.", "APROBANO"));
  // Bound after its columns are given: a grid bound first shows every field of the table.
  oBrowse->SetDataSet(rows.shared_from_this());
  oBrowse->FitColumns();

  oExportar = new ui::TButton(QStringLiteral("Exportar Archivo"), this);
  oImprimir = new ui::TButton(QStringLiteral("Imprimir"), this);
  oExcel = new ui::TButton(QStringLiteral("Exportar a Excel"), this);
  oCerrar = new ui::TButton(QStringLiteral("Cerrar"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(oExportar);
  buttons->addWidget(oImprimir);
  buttons->addWidget(oExcel);
  buttons->addStretch();
  buttons->addWidget(oCerrar);
  oUbicacion =
      new QLabel(QStringLiteral("Ubicación: ") + QString::fromStdString(carpetaXml().string()), this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(criteria);
  layout->addWidget(oBrowse, 1);
  layout->addLayout(buttons);
  layout->addWidget(oUbicacion);

  connect(oBuscar, &QPushButton::clicked, this, [this] { Buscar(); });
  connect(oExportar, &QPushButton::clicked, this, [this] { ExportarArchivo(); });
  connect(oImprimir, &QPushButton::clicked, this, [this] { ui::browseToPrinter(this, *oBrowse); });
  connect(oExcel, &QPushButton::clicked, this, [this] { ui::browseToExcel(this, *oBrowse); });
  connect(oCerrar, &QPushButton::clicked, this, [this] { Close(); });
}

void TRepMensualFE::Buscar() {
  QProgressBar* bar = foundation::WAITON(
      "Reporte de Ventas", "Revisando Facturas y Notas de Crédito, Canceladas y Activas\r\nEspere...", 100);
  try {
    // Credit notes are passed only while the checkbox is ticked; a null table is skipped by the
    // report.
    oReporte.Buscar(oMes->currentIndex() + 1, oAno->value(), facturas_.get(),
                    oNotasCredito->isChecked() ? notas_.get() : nullptr, clientes_.get(),
                    [bar](size_t done, size_t total) {
                      // WAITON may give no bar, hence the check. The percentage is done * 100 /
                      // total, so 25 of 200 gives 12, and a total of 0 shows 100 rather than
                      // dividing by zero.
                      if (bar) bar->setValue(total ? static_cast<int>(done * 100 / total) : 100);
                      foundation::WAITSAY();
                    });
    // The wait box is closed on both paths. Without the call in the catch it would stay open after
    // a failure.
    foundation::WAITOFF();
  } catch (const std::exception& e) {
    foundation::WAITOFF();
    foundation::ZMSGSTOP(std::string("No se pudo revisar el mes:\r\n") + e.what(), "Reporte de Ventas");
  }
  // The grid is refreshed even after a failure, so it shows whatever rows the table holds at that
  // moment.
  oBrowse->Refresh();
  oBrowse->GoTop();
}

void TRepMensualFE::ExportarArchivo() {
  try {
    // Uses the month and year currently shown in the window, which may differ from those of the
    // last Buscar.
    const std::filesystem::path file = oReporte.Exportar(carpetaXml(), cfdi_xml::setting("EMPRESA_RFC"),
                                                         oMes->currentIndex() + 1, oAno->value());
    foundation::ZMSGINFO("Se ha crado el archivo Reporte de Ventas:\r\n" + file.string(),
                         "Exportando Ventas");
  } catch (const std::exception& e) {
    // Exportar reports every problem, including an empty RFC, as an exception whose text is shown
    // as it is.
    foundation::ZMSGSTOP(e.what(), "Exportando Ventas");
  }
}

}  // namespace noravik::cfdi_services
