/*
 * Builds the addenda dialogs. The base TAddendas finds the stamped XML through a locator and
 * writes a suffixed copy of it that carries the addenda, and two windows collect a retailer's
 * fields. Each window runs InitDatas in its constructor, shows the file name and sets its button.
 * On a click it reads the namespace and schema from the settings, stores a suffix and a content
 * closure, and calls MakeAddenda, which writes the copy, reports the result and clears both. The
 * ten-field window is a host dialog holding a page widget that reaches back to the host's file
 * field and writer.
 */
#include "cfdi_addenda_ui/addenda_windows.h"

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "cfdi_xml/addenda.h"
#include "cfdi_xml/build_support.h"
#include "foundation/boxes/message_box.h"

namespace noravik::cfdi_addenda_ui {

namespace fs = std::filesystem;

namespace {

// A centred bold title four points larger than the label's default font, owned by parent.
QLabel* banner(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  QFont f = label->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 4);
  label->setFont(f);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// The "Generar Addenda" and "Salir" buttons at the foot of a window or page.
void addButtons(QWidget* owner, QVBoxLayout* layout, QPushButton*& anexar, QPushButton*& salir) {
  // The buttons are returned through the reference arguments so callers can connect them
  // afterwards.
  auto* buttons = new QHBoxLayout;
  anexar = new QPushButton("Generar Addenda", owner);
  salir = new QPushButton("Salir", owner);
  buttons->addStretch();
  buttons->addWidget(anexar);
  buttons->addWidget(salir);
  layout->addLayout(buttons);
}

// A retailer's namespace and schema location come from the settings; none is ours to invent.
bool retailerSettings(const char* retailer, const char* nsKey, const char* schemaKey, std::string& ns,
                      std::string& schema) {
  // Both settings must be non-empty; otherwise a stop message names the retailer and both keys,
  // and false tells the caller to write nothing.
  ns = cfdi_xml::setting(nsKey);
  schema = cfdi_xml::setting(schemaKey);
  if (!ns.empty() && !schema.empty()) return true;
  foundation::ZMSGSTOP(std::string("Falta configurar el espacio de nombres y el esquema de la Addenda ") +
                       retailer + " (" + nsKey + ", " + schemaKey + ").");
  return false;
}

}  // namespace

TAddendas::TAddendas(StampedXmlLocator locator, QWidget* parent)
    : QDialog(parent), locator_(std::move(locator)) {
  setWindowTitle("Addendas");
}

void TAddendas::InitDatas() {
  // Without a locator the empty StampedXml leads to the "select a document" message.
  const StampedXml where = locator_ ? locator_() : StampedXml{};
  cDirXML = where.dir;
  cXMLFactura = where.name;
  if (cXMLFactura.empty()) {
    foundation::ZMSGSTOP("Seleccione el Documento para Anexar Addenda.");
    return;
  }
  std::error_code ec;
  // Checks dir/name.XML; with the error_code overload an unreadable folder counts as a missing
  // file instead of throwing.
  if (!fs::is_regular_file(cDirXML / (cXMLFactura + ".XML"), ec)) {
    foundation::ZMSGSTOP("No se puede Localizar el XML del Documento.\r\n" + cXMLFactura);
    cXMLFactura.clear();
  }
}

bool TAddendas::MakeAddenda() {
  // Needs both a found file and a content writer; with either missing nothing is written and no
  // message is shown.
  if (cXMLFactura.empty() || !oNodoAddenda) return false;
  const cfdi_xml::AddendaResult r =
      cfdi_xml::writeAddenda(cDirXML / (cXMLFactura + ".XML"), cAddendaNombre, oNodoAddenda);
  // The suffix and writer are cleared whatever the result, the suffix to empty rather than back to
  // "Addenda", so each attempt must set both again.
  cAddendaNombre.clear();
  oNodoAddenda = nullptr;
  if (!r.ok) {
    foundation::ZMSGSTOP(r.message);
    return false;
  }
  // Only a successful write replaces written_, so archivoEscrito keeps the last good copy after a
  // failure.
  written_ = r.file;
  foundation::ZMSGINFO(r.message);
  return true;
}

TAddendaWillys::TAddendaWillys(StampedXmlLocator locator, QWidget* parent)
    : TAddendas(std::move(locator), parent) {
  setWindowTitle("Addenda Willys");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(banner(this, "Anexo de Addenda Willys"));
  auto* form = new QFormLayout;
  oFactura = new QPlainTextEdit(this);
  oFactura->setReadOnly(true);
  oFactura->setMaximumHeight(60);
  form->addRow("Factura:", oFactura);
  oOrden = new QLineEdit(this);
  oOrden->setMaxLength(20);
  form->addRow(QString::fromUtf8("Órden de Compra:"), oOrden);
  layout->addLayout(form);
  addButtons(this, layout, oBtnAnexar, oBtnSalir);

  // The filter catches focus leaving the order field, so the check runs on leaving as well as on
  // Enter.
  oOrden->installEventFilter(this);
  // Any edit drops the earlier check and disables the button until the number is checked again.
  connect(oOrden, &QLineEdit::textEdited, this, [this] {
    lOrdenOk = false;
    BtnAnexarCheckState();
  });
  // Enter passes the add button as the destination, so the check always runs.
  connect(oOrden, &QLineEdit::returnPressed, this, [this] { Edit1Exit(oBtnAnexar); });
  connect(oBtnAnexar, &QPushButton::clicked, this, [this] { BtnAnexarClick(); });
  connect(oBtnSalir, &QPushButton::clicked, this, &QDialog::reject);

  // Runs after the widgets exist because BtnAnexarCheckState reads oOrden; when no file is found
  // the button stays disabled.
  InitDatas();
  oFactura->setPlainText(QString::fromStdString(cXMLFactura));
  BtnAnexarCheckState();
}

bool TAddendaWillys::eventFilter(QObject* watched, QEvent* event) {
  if (watched == oOrden && event->type() == QEvent::FocusOut) Edit1Exit(QApplication::focusWidget());
  return TAddendas::eventFilter(watched, event);
}

void TAddendaWillys::Edit1Exit(QWidget* next) {
  // Heading for the exit button leaves lOrdenOk as it is, so closing never brings up the warning.
  if (next == oBtnSalir) return;
  // The whole text must be the order number: letters or digits, a dash and digits.
  lOrdenOk = cfdi_xml::validWillysOrder(oOrden->text().toStdString());
  // A blank field gets no warning, yet lOrdenOk stays false and the button stays disabled.
  if (!lOrdenOk && !oOrden->text().trimmed().isEmpty()) {
    foundation::ZMSGWARNING("Estructura del Folio es Inválida.\r\nReintente.");
    oOrden->setFocus();
  }
  BtnAnexarCheckState();
}

void TAddendaWillys::BtnAnexarCheckState() {
  oBtnAnexar->setEnabled(!cXMLFactura.empty() && !oOrden->text().trimmed().isEmpty() && lOrdenOk);
}

void TAddendaWillys::BtnAnexarClick() {
  if (!lOrdenOk) return;
  std::string ns, schemaBase;
  if (!retailerSettings("Willys", "Addendas_WillysNamespace", "Addendas_WillysEsquemas", ns, schemaBase))
    return;
  const std::string order = oOrden->text().toStdString();
  // The copy goes beside the stamped file, whatever Addendas_Sobreescribir says.
  cAddendaNombre = "_Willys";
  // The closure holds copies of the order and the settings, so they are still there when
  // MakeAddenda calls it.
  oNodoAddenda = [order, ns, schemaBase](xml::Element a) {
    cfdi_xml::addendaWillys(a, order, ns, schemaBase);
  };
  // The dialog closes as accepted only when the copy was written; after a failure it stays open.
  if (MakeAddenda()) accept();
}

namespace {

// Labels in the order of oCampos; index 9 is the currency field, which the constructor fills with
// "MXN".
constexpr std::array<const char*, 10> kPemexLabels = {
    "Contrato:",  "Surtimiento:", "Estimación:", "Acreedor:", "Entrada:",
    "Ejercicio:", "VU. Región:",  "Ficha E.:",   "Ficha F.:", "Moneda:"};

}  // namespace

TAddendaPemex::TAddendaPemex(TAddendaPemexHost* host) : QWidget(host), host_(host) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(banner(this, "Anexo de Addenda PeMex"));
  auto* form = new QFormLayout;
  for (size_t i = 0; i < oCampos.size(); ++i) {
    oCampos[i] = new QLineEdit(this);
    form->addRow(QString::fromUtf8(kPemexLabels[i]), oCampos[i]);
  }
  oCampos[9]->setText("MXN");
  layout->addLayout(form);
  addButtons(this, layout, oBtnAnexar, oBtnSalir);
  connect(oBtnAnexar, &QPushButton::clicked, this, [this] { BtnAnexarClick(); });
  // Exit rejects the host dialog, closing the whole window and not only this page.
  connect(oBtnSalir, &QPushButton::clicked, host_, &QDialog::reject);
}

