#include "invoices/factura_page.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTime>
#include <QVBoxLayout>

#include "catalogs/catalogo_sat.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "cfdi_xml/reglas_sat.h"
#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/document_checks.h"
#include "documents/document_substitute.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/working_date.h"
#include "foundation/text/chars.h"
#include "platform/core/check.h"
#include "platform/core/letter_case.h"
#include "receivables/ledger.h"
#include "sales/consulta_docs.h"
#include "ui/unsaved_work.h"

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using foundation::appdataGet;
using sales::SalesLine;

namespace {

const Decimal kCien(100);

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}
std::string ss(const QString& text) {
  return text.toStdString();
}

core::Date workingDate() {
  return foundation::workingDate();
}

core::Date fromQDate(const QDate& d) {
  return core::Date(d.year(), d.month(), d.day());
}
QDate toQDate(const core::Date& d) {
  return d.isEmpty() ? QDate() : QDate(d.year(), d.month(), d.day());
}

ui::TMaskEdit* rateField(QWidget* parent, const char* name, const char* picture = "99.9999") {
  auto* e = new ui::TMaskEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->SetPicture(picture);
  return e;
}

QTableWidget* table(QWidget* parent, const char* name, const QStringList& headers) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setHorizontalHeaderLabels(headers);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

std::string cellText(const QTableWidget* t, int row, int column) {
  const QTableWidgetItem* item = t->item(row, column);
  return item ? std::string(foundation::trimBlanks(ss(item->text()))) : std::string();
}

Decimal cellNumber(const QTableWidget* t, int row, int column) {
  std::string text = cellText(t, row, column);
  std::erase(text, ',');
  return Decimal::parse(text).value_or(Decimal());
}

void setCell(QTableWidget* t, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = t->item(row, column))
    item->setText(text);
  else
    t->setItem(row, column, new QTableWidgetItem(text));
}

// Hands the key presses of the page's grids to the page before the grids' own filters.
class KeyFilter : public QObject {
 public:
  KeyFilter(QObject* parent, std::function<bool(QObject*, QEvent*)> fn)
      : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject* watched, QEvent* event) override { return fn_(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> fn_;
};

// The sub-kind context with the customer's own retentions, once the customer is known.
SubtipoContexto contextoDe(const sales::SalesEditor& editor) {
  SubtipoContexto c = SubtipoContexto::fromAppData(editor.lRFCMoral);
  if (editor.lClienteOk) {
    c.clienteRetieneIVA = editor.lRetieneIVA;
    c.clienteRetieneISR = editor.lRetieneISR;
    c.clienteTasaIVARet = editor.nValorRetIVA;
    c.clienteTasaISRRet = editor.nValorISR;
  }
  return c;
}

}  // namespace

TFactura::TFactura(FacturaTablas tablas, InvoiceMode m, QWidget* parent)
    : sales::zDoctoVenta(tablas.clientes, parent),
      mode(m),
      lConsulta(m == InvoiceMode::Consulta),
      lEdicion(m == InvoiceMode::Edicion),
      lCopia(m == InvoiceMode::Copia),
      tablas_(std::move(tablas)) {
  editor.lConsulta = lConsulta;
  editor.lEdicion = lEdicion;
  editor.OnClienteExit = [this] { return ClienteValidar(); };
  OnAddRow = [](zDoctoVenta&) { return appdataGet<int>("Partidas_Factura", 0); };
  // Leaving a page with work not saved (a new invoice's lines, or anything typed or chosen since it
  // opened) asks first ("No" preselected: nothing is lost by a stray Enter).
  OnClose = [this](ui::ZFolderPage&, bool& close) {
    if (lConsulta || lGrabado) return;
    if ((!lEdicion && !doc().aPartidas.empty()) || Changed()) close = ui::abandonarDocumento();
  };
  connect(&clock_, &QTimer::timeout, this,
          [this] { oHora->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); });
}

TFactura::~TFactura() {
  // A cell editor still open gives its text when the page's widgets go, after the page's own data
  // went: nothing of it reaches the lines any more.
  if (oBrwPartidas) {
    oBrwPartidas->OnPostEdit = nullptr;
    oBrwPartidas->OnChange = nullptr;
  }
}

// ---- layout ----

void TFactura::CreateForm(bool lNew) {
  sales::zDoctoVenta::CreateForm(lNew);
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  NORAVIK_CHECK(layout, "the sales page lays its parts out in a column");
  layout->insertLayout(0, makeHeaderRow());
  layout->insertLayout(2, makeTaxSwitches());
  layout->insertLayout(3, makePaymentGrid());
  makeLinesFolder(*layout);
  makeComplementButtons(*layout);
  adaptLineGrid();
  connectHandlers();
  fillCatalogLists();
  startNewPage();
}

// The header: sub-kind, series and folio, dates, clock, currency.
QHBoxLayout* TFactura::makeHeaderRow() {
  auto* header = new QHBoxLayout;
  oSubtipo = new QComboBox(this);
  oSubtipo->setObjectName(QStringLiteral("subtipo"));
  for (const char* name : kSubtipoNombres) oSubtipo->addItem(QString::fromUtf8(name));
  oSerie = new ui::TNoEdit(this);
  oSerie->setObjectName(QStringLiteral("serie"));
  oSerie->setReadOnly(true);
  oFolio = new ui::TNoEdit(this);
  oFolio->setObjectName(QStringLiteral("folio"));
  oFolio->setReadOnly(true);
  oVence = new QDateEdit(QDate::currentDate(), this);
  oVence->setObjectName(QStringLiteral("vence"));
  oVence->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  oHora = new QLabel(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), this);
  oHora->setObjectName(QStringLiteral("hora"));
  oCancelada = new QLabel(QStringLiteral("CANCELADA"), this);
  oCancelada->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  oCancelada->hide();
  oMoneda = new QComboBox(this);
  oMoneda->setObjectName(QStringLiteral("moneda"));
  oMoneda->addItems({QStringLiteral("Pesos"), QStringLiteral("Dólares")});
  oTipoCambio = rateField(this, "tipoCambio", "99,999.9999");
  oTipoCambio->SetNumber(Decimal(1));
  header->addWidget(oSubtipo);
  header->addWidget(new QLabel(QStringLiteral("Serie:"), this));
  header->addWidget(oSerie);
  header->addWidget(new QLabel(QStringLiteral("Folio:"), this));
  header->addWidget(oFolio);
  header->addWidget(new QLabel(QStringLiteral("Vence:"), this));
  header->addWidget(oVence);
  header->addWidget(oHora);
  header->addWidget(oCancelada);
  header->addStretch();
  header->addWidget(oMoneda);
  header->addWidget(new QLabel(QStringLiteral("T.C.:"), this));
  header->addWidget(oTipoCambio);
  return header;
}

// The tax switches with their rates.
QHBoxLayout* TFactura::makeTaxSwitches() {
  auto* switches = new QHBoxLayout;
  oPredial = new QCheckBox(QStringLiteral("Predial"), this);
  oExento = new QCheckBox(QStringLiteral("Exento"), this);
  oISHSw = new QCheckBox(QStringLiteral("I.S.H."), this);
  oIEPSSw = new QCheckBox(QStringLiteral("I.E.P.S."), this);
  oRetIVA->setText(QStringLiteral("Ret. I.V.A."));
  oRetISR->setText(QStringLiteral("Ret. I.S.R.:"));
  oTasaIVARet = rateField(this, "tasaIvaRet");
  oTasaISRRet = rateField(this, "tasaIsrRet");
  oTasaISH = rateField(this, "tasaIsh");
  oTasaIVA = rateField(this, "tasaIva");
  oPropina = rateField(this, "propina", "999,999.99");
  for (QWidget* w : std::initializer_list<QWidget*>{oPredial, oExento, oISHSw, oTasaISH, oIEPSSw, oRetIVA,
                                                    oTasaIVARet, oRetISR, oTasaISRRet})
    switches->addWidget(w);
  switches->addWidget(new QLabel(QStringLiteral("%I.V.A.:"), this));
  switches->addWidget(oTasaIVA);
  switches->addWidget(new QLabel(QStringLiteral("Propina:"), this));
  switches->addWidget(oPropina);
  return switches;
}

