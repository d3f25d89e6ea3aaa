/*
 * Builds an invoice's "more data" window and its SAT keys dialog. TFacturaMas loads the invoice's
 * extra data by series and folio, taking the certifying provider from the stamp of its PAC XML,
 * and shows it. TFacturaMasDatos adds a payments tab, a receivables tab enabled only for credit
 * invoices, and a viewer. TSATCPSUM captures the unit key and the product-or-service key, each
 * chosen from a SAT catalog by F2 or the edit's button callback, and checks them on saving when
 * the XML version setting calls for it.
 */
#include "invoices/factura_mas.h"

#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <exception>

#include "catalogs/catalogo_sat.h"
#include "cfdi_services/sat_consulta.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "invoices/invoice_helpers.h"
#include "platform/core/error.h"
#include "printing/cfdi/datos_cfdi.h"
#include "printing/cfdi/xml_report.h"

namespace noravik::invoices {

using core::Value;
namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) {
  // The size is passed so bytes after an embedded null are kept.
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Value amount(const std::optional<core::Decimal>& m) {
  // A missing amount becomes nil in the row rather than zero.
  return m ? Value(*m) : Value();
}

std::string lowerCase(std::string s) {
  // The unsigned char cast keeps bytes above 127 valid for std::tolower; only single bytes change,
  // so ".XML" becomes ".xml".
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---- TFacturaMas ----

TFacturaMas::TFacturaMas(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                         QWidget* parent)
    : documents::TDocumentoMas(parent),
      source_(std::move(source)),
      serie_(std::move(serie)),
      folio_(std::move(folio)) {}

std::unique_ptr<cfdi_services::CfdiSource> TFacturaMas::fuente() {
  return invoiceCfdiSource(source_, serie_, folio_);
}

void TFacturaMas::FormInitialize() {
  // The provider that stamped the invoice, from the stamp of its XML.
  std::optional<std::string> proveedor;
  for (const fs::path& file : ArchivosPAC()) {
    if (lowerCase(file.extension().string()) != ".xml") continue;
    // The loop stops at the first XML whose stamp reads, even when that stamp has no provider
    // name; proveedor then stays empty.
    if (const auto t = printing::TIMBREFISCALHASH(file, printing::satCatalogLookup())) {
      const Value name = t->asObject().get("NombreProvCertif", Value());
      if (name.isText() && !name.asText().empty()) proveedor = name.asText();
      break;
    }
  }
  datos = leeFacturaMas(source_, serie_, folio_, proveedor);
  // With no data read, Muestra gets a null pointer; its second argument is series and folio joined
  // with no separator.
  Muestra(datos ? &*datos : nullptr, serie_ + folio_);
}

void TFacturaMas::RecalculaCosto() {
  try {
    invoices::RecalculaCosto(source_, serie_, folio_);
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description());
  }
}

void TFacturaMas::keyPressEvent(QKeyEvent* event) {
  // The mask test lets other modifiers through, so Ctrl+Shift+F11 also recalculates; all other
  // keys go to the base class.
  if (event->key() == Qt::Key_F11 && (event->modifiers() & Qt::ControlModifier)) {
    RecalculaCosto();
    return;
  }
  TDocumentoMas::keyPressEvent(event);
}

// ---- TDoctoPagos ----

TDoctoPagos::TDoctoPagos(QWidget* parent) : ui::ZFolderPage(parent) {
  auto* layout = new QVBoxLayout(this);
  oBrw = new ui::TArrayBrowse(this);
  oBrw->AddColumn(ui::readOnlyColumn("Concepto", 1));
  oBrw->AddColumn(ui::readOnlyColumn("Monto $", 2, 'N', "999,999.99"));
  // Starts with an empty array so Rows and the browse have an array before FormInitialize runs.
  oBrw->SetArray(Value(std::make_shared<core::Array>()));
  layout->addWidget(oBrw);
}

void TDoctoPagos::FormInitialize(const std::vector<FilaPago>& pagos) {
  auto rows = std::make_shared<core::Array>();
  for (const FilaPago& p : pagos)
    rows->push_back(Value(std::make_shared<core::Array>(core::Array{Value(p.concepto), amount(p.monto)})));
  oBrw->SetArray(Value(rows));
}

int TDoctoPagos::Rows() const {
  // Gives 0 when the browse holds something other than an array.
  return oBrw->Array().isArray() ? static_cast<int>(oBrw->Array().asArray().size()) : 0;
}

// ---- TFacturaMasDatos ----

TFacturaMasDatos::TFacturaMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie,
                                   std::string folio, QWidget* parent)
    : TFacturaMas(std::move(source), std::move(serie), std::move(folio), parent) {
  tituloDeRegistro("Más Datos de Facturas");
}

void TFacturaMasDatos::CreateForm() {
  // Loads datos first, because the payments tab and the credit check below both read it.
  FormInitialize();
  oPagos = new TDoctoPagos(oFolder);
  oPagos->cTipo = "f";
  oPagos->cFolio = folio_ + " ";
  if (datos) oPagos->FormInitialize(datos->pagos);
  oFolder->addTab(oPagos, QStringLiteral("Otros"));

  oCxC = new receivables::TCxCFolio(source_, serieKey(serie_), folioKey(folio_), oFolder);
  const int cxc = oFolder->addTab(oCxC, QStringLiteral("Cuenta x Cobrar"));
  // The tab is always added but is enabled only when data was read and the invoice is on credit;
  // the page itself gets the same state.
  oFolder->setTabEnabled(cxc, datos && datos->credito());
  oCxC->setEnabled(datos && datos->credito());

  oVisor = agregaVisor(QStringLiteral("Factura Electrónica"));
}