std::array<std::string, 10> TAddendaPemex::fields() const {
  std::array<std::string, 10> out;
  for (size_t i = 0; i < out.size(); ++i) out[i] = oCampos[i]->text().toStdString();
  return out;
}

void TAddendaPemex::BtnAnexarCheckState() {
  // Reads the host's file field, so the host fills that field before it calls this, as its
  // constructor does.
  oBtnAnexar->setEnabled(!host_->oXMLArchivo->text().isEmpty());
}

void TAddendaPemex::BtnAnexarClick() {
  if (host_->oXMLArchivo->text().isEmpty()) return;
  std::string ns, schema;
  if (!retailerSettings("Pemex", "Addendas_PemexNamespace", "Addendas_PemexEsquema", ns, schema)) return;
  host_->cAddendaNombre = "_Pemex";
  // fields() is read once here, so the values written are those shown at the moment of the click.
  host_->oNodoAddenda = [values = fields(), ns, schema](xml::Element a) {
    cfdi_xml::addendaPemex(a, values, ns, schema);
  };
  if (host_->MakeAddenda()) host_->accept();
}

TAddendaPemexHost::TAddendaPemexHost(StampedXmlLocator locator, QWidget* parent)
    : TAddendas(std::move(locator), parent) {
  setWindowTitle("Addenda Pemex");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  oXMLArchivo = new QLineEdit(this);
  oXMLArchivo->setReadOnly(true);
  form->addRow("Factura:", oXMLArchivo);
  layout->addLayout(form);
  // The page exists before InitDatas runs; its button state is set only after the file name has
  // been filled in.
  oPagina = new TAddendaPemex(this);
  layout->addWidget(oPagina);
  InitDatas();
  oXMLArchivo->setText(QString::fromStdString(cXMLFactura));
  oPagina->BtnAnexarCheckState();
}

}  // namespace noravik::cfdi_addenda_ui