// Condition, payment and related CFDI.
QGridLayout* TFactura::makePaymentGrid() {
  auto* payment = new QGridLayout;
  oCondicionTexto = new QLabel(QStringLiteral("Contado"), this);
  oCondicionTexto->setObjectName(QStringLiteral("condicionTexto"));
  oMetodoPago = new QComboBox(this);
  oMetodoPago->setObjectName(QStringLiteral("metodoPago"));
  oFormaPago = new QComboBox(this);
  oFormaPago->setObjectName(QStringLiteral("formaPago"));
  oCuenta = new ui::TEdit(this);
  oCuenta->setObjectName(QStringLiteral("cuenta"));
  oMotivoDesc = new ui::TEdit(this);
  oMotivoDesc->setObjectName(QStringLiteral("motivoDesc"));
  oTipoRelacion = new QComboBox(this);
  oTipoRelacion->setObjectName(QStringLiteral("tipoRelacion"));
  oFolioRelacionado = new ui::TEdit(this);
  oFolioRelacionado->setObjectName(QStringLiteral("folioRelacionado"));
  oBtnRelacionado = new ui::TButton(QStringLiteral("C.F.D.i."), this);
  oBtnRelacionado->setObjectName(QStringLiteral("btnRelacionado"));
  payment->addWidget(oCondicionTexto, 0, 0);
  payment->addWidget(new QLabel(QStringLiteral("Método de Pago:"), this), 0, 1);
  payment->addWidget(oMetodoPago, 0, 2);
  payment->addWidget(new QLabel(QStringLiteral("Forma de Pago:"), this), 0, 3);
  payment->addWidget(oFormaPago, 0, 4);
  payment->addWidget(new QLabel(QStringLiteral("#Cuenta:"), this), 0, 5);
  payment->addWidget(oCuenta, 0, 6);
  payment->addWidget(new QLabel(QStringLiteral("Tipo de Relación:"), this), 1, 0);
  payment->addWidget(oTipoRelacion, 1, 1, 1, 2);
  payment->addWidget(new QLabel(QStringLiteral("Folio Fiscal Relacionado:"), this), 1, 3);
  payment->addWidget(oFolioRelacionado, 1, 4);
  payment->addWidget(oBtnRelacionado, 1, 5);
  payment->addWidget(new QLabel(QStringLiteral("Motivo Descuento:"), this), 1, 6);
  payment->addWidget(oMotivoDesc, 1, 7);
  for (QComboBox* c : {oMetodoPago, oFormaPago, oTipoRelacion}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(16);
  }
  return payment;
}

// The lines folder: the grid moves into its first page, beside the comment, the local taxes, the
// INE complement and the legends.
void TFactura::makeLinesFolder(QVBoxLayout& layout) {
  oFolder = new QTabWidget(this);
  oFolder->setObjectName(QStringLiteral("folderPartidas"));
  const int gridAt = layout.indexOf(oBrwPartidas);
  NORAVIK_CHECK(gridAt >= 0, "the folder takes the lines grid's place in the page");
  layout.removeWidget(oBrwPartidas);
  oFolder->addTab(oBrwPartidas, QStringLiteral("Partidas"));
  auto* comment = new QWidget(oFolder);
  auto* commentLayout = new QVBoxLayout(comment);
  oComentario = new QPlainTextEdit(comment);
  oComentario->setObjectName(QStringLiteral("comentario"));
  oImpComenta = new QCheckBox(QStringLiteral("Imprimir Comentario"), comment);
  commentLayout->addWidget(oComentario);
  commentLayout->addWidget(oImpComenta);
  oFolder->addTab(comment, QStringLiteral("Comentario"));
  oRetLocales = table(oFolder, "retLocales",
                      {QStringLiteral("Retención"), QStringLiteral("%"), QStringLiteral("Monto")});
  oTrasLocales = table(oFolder, "trasLocales",
                       {QStringLiteral("Traslado"), QStringLiteral("%"), QStringLiteral("Monto")});
  oFolder->addTab(oRetLocales, QStringLiteral("Ret. Locales"));
  oFolder->addTab(oTrasLocales, QStringLiteral("Tras. Locales"));
  for (QTableWidget* grid : {oRetLocales, oTrasLocales}) {
    connect(grid, &QTableWidget::cellChanged, this, [this, grid](int row, int column) {
      if (loading_) return;
      if (column == 1) {
        const Decimal rate = cellNumber(grid, row, 1);
        if (!rate.isZero()) {
          loading_ = true;
          setCell(grid, row, 2, qs(complements::montoImpuestoLocal(doc().nSubtNeto, rate).toFixed(2)));
          loading_ = false;
        }
      }
      readLocalTaxes();
    });
  }
  oFolder->addTab(makeIneTab(), QStringLiteral("INE"));
  oLeyendas = table(
      oFolder, "leyendas",
      {QStringLiteral("Texto Leyenda*"), QStringLiteral("Norma"), QStringLiteral("Disposición Fiscal")});
  oFolder->addTab(oLeyendas, QStringLiteral("Leyendas"));
  oFolder->setCurrentIndex(0);
  layout.insertWidget(gridAt, oFolder, 1);
}

// The INE complement's fields; its rows scroll inside the folder, so the folder stays as low as the
// lines grid lets it.
QScrollArea* TFactura::makeIneTab() {
  auto* ine = new QWidget(oFolder);
  auto* ineLayout = new QGridLayout(ine);
  oINEProceso = new ui::TComboBox(ine);
  oINEProceso->setObjectName(QStringLiteral("ineProceso"));
  oINEProceso->addItems({QString(), QString::fromUtf8(complements::kProcesoOrdinario),
                         QString::fromUtf8(complements::kProcesoPrecampana),
                         QString::fromUtf8(complements::kProcesoCampana)});
  oINEComite = new ui::TComboBox(ine);
  oINEComite->setObjectName(QStringLiteral("ineComite"));
  oINEComite->addItems({QString(), QString::fromUtf8(complements::kComiteNacional),
                        QString::fromUtf8(complements::kComiteEstatal),
                        QString::fromUtf8(complements::kComiteDirectivo)});
  oINEIdContable = new ui::TEdit(ine);
  oINEIdContable->setObjectName(QStringLiteral("ineIdContable"));
  oINEIdContable->setMaxLength(6);
  oINEEntidad = new ui::TComboBox(ine);
  oINEEntidad->setObjectName(QStringLiteral("ineEntidad"));
  oINEAmbito = new ui::TComboBox(ine);
  oINEAmbito->setObjectName(QStringLiteral("ineAmbito"));
  oINEAmbito->addItems({QString(), QStringLiteral("Local"), QStringLiteral("Federal")});
  oINEIds = new QPlainTextEdit(ine);
  oINEIds->setObjectName(QStringLiteral("ineIds"));
  const std::pair<const char*, QWidget*> ineRows[] = {
      {"Tipo de Proceso:", oINEProceso}, {"Tipo de Comité:", oINEComite}, {"Id Contable:", oINEIdContable},
      {"Clave Entidad:", oINEEntidad},   {"Ámbito:", oINEAmbito},         {"Id's Contabilidad", oINEIds}};
  int r = 0;
  for (const auto& [label, w] : ineRows) {
    ineLayout->addWidget(new QLabel(QString::fromUtf8(label), ine), r, 0);
    ineLayout->addWidget(w, r++, 1);
  }
  fillIneStates();
  for (QComboBox* c : {static_cast<QComboBox*>(oINEProceso), static_cast<QComboBox*>(oINEComite)})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { ineRules(); });
  auto* ineScroll = new QScrollArea(oFolder);
  ineScroll->setFrameShape(QFrame::NoFrame);
  ineScroll->setWidgetResizable(true);
  ineScroll->setWidget(ine);
  return ineScroll;
}

// The states of the SAT catalog: the key bound, "key-name" shown.
void TFactura::fillIneStates() {
  oINEEntidad->AddItem(QString());
  oINEEntidad->aItemsBound.push_back(Value(std::string()));
  const Value states = data::SATARRAY("catEstados", Value::array({Value("estado"), Value("nombre")}),
                                      Value::array({Value("pais")}), Value::array({Value("MEX")}));
  if (states.isArray() && states.asArray().size() >= 2 && states.asArray()[0].isArray() &&
      states.asArray()[1].isArray()) {
    const core::Array& keys = states.asArray()[0].asArray();
    const core::Array& names = states.asArray()[1].asArray();
    for (size_t i = 0; i < keys.size() && i < names.size(); ++i) {
      if (!keys[i].isText() || keys[i].asText().empty()) continue;
      const std::string name = names[i].isText() ? names[i].asText() : std::string();
      oINEEntidad->AddItem(qs(keys[i].asText() + "-" + (data::capsLockOn() ? core::asciiUpper(name) : name)));
      oINEEntidad->aItemsBound.push_back(keys[i]);
    }
  }
}