// ---- TSATCPSUM ----

namespace {

const char* const kFinLinea = "\r\n";

}  // namespace

TSATCPSUM::TSATCPSUM(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Datos 3.3"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  oUniMedida = new ui::TEditBtn(this);
  oUniMedida->setToolTip(QStringLiteral("Clave de Unidad de Medida del SAT (F2 o el botón para buscarla)"));
  oProdServ = new ui::TEditBtn(this);
  oProdServ->setToolTip(QStringLiteral("Clave de Producto o Servicio del SAT (F2 o el botón para buscarla)"));
  form->addRow(QStringLiteral("Clave U.Medida:"), oUniMedida);
  form->addRow(QStringLiteral("Clave Prod./Serv.:"), oProdServ);
  layout->addLayout(form);
  oUniMedida->OnBtnClickF3 = [this](ui::TEditBtn&, const Value&) {
    PickUnidad();
    return Value();
  };
  oProdServ->OnBtnClickF3 = [this](ui::TEditBtn&, const Value&) {
    PickProdServ();
    return Value();
  };
  // The filter lets F2 in either edit open its catalog, alongside the button callbacks set above.
  for (ui::TEditBtn* edit : {oUniMedida.data(), oProdServ.data()}) edit->installEventFilter(this);

  auto* buttons = new QHBoxLayout;
  oGrabar = new QPushButton(QStringLiteral("Grabar"), this);
  oGrabar->setToolTip(QStringLiteral("Grabar los datos modificados"));
  oCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
  connect(oGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  // Cancel closes with result 2; Grabar closes with 1 only after its checks pass.
  connect(oCancelar, &QPushButton::clicked, this, [this] { done(2); });
  buttons->addStretch(1);
  buttons->addWidget(oGrabar);
  buttons->addWidget(oCancelar);
  layout->addLayout(buttons);
}

namespace {

std::optional<std::string> pickFromCatalog(QWidget* owner, const std::string& file,
                                           const std::vector<std::string>& fields, const std::string& title) {
  catalogs::TQCatalogoSAT pick(owner);
  pick.cTableName = file;
  std::string cols;
  // The fields are joined with commas, so {"clave", "nombre"} gives "clave,nombre"; the first
  // field is the key that comes back.
  for (const auto& f : fields) cols += (cols.empty() ? "" : ",") + f;
  pick.cFields = cols;
  pick.setWindowTitle(q(title));
  const std::string keyField = fields.front();
  pick.OnGetData = [keyField](catalogs::TQCatalogoSAT& w, const Value& row) {
    if (row.isObject()) w.xDataResult = row.asObject().get(keyField, Value());
  };
  // Nothing comes back when the dialog does not end with 1 or when no row gave a key value.
  if (pick.exec() != 1 || pick.xDataResult.isNil()) return std::nullopt;
  return pick.xDataResult.toDisplay();
}

}  // namespace

void TSATCPSUM::PickUnidad() {
  const std::vector<std::string> fields = {"clave", "nombre", "simbolo", "descripcion"};
  const std::string title = "Clave de Unidad de Medida";
  // A picker set on the dialog replaces the catalog window and gets the current text; a chosen key
  // is trimmed before it goes in, and no choice leaves the text as it is.
  const auto key = picker ? picker("catUniMedida.txt", fields, title, oUniMedida->text().toStdString())
                          : pickFromCatalog(this, "catUniMedida.txt", fields, title);
  if (key) oUniMedida->setText(q(std::string(foundation::trimBlanks(*key))));
}

void TSATCPSUM::PickProdServ() {
  const std::vector<std::string> fields = {"claveprodserv", "descrip"};
  const std::string title = "Clave de Productos o Servicios";
  const auto key = picker ? picker("catCveProdServicio.txt", fields, title, oProdServ->text().toStdString())
                          : pickFromCatalog(this, "catCveProdServicio.txt", fields, title);
  if (key) oProdServ->setText(q(std::string(foundation::trimBlanks(*key))));
}

bool TSATCPSUM::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
    // F2 is consumed only for the two edits; every other event goes to TForm.
    if (watched == oUniMedida) {
      PickUnidad();
      return true;
    }
    if (watched == oProdServ) {
      PickProdServ();
      return true;
    }
  }
  return ui::TForm::eventFilter(watched, event);
}

bool TSATCPSUM::Grabar() {
  // The keys are required only when CFD_VersionXML is "CFDV3.3"; with any other value, saving
  // closes the dialog without checks.
  if (foundation::appdataGet<std::string>("CFD_VersionXML", "") == "CFDV3.3") {
    // Blanks alone count as empty, and focus moves to the field that failed.
    if (oUniMedida->text().trimmed().isEmpty()) {
      foundation::ZMSGSTOP(std::string("El dato Clave Unidad de Medida no puede quedar vacío") + kFinLinea +
                           "Verifíque.");
      oUniMedida->setFocus();
      return false;
    }
    if (oProdServ->text().trimmed().isEmpty()) {
      foundation::ZMSGSTOP(std::string("El dato Clave de Producto o Servicio no puede quedar vacío") +
                           kFinLinea + "Verifíque.");
      oProdServ->setFocus();
      return false;
    }
  }
  done(1);
  return true;
}

}  // namespace noravik::invoices
