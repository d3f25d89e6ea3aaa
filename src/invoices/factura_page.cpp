/*
 * Builds the invoice editor page on top of the sales-document page and registers the factory that
 * opens it from the register. The constructor fixes the mode flags and wires the close check and
 * the clock. CreateForm lets the sales page lay itself out first, then inserts the header, tax
 * switches and payment grid at fixed places in its column, moves the lines grid into a folder,
 * adds the complement buttons, connects the handlers, loads the catalog lists and starts a new
 * page, in that order, because each step uses widgets the earlier ones made. The factory opens the
 * data sets, loads a stored invoice for any mode but Nueva, and wires the page's folio, save and
 * after-save callbacks to the given services and register link.
 */
#include "invoices/factura_page.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTime>
#include <QVBoxLayout>

#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page_parts.h"
#include "platform/core/check.h"
#include "platform/core/letter_case.h"
#include "ui/unsaved_work.h"

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using foundation::appdataGet;
using namespace factura_parts;

// The three flags come from the one mode: at most one of them is true, and none is for
// InvoiceMode::Nueva.
TFactura::TFactura(FacturaTablas tablas, InvoiceMode m, QWidget* parent)
    : sales::zDoctoVenta(tablas.clientes, parent),
      mode(m),
      lConsulta(m == InvoiceMode::Consulta),
      lEdicion(m == InvoiceMode::Edicion),
      lCopia(m == InvoiceMode::Copia),
      tablas_(std::move(tablas)) {
  // The line editor gets the same flags, so it follows the page in query and edit.
  editor.lConsulta = lConsulta;
  editor.lEdicion = lEdicion;
  // The customer exit's checks; a false answer keeps the focus on the key.
  editor.OnClienteExit = [this] { return ClienteValidar(); };
  // The line limit is the "Partidas_Factura" setting, 0 when it is not set.
  OnAddRow = [](zDoctoVenta&) { return appdataGet<int>("Partidas_Factura", 0); };
  // Leaving a page with work not saved (a new invoice's lines, or anything typed or chosen since it
  // opened) asks first ("No" preselected: nothing is lost by a stray Enter).
  OnClose = [this](ui::ZFolderPage&, bool& close) {
    // A query page, or one already saved, closes without asking.
    if (lConsulta || lGrabado) return;
    // A new or copied invoice with lines, or any change since opening, asks; the answer decides
    // whether the page closes.
    if ((!lEdicion && !doc().aPartidas.empty()) || Changed()) close = ui::abandonarDocumento();
  };
  // Each tick writes the time as hh:mm:ss; the timer is started only in startNewPage, and only
  // when the page is not a query.
  connect(&clock_, &QTimer::timeout, this,
          [this] { oHora->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); });
}

TFactura::~TFactura() {
  // A cell editor still open gives its text when the page's widgets go, after the page's own data
  // went: nothing of it reaches the lines any more.
  if (oBrwPartidas) {
    // Cleared so that a cell editor's late commit, made while the widgets are torn down, calls
    // nothing on this page.
    oBrwPartidas->OnPostEdit = nullptr;
    oBrwPartidas->OnChange = nullptr;
  }
}

// ---- layout ----