// Comment and complement buttons beside "Grabar" (the transport complement is not offered), and the
// customer's "Datos".
void TFactura::makeComplementButtons(QVBoxLayout& layout) {
  auto* complementButtons = new QHBoxLayout;
  oBtnLeyendas = new ui::TButton(QStringLiteral("Leyendas"), this);
  oBtnImpLocales = new ui::TButton(QStringLiteral("Imp. Locales"), this);
  oBtnINE = new ui::TButton(QStringLiteral("I.N.E."), this);
  oBtnCartaPorte = new ui::TButton(QStringLiteral("Carta Porte"), this);
  oBtnCartaPorte->setEnabled(false);
  for (ui::TButton* b : {oBtnLeyendas, oBtnImpLocales, oBtnINE, oBtnCartaPorte}) {
    b->setToolTip(QStringLiteral("Complementos de CFDi"));
    complementButtons->addWidget(b);
  }
  // On the row of "Grabar", left of it: the totals and "Grabar" stay in sight on a small screen.
  if (auto* saveRow = layout.itemAt(layout.count() - 1)->layout())
    qobject_cast<QHBoxLayout*>(saveRow)->insertLayout(0, complementButtons);
  else
    layout.insertLayout(layout.indexOf(oFolder) + 1, complementButtons);
  connect(oBtnINE, &QPushButton::clicked, this, [this] { GlassBtn4Click(); });
  connect(oBtnImpLocales, &QPushButton::clicked, this, [this] { GlassBtn5aClick(); });
  connect(oBtnLeyendas, &QPushButton::clicked, this, [this] { GlassBtn6Click(); });
  oBtnSalir->setText(QStringLiteral("Cerrar"));
  oBtnDatos = new ui::TButton(QStringLiteral("Datos"), this);
  oBtnDatos->setObjectName(QStringLiteral("datos"));
  oClienteBotones->insertWidget(oClienteBotones->count() - 1, oBtnDatos);
  connect(oBtnDatos, &QPushButton::clicked, this, [this] { GlassBtn1aClick(); });
}

// The invoice's line grid: SAT keys, the student and the comment columns.
void TFactura::adaptLineGrid() {
  auto& columns = oBrwPartidas->Columns();
  const bool cfdi = SubtipoContexto::fromAppData(false).cfdi;
  for (auto& c : columns) {
    if (c.nIndex == SalesLine::kCodigo && cfdi) {
      c.cHeader = QStringLiteral("Cve.Prod/Ser");
      c.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value& v) {
        FactLibreCveProdSer();
        return doc().nLinea > 0 ? Value(doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].codigo) : v;
      };
    }
    if (c.nIndex == SalesLine::kUnidad && cfdi) {
      c.cHeader = QStringLiteral("Cve.Uni.Med.");
      c.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value& v) {
        FactLCveUniMedida();
        return doc().nLinea > 0 ? Value(doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].unidad) : v;
      };
    }
    if (c.nIndex == SalesLine::kTasaIVA) c.lEditable = appdataGet<bool>("CONFIG_CambiaIVA", false);
    if (c.nIndex == SalesLine::kComentario) c.lEditable = appdataGet<bool>("CONFIG_ComentarioVentas", false);
    if (c.nIndex == SalesLine::kDescuento && !cfdi)
      c.lEditable = appdataGet<bool>("CONFIG_CambiaDescto", false);
  }
  ui::TArrayBrwColumn alumno;
  alumno.cHeader = QStringLiteral("Alumno");
  alumno.nIndex = SalesLine::kAlumno;
  alumno.cType = 'C';
  alumno.lEditable = false;
  alumno.lFilter = false;
  alumno.lVisible = false;
  alumno.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value& v) {
    BrwPartidasColumn15BtnClick();
    return doc().nLinea > 0 ? Value(doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].alumno) : v;
  };
  oBrwPartidas->AddColumn(std::move(alumno));
  // The grid's cells go through the invoice's rules first (they run before the page's own).
  oBrwPartidas->OnPostEdit = [this](ui::TArrayBrowse& grid, int row, int column, const Value& value) {
    if (loading_) return;
    PartidaPostEdit(row, grid.Columns()[static_cast<size_t>(column - 1)].nIndex, value);
  };
}

void TFactura::connectHandlers() {
  auto* keys = new KeyFilter(this, [this](QObject* w, QEvent* e) { return gridKey(w, e); });
  // The page already watches every key of the program (its grid keys); the invoice's keys go first.
  QApplication::instance()->installEventFilter(keys);
  connect(oSubtipo, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(oMoneda, &QComboBox::activated, this, [this] { CbxDolaresChange(); });
  connect(oCondicion, &QComboBox::activated, this, [this] { RMCondicionChange(); });
  connect(oExento, &QCheckBox::clicked, this, [this] { CbxExentoChange(); });
  connect(oRetIVA, &QCheckBox::clicked, this, [this] { CbxRetencionesChange(); });
  connect(oRetISR, &QCheckBox::clicked, this, [this] { CbxRetencionesChange(); });
  connect(oISHSw, &QCheckBox::clicked, this, [this] { CbxISHChange(); });
  connect(oIEPSSw, &QCheckBox::clicked, this, [this] {
    estado.ieps = oIEPSSw->isChecked();
    applyEstado();
  });
  connect(oPredial, &QCheckBox::clicked, this, [this] {
    estado.predial = oPredial->isChecked();
    applyEstado();
  });
  for (ui::TMaskEdit* rate : {oTasaIVARet, oTasaISRRet, oTasaISH, oTasaIVA, oPropina})
    connect(rate, &QLineEdit::editingFinished, this, [this] { TasasChange(); });
  connect(oTipoRelacion, &QComboBox::currentIndexChanged, this, [this] {
    const bool pick = relacionConDocumento(ss(oTipoRelacion->currentText()));
    oBtnRelacionado->setEnabled(pick && !lConsulta);
    oBtnRelacionado->setFocusPolicy(pick ? Qt::StrongFocus : Qt::NoFocus);
  });
  connect(oBtnRelacionado, &QPushButton::clicked, this, [this] { GlassBtn1Click(); });
  // After the page's own customer exit (connected first, so it runs first): the invoice's switches.
  connect(oCliente, &QLineEdit::editingFinished, this, [this] { afterCustomerExit(); });
  connect(oBtnGrabar, &QPushButton::clicked, this, [this] { BtnGrabarClick(); });
}

void TFactura::fillCatalogLists() {
  const Value methods = data::SQLMETODOPAGOCARGA(false);
  if (methods.isArray())
    for (const Value& m : methods.asArray())
      if (m.isText()) oMetodoPago->addItem(qs(m.asText()));
  const Value relations = data::SQLTIPORELACIONCARGA(true);
  if (relations.isArray())
    for (const Value& t : relations.asArray())
      if (t.isText()) oTipoRelacion->addItem(qs(t.asText()));
  oBtnRelacionado->setEnabled(false);
  fillFormasPago(false);
}

// The start of a new page: the plain invoice, the folio it will take.
void TFactura::startNewPage() {
  oTasaIVA->SetNumber(SubtipoContexto::fromAppData(false).nImpuesto * kCien);
  if (const std::string rel = appdataGet<std::string>("cFolioFiscalRel", ""); !rel.empty())
    oFolioRelacionado->setText(qs(rel));
  estado = subtipoEstado("F", SubtipoContexto::fromAppData(false));
  applyEstado();
  // A new invoice is dated on the working date (the settings' date, not the machine's).
  fechaInicial_ = workingDate();
  oFecha->setDate(toQDate(fechaInicial_));
  oVence->setDate(toQDate(fechaInicial_));
  if (!lConsulta) clock_.start(1000);
  SerieCreate();
  ineRules();
  oSubtipo->setEnabled(!lConsulta && !lEdicion);
  oCliente->setFocus();
}

// ---- header ----

void TFactura::SerieCreate() {
  if (lConsulta || lEdicion) return;
  const FolioMostrado f = OnFolio ? OnFolio() : FolioMostrado{};
  cSerie = f.serie;
  cFolio = f.folio;
  oSerie->setText(qs(f.serie));
  oFolio->setText(qs(f.folio));
  setWindowTitle(qs("Factura: " + f.folio));
  editor.lFolioValido = f.valido;
  if (OnFolio && !f.valido) {
    foundation::showSystemMessage("No hay Folios Disponibles para Facturar");
    oBtnGrabar->setEnabled(false);
  }
}

void TFactura::ComboBox1Change() {
  if (lConsulta || lEdicion) return;
  InvoiceDraft draft;
  draft.doc = doc();
  estado = cambiaSubtipo(draft, subtipoLetra(oSubtipo->currentIndex() + 1), contextoDe(editor));
  cDoctoCFD = draft.cDoctoCFD;
  doc() = std::move(draft.doc);
  applyEstado();
  showLocalTaxes();
  RefreshLines();
}

void TFactura::applyEstado() {
  loading_ = true;
  oPredial->setChecked(estado.predial);
  oISHSw->setChecked(estado.ish);
  oTasaISH->setEnabled(estado.ishHabilitado && !lConsulta);
  oIEPSSw->setChecked(estado.ieps);
  oRetISR->setChecked(estado.retISR);
  oRetIVA->setChecked(estado.retIVA);
  oRetISR->setEnabled(!lConsulta);
  oRetIVA->setEnabled(estado.retIVAHabilitado && !lConsulta);
  oTasaIVARet->SetNumber(estado.retIVA ? estado.tasaIVARet * kCien : Decimal());
  oTasaISRRet->SetNumber(estado.retISR || cDoctoCFD == "F" || cDoctoCFD == "G" ? estado.tasaISRRet * kCien
                                                                               : Decimal());
  oTasaIVA->SetNumber(estado.tasaIVACampo);
  oPropina->setEnabled(estado.propinaHabilitada && !lConsulta);
  if (!estado.propinaHabilitada) oPropina->SetNumber(doc().nPropina);
  const std::pair<int, bool> shown[] = {{SalesLine::kTasaRetIVA, estado.retIVA},
                                        {SalesLine::kTasaRetISR, estado.retISR},
                                        {SalesLine::kTasaIEPS, estado.ieps},
                                        {SalesLine::kTasaISH, estado.ish},
                                        {SalesLine::kCuotaIEPS, estado.columnaIEPSGas},
                                        {SalesLine::kPredial, estado.predial},
                                        {SalesLine::kAlumno, estado.columnaAlumno}};
  auto& columns = oBrwPartidas->Columns();
  for (const auto& [element, visible] : shown)
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].nIndex == element) {
        columns[c].lVisible = visible;
        oBrwPartidas->setColumnHidden(static_cast<int>(c), !visible);
      }
  loading_ = false;
}

void TFactura::afterCustomerExit() {
  if (editor.lClienteOk && !lConsulta && !lEdicion) {
    // A new invoice: the sub-kind's retentions, and the customer's own where the sub-kind sets none.
    const SubtipoEstado base = subtipoEstado(cDoctoCFD, contextoDe(editor));
    estado.retIVA = base.retIVA;
    estado.retISR = base.retISR;
    estado.tasaIVARet = base.tasaIVARet;
    estado.tasaISRRet = base.tasaISRRet;
    aplicaRetenciones(doc(), estado);
    editor.recalculate();
  } else if (editor.lClienteOk && !lConsulta && (estado.retISR || cDoctoCFD == "F" || cDoctoCFD == "G")) {
    // A stored invoice keeps its switches; only the ISR rate follows the customer's person type.
    estado.tasaISRRet = tasaISRRetencion(editor.lRFCMoral);
    if (estado.retISR) {
      aplicaRetenciones(doc(), estado);
      editor.recalculate();
    }
  }
  applyEstado();
  RefreshLines();
}

void TFactura::CbxDolaresChange() {
  if (oMoneda->currentIndex() != 1) {
    oTipoCambio->SetNumber(Decimal(1));
    return;
  }
  // A dollar is never taken at 1: the configured rate, else the clerk's (0 when none is given, which
  // the save refuses).
  Decimal dolar = foundation::appdataNumber("CONFIG_Dollar", Decimal());
  if (dolar.sign() <= 0 || dolar == Decimal(1)) {
    core::Value typed{Decimal()};
    foundation::MsgEditOptions o;
    o.title = "Tipo de Cambio";
    o.prompt = "Capture el Tipo de Cambio del Dólar:";
    o.picture = "@E 99,999.9999";
    dolar = foundation::MSGEDIT(typed, o) && typed.isNumber() && typed.asNumber().sign() > 0 &&
                    typed.asNumber() != Decimal(1)
                ? typed.asNumber()
                : Decimal();
  }
  oTipoCambio->SetNumber(dolar);
}

void TFactura::RMCondicionChange() {
  if (lConsulta || !tablas_.clientes || !tablas_.facturas) return;
  const int pedida = oCondicion->currentIndex() + 1;
  const CondicionVenta c = condicionVenta(*tablas_.clientes, *tablas_.facturas, editor.cliente.clave, pedida,
                                          workingDate(), appdataGet<bool>("CONFIG_CxC_Forzar", false));
  if (!c.mensaje.empty()) foundation::showSystemMessage(c.mensaje);
  editor.nCondicion = c.condicion;
  if (c.condicion == 1 && pedida == 2) editor.lCredito = appdataGet<bool>("CONFIG_CxC_Forzar", false);
  oCondicion->setCurrentIndex(c.condicion - 1);
  oCondicionTexto->setText(qs(c.texto));
  oVence->setDate(toQDate(c.vence));
  fillFormasPago(c.conCodigo99);
  if (oMetodoPago->count() >= c.condicion) oMetodoPago->setCurrentIndex(c.condicion - 1);
}

void TFactura::fillFormasPago(bool con99) {
  const QString current = oFormaPago->currentText();
  oFormaPago->clear();
  const Value forms = data::SQLFORMAPAGOCARGA(false);
  if (forms.isArray())
    for (const Value& f : forms.asArray())
      if (f.isText() && (con99 || f.asText().rfind("99", 0) != 0)) oFormaPago->addItem(qs(f.asText()));
  if (oFormaPago->count() == 0) oFormaPago->addItem(QStringLiteral("01-Efectivo"));
  const int keep = oFormaPago->findText(current);
  oFormaPago->setCurrentIndex(keep >= 0 ? keep : 0);
}