void TFactura::CreateForm(bool lNew) {
  // The base goes first: it makes the column layout, the lines grid, oRetIVA, oRetISR, oBtnSalir
  // and oClienteBotones that the steps below use.
  sales::zDoctoVenta::CreateForm(lNew);
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  NORAVIK_CHECK(layout, "the sales page lays its parts out in a column");
  // Header at 0 moves the base's first part to 1, so the switches at 2 come right after it and the
  // payment grid at 3 after them.
  layout->insertLayout(0, makeHeaderRow());
  layout->insertLayout(2, makeTaxSwitches());
  layout->insertLayout(3, makePaymentGrid());
  // Done after the inserts, since it finds the grid by its index in the column.
  makeLinesFolder(*layout);
  makeComplementButtons(*layout);
  adaptLineGrid();
  connectHandlers();
  fillCatalogLists();
  // Last: it sets values on controls that the steps above filled and connected.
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
  // Series and folio are only shown; they come from the folio service, not from typing.
  oSerie->setReadOnly(true);
  oFolio = new ui::TNoEdit(this);
  oFolio->setObjectName(QStringLiteral("folio"));
  oFolio->setReadOnly(true);
  // Today only until startNewPage sets the working date.
  oVence = new QDateEdit(QDate::currentDate(), this);
  oVence->setObjectName(QStringLiteral("vence"));
  oVence->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  oHora = new QLabel(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), this);
  oHora->setObjectName(QStringLiteral("hora"));
  oCancelada = new QLabel(QStringLiteral("CANCELADA"), this);
  oCancelada->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  // Hidden on a new page.
  oCancelada->hide();
  oMoneda = new QComboBox(this);
  oMoneda->setObjectName(QStringLiteral("moneda"));
  oMoneda->addItems({QStringLiteral("Pesos"), QStringLiteral("Dólares")});
  oTipoCambio = rateField(this, "tipoCambio", "99,999.9999");
  // The rate starts at 1, as for pesos.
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
  // These two switches come from the sales page; here they are only relabelled.
  oRetIVA->setText(QStringLiteral("Ret. I.V.A."));
  oRetISR->setText(QStringLiteral("Ret. I.S.R.:"));
  oTasaIVARet = rateField(this, "tasaIvaRet");
  oTasaISRRet = rateField(this, "tasaIsrRet");
  oTasaISH = rateField(this, "tasaIsh");
  oTasaIVA = rateField(this, "tasaIva");
  oPropina = rateField(this, "propina", "999,999.99");
  // Each rate sits right after its switch, in the order the user tabs through them.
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
  // The three lists size to 16 characters at least, not to their longest entry.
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
  // The grid's place is read before it is removed, so the folder can take the same place.
  const int gridAt = layout.indexOf(oBrwPartidas);
  NORAVIK_CHECK(gridAt >= 0, "the folder takes the lines grid's place in the page");
  layout.removeWidget(oBrwPartidas);
  // Adding the grid as a tab moves it into the folder.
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
    // loading_ stops the handler from running again when it writes the amount cell itself.
    connect(grid, &QTableWidget::cellChanged, this, [this, grid](int row, int column) {
      if (loading_) return;
      // A non-zero rate in column 1 computes column 2 from the document's net subtotal; a zero
      // rate leaves the amount as typed.
      if (column == 1) {
        const Decimal rate = cellNumber(grid, row, 1);
        if (!rate.isZero()) {
          loading_ = true;
          setCell(grid, row, 2, qs(complements::montoImpuestoLocal(doc().nSubtNeto, rate).toFixed(2)));
          loading_ = false;
        }
      }
      // Every edit, in any column, reads the whole table back into the document.
      readLocalTaxes();
    });
  }
  oFolder->addTab(makeIneTab(), QStringLiteral("INE"));
  oLeyendas = table(
      oFolder, "leyendas",
      {QStringLiteral("Texto Leyenda*"), QStringLiteral("Norma"), QStringLiteral("Disposición Fiscal")});
  oFolder->addTab(oLeyendas, QStringLiteral("Leyendas"));
  oFolder->setCurrentIndex(0);
  // Stretch 1: the folder takes the room the grid had.
  layout.insertWidget(gridAt, oFolder, 1);
}

// The INE complement's fields; its rows scroll inside the folder, so the folder stays as low as the
// lines grid lets it.
QScrollArea* TFactura::makeIneTab() {
  auto* ine = new QWidget(oFolder);
  auto* ineLayout = new QGridLayout(ine);
  oINEProceso = new ui::TComboBox(ine);
  oINEProceso->setObjectName(QStringLiteral("ineProceso"));
  // The empty first item means no process chosen; the committee list follows the same rule.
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
  // The accounting id is at most 6 characters long.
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
  // One row each: the label in column 0, the field in column 1.
  for (const auto& [label, w] : ineRows) {
    ineLayout->addWidget(new QLabel(QString::fromUtf8(label), ine), r, 0);
    ineLayout->addWidget(w, r++, 1);
  }
  fillIneStates();
  for (QComboBox* c : {static_cast<QComboBox*>(oINEProceso), static_cast<QComboBox*>(oINEComite)})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { ineRules(); });
  auto* ineScroll = new QScrollArea(oFolder);
  ineScroll->setFrameShape(QFrame::NoFrame);
  // Resizable, so the fields take the folder's width and only the height scrolls.
  ineScroll->setWidgetResizable(true);
  ineScroll->setWidget(ine);
  return ineScroll;
}