bool TFactura::ClienteValidar() {
  if (oBtnSalir && oBtnSalir->hasFocus()) return true;
  const bool electronica = core::asciiUpper(appdataGet<std::string>("CFD_FacturaElectronica", "No")) == "SI";
  const std::string walkIn =
      sales::SalesEditor::customerKey(appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  const sales::CustomerBlock& c = editor.cliente;
  const std::string message = clienteValidar(
      {c.rfc, c.nombre, c.direccion, c.numExterior, c.colonia, c.ciudad, c.estado, c.pais, c.codPostal,
       c.regimen},
      electronica, c.clave == walkIn);
  if (!message.empty()) {
    foundation::showSystemMessage(message);
    oCliente->setFocus();
    return false;
  }
  return true;
}

bool TFactura::ReceptorSatValidar(const InvoiceDraft& draft) {
  if (core::asciiUpper(appdataGet<std::string>("CFD_FacturaElectronica", "No")) != "SI" ||
      appdataGet<std::string>("CFD_VersionXML", "CFDV4.0") != "CFDV4.0")
    return true;
  const std::string walkIn =
      sales::SalesEditor::customerKey(appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  const sales::CustomerBlock& c = editor.cliente;
  cfdi_xml::ReceptorSat receptor;
  receptor.mostrador = c.clave == walkIn;
  receptor.rfc = std::string(foundation::trimBlanks(c.rfc));
  receptor.nombre = std::string(foundation::trimBlanks(
      receptor.mostrador && !draft.nombreMostrador.empty() ? draft.nombreMostrador : c.nombre));
  receptor.codigoPostal = std::string(foundation::trimBlanks(c.codPostal));
  receptor.regimen = cfdi_xml::catalogKey(c.regimen);
  receptor.uso = cfdi_xml::catalogKey(draft.cfdi.usoCfdi.value_or(std::string()));
  if (receptor.uso.empty()) receptor.uso = cfdi_xml::catalogKey(c.usoCFDI);
  const std::vector<cfdi_xml::FaltaSat> faltas = cfdi_xml::revisaReceptorSat(receptor);
  if (faltas.empty()) return true;
  std::string texto = "La factura no se grabó: el SAT no timbraría su receptor.";
  for (const cfdi_xml::FaltaSat& f : faltas) texto += "\r\n- " + f.mensaje;
  foundation::showSystemMessage(texto + "\r\nCorrija los datos del cliente y reintente.");
  oCliente->setFocus();
  return false;
}

void TFactura::Sustituye(const std::string& uuid) {
  for (int i = 0; i < oTipoRelacion->count(); ++i)
    if (oTipoRelacion->itemText(i).left(2) == QStringLiteral("04")) oTipoRelacion->setCurrentIndex(i);
  oFolioRelacionado->setText(qs(uuid));
}

void TFactura::GlassBtn1Click() {
  if (editor.cliente.clave.empty()) {
    foundation::showSystemMessage("No se ha definido el Cliente.");
    return;
  }
  if (!tablas_.facturas) return;
  const std::string tipo = ss(oTipoRelacion->currentText()).substr(0, 2);
  data::TDBFDataSet& facturas = *tablas_.facturas;
  data::ScopedDataSetState keep(facturas);
  if (tipo == "04" && tablas_.cfdDocs) {
    // A substitute: the customer's stamped invoices, cancelled or about to be, the newest first.
    std::vector<documents::CandidatoSustituto> candidatos;
    {
      data::ScopedDataSetState keepCfd(*tablas_.cfdDocs);
      // An invoice being edited does not substitute itself.
      std::string propia;
      if (lEdicion) {
        std::string serie = ss(oSerie->text()), folio = ss(oFolio->text());
        serie.resize(static_cast<size_t>(facturas.FieldObject("SERIE").length), ' ');
        folio.resize(static_cast<size_t>(facturas.FieldObject("FOLIO").length), ' ');
        propia = serie + folio;
      }
      candidatos = documents::sustituiblesDelCliente(facturas, *tablas_.cfdDocs, cfdi_services::invoiceKind(),
                                                     editor.cliente.clave, propia);
    }
    if (const auto elegida =
            documents::eligeDeLista(this, std::move(candidatos), "El Cliente no tiene Facturas timbradas que sustituir."))
      oFolioRelacionado->setText(qs(elegida->uuid));
    return;
  }
  const std::string tag = "CliexAntic";
  bool picked = false;
  if (OnBuscaDocumento) {
    picked = OnBuscaDocumento(tag);
  } else {
    sales::TConsultaDocs pick(this);
    pick.oDataSet = tablas_.facturas;
    pick.oDBFClientes = tablas_.clientes;
    pick.cDataSetScope = editor.cliente.clave;
    pick.cLabelBand = QStringLiteral("Facturas");
    pick.New(this);
    pick.SetTag(tag);
    picked = pick.ShowModal() == 1;
  }
  if (!picked || facturas.Eof()) return;
  const std::string serie = data::storedText(facturas, "SERIE");
  const std::string folio = data::storedText(facturas, "FOLIO");
  if (data::textField(facturas, "FOLIO").empty()) return;
  const std::string refusal = relacionadoValidar(tipo, data::textField(facturas, "STATUS"),
                                                 data::textField(facturas, "CLIENTE"), editor.cliente.clave);
  if (!refusal.empty()) {
    foundation::showSystemMessage(refusal);
    return;
  }
  if (tablas_.cfdDocs) oFolioRelacionado->setText(qs(folioFiscal(*tablas_.cfdDocs, serie, folio)));
}

void TFactura::GlassBtn1aClick() {
  if (OnClienteDatos && !editor.cliente.clave.empty()) OnClienteDatos(editor.cliente.clave);
}

void TFactura::BrwPartidasColumn15BtnClick() {
  if (cDoctoCFD != "E" || doc().nLinea < 1) return;
  std::optional<std::string> curp;
  if (OnBuscaAlumno) curp = OnBuscaAlumno(editor.cliente.rfc);
  if (!curp) return;
  doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].alumno = *curp;
  RefreshLines();
}

// ---- switches ----

void TFactura::CbxExentoChange() {
  if (oExento->isChecked()) {
    estado.ish = estado.ieps = estado.retISR = estado.retIVA = false;
    doc().lIncImpuestos = false;
    for (SalesLine& l : doc().aPartidas) l.tasaISH = Decimal();
  }
  for (SalesLine& l : doc().aPartidas) l.exento = oExento->isChecked();
  aplicaRetenciones(doc(), estado);
  editor.recalculate();
  applyEstado();
  RefreshLines();
}

void TFactura::CbxRetencionesChange() {
  estado.retISR = oRetISR->isChecked();
  estado.retIVA = oRetIVA->isChecked();
  if (estado.retIVA && !oTasaIVARet->Value().isZero()) estado.tasaIVARet = oTasaIVARet->Value() / kCien;
  if (estado.retISR && estado.tasaISRRet.isZero()) estado.tasaISRRet = tasaISRRetencion(editor.lRFCMoral);
  aplicaRetenciones(doc(), estado);
  editor.recalculate();
  applyEstado();
  RefreshLines();
}

void TFactura::CbxISHChange() {
  estado.ish = oISHSw->isChecked();
  if (!estado.ish)
    for (SalesLine& l : doc().aPartidas) l.tasaISH = Decimal();
  editor.recalculate();
  applyEstado();
  RefreshLines();
}

void TFactura::TasasChange() {
  if (loading_) return;
  if (estado.retIVA) estado.tasaIVARet = oTasaIVARet->Value() / kCien;
  if (estado.retISR) estado.tasaISRRet = oTasaISRRet->Value() / kCien;
  estado.tasaIVACampo = oTasaIVA->Value();
  doc().nPropina = oPropina->Value();
  aplicaRetenciones(doc(), estado);
  if (estado.ish)
    for (SalesLine& l : doc().aPartidas) l.tasaISH = oTasaISH->Value();
  editor.recalculate();
  RefreshLines();
}

// ---- lines ----

bool TFactura::BrwPartidasPastEof() {
  if (lConsulta) return false;
  const int limit = appdataGet<int>("Partidas_Factura", 0);
  if (!documents::partidaPermitida(doc().aPartidas.size(), limit)) {
    foundation::showSystemMessage(documents::kMsgPartidasExcedidas);
    return false;
  }
  if (!BrwPartidasAgrega()) return false;
  SalesLine& l = doc().aPartidas.back();
  l.codigo = l.claveProdServ = appdataGet<std::string>("DEFAULT_FactCveProdServ", "");
  l.unidad = l.claveUnidad = appdataGet<std::string>("DEFAULT_FactUniMedida", "");
  l.tasaIVA =
      oTasaIVA->Value().isZero() ? SubtipoContexto::fromAppData(false).nImpuesto * kCien : oTasaIVA->Value();
  l.exento = oExento->isChecked();
  l.tasaRetISR = estado.retISR ? estado.tasaISRRet * kCien : Decimal();
  l.tasaRetIVA = estado.retIVA ? estado.tasaIVARet * kCien : Decimal();
  if (estado.ish) l.tasaISH = oTasaISH->Value();
  RefreshLines();
  oBrwPartidas->Edit(true);
  return true;
}

bool TFactura::PartidaPostEdit(int nRow, int nElement, const Value& value) {
  if (lConsulta) return false;
  Value v = value;
  if ((nElement == SalesLine::kDescripcion || nElement == SalesLine::kComentario) && v.isText())
    v = Value(validaEspacios(v.asText()));
  const bool cfdi = SubtipoContexto::fromAppData(false).cfdi;
  if (cfdi && nElement == SalesLine::kCodigo && v.isText()) {
    const std::string key(foundation::trimBlanks(v.asText()));
    const std::string refusal = documents::claveProdServValidar(key);
    if (!refusal.empty()) {
      foundation::showSystemMessage(refusal);
      RefreshLines();
      return false;
    }
    if (!sales::zDoctoVenta::BrwPartidasPostEdit(nRow, nElement, Value(key))) return false;
    SalesLine& l = doc().aPartidas[static_cast<size_t>(nRow - 1)];
    l.claveProdServ = key;
    l.exento = oExento->isChecked();
    if (estado.retISR) l.tasaRetISR = estado.tasaISRRet * kCien;
    if (estado.retIVA) l.tasaRetIVA = estado.tasaIVARet * kCien;
    if (foundation::trimBlanks(l.descripcion).empty())
      l.descripcion = std::string(foundation::trimBlanks(data::SQLPRODSERVICIOLEE(Value(key))));
    editor.recalculate();
    RefreshLines();
    return true;
  }
  if (cfdi && nElement == SalesLine::kUnidad && v.isText()) {
    const std::string key(foundation::trimBlanks(v.asText()));
    const std::string refusal = documents::claveUnidadValidar(key);
    if (!refusal.empty()) {
      foundation::showSystemMessage(refusal);
      RefreshLines();
      return false;
    }
    v = Value(key);
    doc().aPartidas[static_cast<size_t>(nRow - 1)].claveUnidad = key;
  }
  return sales::zDoctoVenta::BrwPartidasPostEdit(nRow, nElement, v);
}

std::optional<std::string> TFactura::pickCatalog(const std::string& catalogo) {
  if (OnCatalogoSAT) return OnCatalogoSAT(catalogo);
  catalogs::TQCatalogoSAT pick(this);
  pick.cTableName = catalogo;
  const bool products = catalogo == "catCveProdServicio.txt";
  pick.cFields = products ? "claveprodserv,descrip" : "clave,nombre,simbolo,descripcion";
  pick.SetBanner(products ? QStringLiteral("Clave Producto o Servicio")
                          : QStringLiteral("Clave de Unidad de Medida"));
  if (products) pick.setWindowTitle(QStringLiteral("Clave de Productos o Servicios"));
  pick.OnGetData = [products](catalogs::TQCatalogoSAT& w, const Value& row) {
    const Value key =
        row.isObject() ? row.asObject().get(products ? "claveprodserv" : "clave", Value()) : Value();
    w.xDataResult = key.isText() ? Value(std::string(foundation::trimBlanks(key.asText()))) : Value();
  };
  if (pick.exec() != 1 || !pick.xDataResult.isText()) return std::nullopt;
  return pick.xDataResult.asText();
}

void TFactura::FactLibreCveProdSer() {
  if (lConsulta || doc().nLinea < 1) return;
  if (const auto key = pickCatalog("catCveProdServicio.txt"))
    PartidaPostEdit(doc().nLinea, SalesLine::kCodigo, Value(*key));
}

void TFactura::FactLCveUniMedida() {
  if (lConsulta || doc().nLinea < 1) return;
  if (const auto key = pickCatalog("catUniMedida.txt"))
    PartidaPostEdit(doc().nLinea, SalesLine::kUnidad, Value(*key));
}

// ---- local taxes ----

void TFactura::showLocalTaxes() {
  loading_ = true;
  const std::pair<QTableWidget*, const std::vector<sales::LocalTax>*> grids[] = {
      {oRetLocales, &doc().aRetenciones}, {oTrasLocales, &doc().aTraslados}};
  for (const auto& [grid, taxes] : grids) {
    grid->setRowCount(0);
    for (const sales::LocalTax& t : *taxes) {
      const int row = grid->rowCount();
      grid->insertRow(row);
      setCell(grid, row, 0, qs(t.name));
      setCell(grid, row, 1, qs(t.rate.toFixed(6)));
      setCell(grid, row, 2, qs(t.amount.toFixed(2)));
    }
  }
  loading_ = false;
}

void TFactura::readLocalTaxes() {
  const std::pair<QTableWidget*, std::vector<sales::LocalTax>*> grids[] = {{oRetLocales, &doc().aRetenciones},
                                                                           {oTrasLocales, &doc().aTraslados}};
  for (const auto& [grid, taxes] : grids) {
    taxes->clear();
    for (int row = 0; row < grid->rowCount(); ++row) {
      const std::string name = cellText(grid, row, 0);
      if (name.empty()) continue;  // a row without a name is no tax
      taxes->push_back({name, cellNumber(grid, row, 1), cellNumber(grid, row, 2)});
    }
  }
  editor.recalculate();
  RefreshTotals();
}

// ---- INE and legends ----

void TFactura::ineRules() {
  const complements::IneHabilitados on =
      complements::ineHabilitados(ss(oINEProceso->currentText()), ss(oINEComite->currentText()));
  if (!loading_ && !on.comite) {
    // A campaign or pre-campaign clears what belongs to an ordinary process.
    const complements::IneDatos kept = complements::ineAjustaProceso(ineDatos());
    loading_ = true;
    readIne(kept);
    loading_ = false;
  }
  const bool edit = !lConsulta;
  oINEProceso->setEnabled(edit);
  oINEComite->setEnabled(edit && on.comite);
  oINEIdContable->setEnabled(edit && on.idContable);
  oINEEntidad->setEnabled(edit && on.entidad);
  oINEAmbito->setEnabled(edit && on.ambito);
  oINEIds->setEnabled(edit && on.entidad);
}

complements::IneDatos TFactura::ineDatos() const {
  complements::IneDatos d;
  d.proceso = ss(oINEProceso->currentText());
  d.comite = ss(oINEComite->currentText());
  d.idContable = ss(oINEIdContable->text());
  d.ambito = ss(oINEAmbito->currentText());
  const int at = oINEEntidad->currentIndex();
  if (at >= 0 && static_cast<size_t>(at) < oINEEntidad->aItemsBound.size() &&
      oINEEntidad->aItemsBound[static_cast<size_t>(at)].isText())
    d.entidad = oINEEntidad->aItemsBound[static_cast<size_t>(at)].asText();
  d.idsTexto = ss(oINEIds->toPlainText());
  return d;
}

void TFactura::readIne(const complements::IneDatos& ine) {
  const bool was = loading_;
  loading_ = true;
  oINEProceso->setCurrentIndex(std::max(0, oINEProceso->findText(qs(ine.proceso))));
  oINEComite->setCurrentIndex(std::max(0, oINEComite->findText(qs(ine.comite))));
  oINEIdContable->setText(qs(ine.idContable));
  oINEAmbito->setCurrentIndex(std::max(0, oINEAmbito->findText(qs(ine.ambito))));
  const int entity = oINEEntidad->ScanBound(Value(ine.entidad));
  oINEEntidad->setCurrentIndex(entity > 0 ? entity - 1 : 0);
  oINEIds->setPlainText(qs(ine.idsTexto));
  loading_ = was;
}

std::vector<complements::Leyenda> TFactura::leyendas() const {
  std::vector<complements::Leyenda> rows;
  for (int row = 0; row < oLeyendas->rowCount(); ++row)
    rows.push_back({cellText(oLeyendas, row, 0), cellText(oLeyendas, row, 1), cellText(oLeyendas, row, 2)});
  return rows;
}

void TFactura::setLeyendas(const std::vector<complements::Leyenda>& rows) {
  oLeyendas->setRowCount(0);
  for (const complements::Leyenda& l : rows) {
    const int row = oLeyendas->rowCount();
    oLeyendas->insertRow(row);
    setCell(oLeyendas, row, 0, qs(l.texto));
    setCell(oLeyendas, row, 1, qs(l.norma));
    setCell(oLeyendas, row, 2, qs(l.disposicion));
  }
}

// ---- complements: the dialog's rows are kept when it is confirmed, dropped when cancelled ----

void TFactura::GlassBtn4Click() {
  complements::TCompINE dialog(this);
  dialog.CargaEntidades();
  dialog.SetDatos(ineDatos());
  if (dialog.Activate() != 1 || lConsulta) return;
  readIne(dialog.Datos());
  ineRules();
}

void TFactura::GlassBtn5aClick() {
  complements::TCompImpLocales dialog(this);
  dialog.lConsulta = lConsulta;
  dialog.nSubTotalNeto = doc().nSubtNeto;
  std::vector<complements::ImpuestoLocal> current;
  for (const sales::LocalTax& t : doc().aTraslados) current.push_back({'T', t.name, t.rate, t.amount});
  for (const sales::LocalTax& t : doc().aRetenciones) current.push_back({'R', t.name, t.rate, t.amount});
  dialog.SetImpuestos(current);
  if (dialog.Activate() != 1 || lConsulta) return;
  doc().aRetenciones.clear();
  doc().aTraslados.clear();
  for (const complements::ImpuestoLocal& t : dialog.Impuestos()) {
    if (foundation::trimBlanks(t.descripcion).empty()) continue;
    (t.tipo == 'R' ? doc().aRetenciones : doc().aTraslados).push_back({t.descripcion, t.porcentaje, t.monto});
  }
  showLocalTaxes();
  editor.recalculate();
  RefreshLines();
}

void TFactura::GlassBtn6Click() {
  complements::TCompLeyendas dialog(this);
  dialog.SetLeyendas(leyendas());
  if (dialog.Activate() != 1 || lConsulta) return;
  setLeyendas(dialog.Leyendas());
}

// ---- opening a stored invoice ----

void TFactura::Carga(const InvoiceDraft& d) {
  loading_ = true;
  if (!lCopia) {  // a copy keeps the series and folio it will take
    cSerie = d.serie;
    cFolio = d.folio;
    oSerie->setText(qs(d.serie));
    oFolio->setText(qs(d.folio));
  }
  cDoctoCFD = subtipoLetra(subtipoIndice(d.cDoctoCFD));
  oSubtipo->setCurrentIndex(subtipoIndice(cDoctoCFD) - 1);
  if (!lCopia) {
    if (d.fecha.isEmpty() == false) oFecha->setDate(toQDate(d.fecha));
    oHora->setText(qs(d.hora));
    oFolioRelacionado->setText(qs(d.cfdi.folFisRel.value_or("")));
  }
  oCancelada->setVisible(d.status == "C");
  // "Dolares" as the page stores it, "D..." or "USD" as older rows hold it.
  const std::string moneda = core::asciiUpper(std::string(foundation::trimBlanks(d.moneda)));
  oMoneda->setCurrentIndex(moneda == "USD" || (!moneda.empty() && moneda[0] == 'D') ? 1 : 0);
  oTipoCambio->SetNumber(d.tipoCambio);
  oMotivoDesc->setText(qs(d.motivoDesc));
  oDescuento1->SetNumber(d.doc.nDescuento1);
  oDescuento2->SetNumber(d.doc.nDescuento2);
  oComentario->setPlainText(qs(d.comentario));
  oImpComenta->setChecked(d.impComenta);
  oCuenta->setText(qs(d.pago.documento));
  // A deferred payment (PPD) is stamped with the form "99" whatever form its cash row kept: the page
  // shows what was stamped.
  const bool ppd = d.cfdi.metodoPago && qs(*d.cfdi.metodoPago).trimmed().left(3) == QStringLiteral("PPD");
  fillFormasPago(d.condicion == 'R' || ppd);
  const QString concepto = ppd ? QStringLiteral("99") : qs(d.pago.concepto);
  for (int i = 0; i < oFormaPago->count(); ++i)
    if (!concepto.isEmpty() && oFormaPago->itemText(i).left(2) == concepto.left(2))
      oFormaPago->setCurrentIndex(i);
  // The due date stored, never one made up: a cash sale falls due on its date, a credit one whose due
  // date was never stored shows none.
  if (!lCopia) {
    const core::Date vence = d.condicion == 'R' ? d.vence : d.fecha;
    if (vence.isEmpty()) {
      oVence->setSpecialValueText(QStringLiteral(" "));
      oVence->setDate(oVence->minimumDate());
    } else {
      oVence->setDate(toQDate(vence));
    }
  }
  if (d.cfdi.metodoPago)
    for (int i = 0; i < oMetodoPago->count(); ++i)
      if (oMetodoPago->itemText(i).left(3) == qs(*d.cfdi.metodoPago).left(3)) oMetodoPago->setCurrentIndex(i);
  if (d.cfdi.tipoRelacion)
    for (int i = 0; i < oTipoRelacion->count(); ++i)
      if (!d.cfdi.tipoRelacion->empty() &&
          oTipoRelacion->itemText(i).left(2) == qs(*d.cfdi.tipoRelacion).left(2))
        oTipoRelacion->setCurrentIndex(i);
  // The retention switches and rates the invoice was written with.
  estado = subtipoEstado(cDoctoCFD, SubtipoContexto::fromAppData(false));
  estado.tasaISRRet = d.isrRetTasa;
  estado.tasaIVARet = d.ivaRetTasa;
  estado.tasaIVACampo = d.ivaTasa * kCien;
  bool retISR = false, retIVA = false;
  for (const SalesLine& l : d.doc.aPartidas) {
    retISR = retISR || !l.tasaRetISR.isZero();
    retIVA = retIVA || !l.tasaRetIVA.isZero();
  }
  estado.retISR = retISR;
  estado.retIVA = retIVA;
  // The customer, then the lines as stored.
  editor.cProcede = d.cProcede;
  oCliente->setText(qs(d.cliente));
  sales::zDoctoVenta::ClienteExit();
  if (!d.nombreMostrador.empty()) oNombre->setText(qs(d.nombreMostrador));
  editor.nCondicion = d.condicion == 'R' ? 2 : 1;
  oCondicion->setCurrentIndex(editor.nCondicion - 1);
  doc() = d.doc;
  doc().nLinea = doc().aPartidas.empty() ? 0 : 1;
  editor.recalculate();
  if (d.ine) readIne(*d.ine);
  if (d.leyendas) setLeyendas(*d.leyendas);
  loading_ = false;
  showLocalTaxes();
  applyEstado();
  ineRules();
  RefreshLines();
  if (lConsulta || lEdicion) setWindowTitle(qs("Factura: " + d.folio));
  if (lConsulta) setConsulta();
  oSubtipo->setEnabled(!lConsulta && !lEdicion);
  oCondicion->setEnabled(!lConsulta && !lEdicion && editor.lCredito);
  KeepAsOpened();
}

void TFactura::setConsulta() {
  clock_.stop();
  oBrwPartidas->lAllowEdit = false;
  oBrwPartidas->lAllowAppend = false;
  oBrwPartidas->lAllowDelete = false;
  for (auto& c : oBrwPartidas->Columns()) c.lEditable = false;
  oBrwPartidas->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (QTableWidget* grid : {oRetLocales, oTrasLocales, oLeyendas})
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  oBtnGrabar->hide();
  oBtnF5->hide();
  oCliente->setReadOnly(true);
  for (QWidget* w : std::initializer_list<QWidget*>{oSubtipo, oCondicion, oMoneda, oTipoCambio, oPredial,
                                                    oExento, oISHSw, oIEPSSw, oRetIVA, oRetISR, oTasaIVARet,
                                                    oTasaISRRet, oTasaISH, oTasaIVA, oPropina, oFormaPago,
                                                    oMetodoPago, oTipoRelacion, oBtnRelacionado})
    w->setEnabled(false);
  oComentario->setReadOnly(true);
  oCuenta->setReadOnly(true);
  oMotivoDesc->setReadOnly(true);
}

// ---- the draft and the save ----

InvoiceDraft TFactura::Draft() {
  if (editor.commitEditor) editor.commitEditor();
  readLocalTaxes();
  InvoiceDraft d;
  d.mode = mode;
  d.serie = cSerie;
  d.folio = mode == InvoiceMode::Nueva || lCopia ? std::string() : cFolio;
  d.fecha = fromQDate(oFecha->date());
  if ((mode == InvoiceMode::Nueva || lCopia) && d.fecha == fechaInicial_) d.fecha = workingDate();
  d.hora = ss(oHora->text());
  d.cliente = editor.cliente.clave;
  const std::string walkIn =
      sales::SalesEditor::customerKey(appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  if (!d.cliente.empty() && d.cliente == walkIn) d.nombreMostrador = ss(oNombre->text());
  d.condicion = oCondicion->currentIndex() == 1 ? 'R' : 'C';
  d.cDoctoCFD = cDoctoCFD;
  d.moneda = oMoneda->currentIndex() == 1 ? "Dolares" : "Pesos";  // as the table keeps it, without accent
  d.tipoCambio = oTipoCambio->Value();
  d.motivoDesc = ss(oMotivoDesc->text());
  // The rate the lines charge: a sub-kind that leaves the rate field at 0 (fees, leasing, hotels,
  // schools) still gives its new lines the company's IVA rate, and the header must say so.
  d.ivaTasa =
      oTasaIVA->Value().isZero() ? SubtipoContexto::fromAppData(false).nImpuesto : oTasaIVA->Value() / kCien;
  d.isrRetTasa = estado.retISR ? estado.tasaISRRet : Decimal();
  d.ivaRetTasa = estado.retIVA ? estado.tasaIVARet : Decimal();
  d.ishTasa = estado.ish ? oTasaISH->Value() : Decimal();
  d.comentario = ss(oComentario->toPlainText());
  d.impComenta = oImpComenta->isChecked();
  editor.recalculate();
  d.doc = doc();
  if (cDoctoCFD == "A")
    for (const SalesLine& l : d.doc.aPartidas)
      if (d.ctaPredial.empty() && !l.predial.empty()) d.ctaPredial = l.predial;
  d.cProcede = editor.cProcede;
  d.pago.concepto = ss(oFormaPago->currentText());
  d.pago.documento = ss(oCuenta->text());
  d.pago.monto = d.pago.recibido = d.doc.totals.total;
  d.cfdi.serie = d.serie;
  d.cfdi.folio = d.folio;
  d.cfdi.cDoctoCFD = cDoctoCFD;
  d.cfdi.cComprobante = estado.comprobante;
  d.cfdi.moneda = d.moneda;
  d.cfdi.tipoCambio = d.tipoCambio;
  d.cfdi.metodoPago = ss(oMetodoPago->currentText());
  d.cfdi.condicion = d.condicion == 'R' ? 2 : 1;
  d.cfdi.usoCfdi = ss(oUsoCFDI->currentText());
  d.cfdi.condiPago = ss(oCondicionTexto->text());
  d.cfdi.folFisRel = ss(oFolioRelacionado->text());
  d.cfdi.tipoRelacion = ss(oTipoRelacion->currentText());
  d.ine = ineDatos();
  d.leyendas = complements::leyendasAGrabar(leyendas());
  return d;
}

void TFactura::BtnGrabarClick() {
  if (lGrabando || lConsulta) return;
  lGrabando = true;
  oBtnGrabar->setEnabled(false);
  QApplication::processEvents();
  if (editor.commitEditor) editor.commitEditor();
  const auto stop = [this] {
    lGrabando = false;
    RefreshStates();
  };
  if (doc().aPartidas.empty()) {
    foundation::showSystemMessage("El Documento no Contiene Partidas.\r\nVerifique y reintente.");
    stop();
    return;
  }
  // A line left without its key, quantity or price is never saved as an empty concept.
  if (const std::string falta = editor.PartidaIncompleta(SubtipoContexto::fromAppData(false).cfdi);
      !falta.empty()) {
    foundation::showSystemMessage(falta);
    stop();
    return;
  }
  if (oMoneda->currentIndex() == 1) {
    const Decimal rate = oTipoCambio->Value();
    if (rate.sign() <= 0 || rate == Decimal(1)) {
      foundation::showSystemMessage("Capture el Tipo de Cambio del Dólar.\r\nVerifique y reintente.");
      stop();
      return;
    }
  }
  // An invoice its customer keeps from being stamped takes no folio.
  if (!ClienteValidar()) {
    stop();
    return;
  }
  SavedInvoice saved;
  try {
    InvoiceDraft draft = Draft();
    // What its stamp would refuse is refused before a folio is drawn.
    if (!ReceptorSatValidar(draft) || (OnConfirmaTipoCambio && !OnConfirmaTipoCambio(draft))) {
      stop();
      return;
    }
    if (!OnGrabar) throw std::runtime_error("No se puede grabar la factura.");
    saved = OnGrabar(draft);
  } catch (const std::exception& e) {
    // Nothing was written: the page stays as it was typed, for the user to correct and save again.
    foundation::showSystemMessage(e.what());
    stop();
    return;
  }
  lGrabado = true;
  lGrabando = false;
  clock_.stop();
  receivables::ledgerChanged(editor.cliente.clave);
  if (OnGrabado) OnGrabado(saved);
  Close();
}

// ---- keys ----

void TFactura::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F12) {
    // A cell still being typed counts: it goes into its line before Grabar is asked.
    if (!lConsulta && editor.commitEditor) editor.commitEditor();
    if (oBtnGrabar->isEnabled() && !oBtnGrabar->isHidden()) oBtnGrabar->click();
    return;
  }
  if (event->key() == Qt::Key_F9 && appdataGet<std::string>("CFD_PAC", "") == "ProFact") {
    SerieCreate();
    return;
  }
  sales::zDoctoVenta::keyPressEvent(event);
}

bool TFactura::gridKey(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    if (key->key() == Qt::Key_F12 || (key->key() == Qt::Key_F9 && watched != oBrwPartidas)) {
      const bool acted = key->key() == Qt::Key_F12 || appdataGet<std::string>("CFD_PAC", "") == "ProFact";
      if (acted) keyPressEvent(key);
      return acted;
    }
    // F3 on the quantity, typed or not: the lines invoiced before (amount cells take no look-up of
    // their own).
    if (key->key() == Qt::Key_F3 && (watched == oBrwPartidas || oBrwPartidas->isAncestorOf(widget)) &&
        appdataGet<bool>("lNkConceptos", false)) {
      const QModelIndex at = oBrwPartidas->currentIndex();
      if (!at.isValid() ||
          oBrwPartidas->Columns()[static_cast<size_t>(at.column())].nIndex != SalesLine::kCantidad)
        return false;
      BrwPartidasCodigoBtnClick();
      return true;
    }
    if (watched == oBrwPartidas && !oBrwPartidas->Editing()) {
      const bool atEnd =
          doc().aPartidas.empty() || oBrwPartidas->CurrentRow() == static_cast<int>(doc().aPartidas.size());
      if (key->key() == Qt::Key_Insert || (key->key() == Qt::Key_Down && atEnd) ||
          ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && doc().aPartidas.empty())) {
        BrwPartidasPastEof();
        return true;
      }
    }
    auto* grid = qobject_cast<QTableWidget*>(watched);
    if (grid && !lConsulta) {
      const bool append =
          key->key() == Qt::Key_Insert ||
          ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && grid->rowCount() == 0) ||
          (key->key() == Qt::Key_Down && grid->currentRow() == grid->rowCount() - 1);
      if (append) {
        grid->insertRow(grid->rowCount());
        grid->setCurrentCell(grid->rowCount() - 1, 0);
        grid->editItem(grid->item(grid->rowCount() - 1, 0));
        return true;
      }
      if (key->key() == Qt::Key_Delete && grid->currentRow() >= 0) {
        grid->removeRow(grid->currentRow());
        if (grid != oLeyendas) readLocalTaxes();
        return true;
      }
    }
  }
  return false;
}