// The states of the SAT catalog: the key bound, "key-name" shown.
void TFactura::fillIneStates() {
  // The empty first item is bound to an empty key; every item shown has its key at the same index
  // of aItemsBound.
  oINEEntidad->AddItem(QString());
  oINEEntidad->aItemsBound.push_back(Value(std::string()));
  // The catalog's states with pais "MEX", asked for as two arrays: the keys and the names.
  const Value states = data::SATARRAY("catEstados", Value::array({Value("estado"), Value("nombre")}),
                                      Value::array({Value("pais")}), Value::array({Value("MEX")}));
  // Any other shape of answer leaves only the empty item.
  if (states.isArray() && states.asArray().size() >= 2 && states.asArray()[0].isArray() &&
      states.asArray()[1].isArray()) {
    const core::Array& keys = states.asArray()[0].asArray();
    const core::Array& names = states.asArray()[1].asArray();
    // Walks the shorter of the two arrays.
    for (size_t i = 0; i < keys.size() && i < names.size(); ++i) {
      // Rows without a text key are skipped for both lists, so items and bound keys stay aligned.
      if (!keys[i].isText() || keys[i].asText().empty()) continue;
      const std::string name = names[i].isText() ? names[i].asText() : std::string();
      // Shown as "key-name", the name in capitals when Caps Lock is on.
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
  // Shown but disabled.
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
  // The base's exit button is relabelled "Cerrar".
  oBtnSalir->setText(QStringLiteral("Cerrar"));
  oBtnDatos = new ui::TButton(QStringLiteral("Datos"), this);
  oBtnDatos->setObjectName(QStringLiteral("datos"));
  // Placed before the last widget of the customer buttons.
  oClienteBotones->insertWidget(oClienteBotones->count() - 1, oBtnDatos);
  connect(oBtnDatos, &QPushButton::clicked, this, [this] { GlassBtn1aClick(); });
}

void TFactura::connectHandlers() {
  // The filter hands each key to gridKey, which decides whether it is consumed.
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
    // The IEPS and Predial switches only set their flag in estado; applyEstado then redraws the
    // page from it.
    estado.ieps = oIEPSSw->isChecked();
    applyEstado();
  });
  connect(oPredial, &QCheckBox::clicked, this, [this] {
    estado.predial = oPredial->isChecked();
    applyEstado();
  });
  // Finishing an edit in any rate field recomputes through TasasChange.
  for (ui::TMaskEdit* rate : {oTasaIVARet, oTasaISRRet, oTasaISH, oTasaIVA, oPropina})
    connect(rate, &QLineEdit::editingFinished, this, [this] { TasasChange(); });
  connect(oTipoRelacion, &QComboBox::currentIndexChanged, this, [this] {
    // The button is enabled only for a relation that needs a document picked, and never in query;
    // without it the Tab key skips it.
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
  // Disabled until a relation that needs a document is chosen.
  oBtnRelacionado->setEnabled(false);
  // The payment forms are listed with the flag off.
  fillFormasPago(false);
}

// The start of a new page: the plain invoice, the folio it will take.
void TFactura::startNewPage() {
  // The stored tax fraction times kCien, as the "%I.V.A." field shows it.
  oTasaIVA->SetNumber(SubtipoContexto::fromAppData(false).nImpuesto * kCien);
  // A related fiscal folio kept in the settings fills the field; an empty setting leaves it blank.
  if (const std::string rel = appdataGet<std::string>("cFolioFiscalRel", ""); !rel.empty())
    oFolioRelacionado->setText(qs(rel));
  // The new page starts as sub-kind "F", with the settings' context.
  estado = subtipoEstado("F", SubtipoContexto::fromAppData(false));
  applyEstado();
  // A new invoice is dated on the working date (the settings' date, not the machine's).
  fechaInicial_ = workingDate();
  oFecha->setDate(toQDate(fechaInicial_));
  oVence->setDate(toQDate(fechaInicial_));
  // The clock runs only on a page that can be edited.
  if (!lConsulta) clock_.start(1000);
  // After the dates: it shows the series and folio the new invoice would take.
  SerieCreate();
  ineRules();
  // The sub-kind can be changed only on a new or copied invoice.
  oSubtipo->setEnabled(!lConsulta && !lEdicion);
  oCliente->setFocus();
}

// ---- the register's factory ----

void registerInvoicePage(InvoicePageServices services) {
  // The callbacks below capture the link by reference, so the link must outlive the page.
  setInvoicePageFactory([services](InvoiceRegisterLink& link, InvoiceMode mode, const std::string& serie,
                                   const std::string& folio) {
    const std::shared_ptr<data::TDataSource> source = link.source();
    // All four data sets are opened on the register's source.
    FacturaTablas tablas{data::ZDBUSE("Clientes", true, source), data::ZDBUSE("Facturas", true, source),
                         data::ZDBUSE("CFDDocs", true, source), data::ZDBUSE("Alumnos", true, source)};
    std::optional<InvoiceDraft> stored;
    // Only query, edit and copy load a stored invoice, and only when a load service is given.
    if (mode != InvoiceMode::Nueva && services.load) {
      try {
        stored = services.load(source, serie, folio, mode);
      } catch (const std::exception& e) {
        // A failed load shows its text and opens no page.
        foundation::showSystemMessage(e.what());
        return;
      }
    }
    auto* page = new TFactura(std::move(tablas), mode);
    // A service that is not given leaves the page's callback empty.
    if (services.folio) page->OnFolio = [services, source] { return services.folio(source); };
    if (services.save)
      page->OnGrabar = [services, source](InvoiceDraft& d) { return services.save(source, d); };
    page->OnGrabado = [&link](const SavedInvoice& saved) { link.afterSave(saved); };
    page->OnConfirmaTipoCambio = [&link](const InvoiceDraft& d) { return link.confirmaTipoCambio(d); };
    page->New(link.folder(), QStringLiteral("Factura"));
    // The sales page hook runs on the empty page, before the stored invoice fills it.
    sales::runSalesPageHook(*page);
    // The stored invoice is loaded last, once the page has its callbacks and its place in the
    // folder.
    if (stored) page->Carga(*stored);
  });
}

}  // namespace noravik::invoices