// ---- the register's factory ----

void registerInvoicePage(InvoicePageServices services) {
  setInvoicePageFactory([services](InvoiceRegisterLink& link, InvoiceMode mode, const std::string& serie,
                                   const std::string& folio) {
    const std::shared_ptr<data::TDataSource> source = link.source();
    FacturaTablas tablas{data::ZDBUSE("Clientes", true, source), data::ZDBUSE("Facturas", true, source),
                         data::ZDBUSE("CFDDocs", true, source), data::ZDBUSE("Alumnos", true, source)};
    std::optional<InvoiceDraft> stored;
    if (mode != InvoiceMode::Nueva && services.load) {
      try {
        stored = services.load(source, serie, folio, mode);
      } catch (const std::exception& e) {
        foundation::showSystemMessage(e.what());
        return;
      }
    }
    auto* page = new TFactura(std::move(tablas), mode);
    if (services.folio) page->OnFolio = [services, source] { return services.folio(source); };
    if (services.save)
      page->OnGrabar = [services, source](InvoiceDraft& d) { return services.save(source, d); };
    page->OnGrabado = [&link](const SavedInvoice& saved) { link.afterSave(saved); };
    page->OnConfirmaTipoCambio = [&link](const InvoiceDraft& d) { return link.confirmaTipoCambio(d); };
    page->New(link.folder(), QStringLiteral("Factura"));
    sales::runSalesPageHook(*page);
    if (stored) page->Carga(*stored);
  });
}

}  // namespace noravik::invoices
