/*
 * Implements the base sales-document page. CreateForm builds the customer fields, the discount
 * row, the line grid, the totals and the save buttons in that order, then calls RefreshLines. Each
 * user action (a key through eventFilter, a posted cell through OnPostEdit, a header control)
 * copies the grid's current row into doc().nLinea, asks the SalesEditor, and ends in RefreshLines.
 * RefreshLines rebuilds the grid rows, the totals and the enabled state of every control.
 * refreshing_ stops the page from reacting to signals that its own refreshes raise. The pick-lists
 * and dialogs come from optional function members, which a process-wide hook sets on each page.
 */
#include "sales/doc_venta_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "data/catsat_readers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "sales/comentario_dialog.h"
#include "ui/user_rights.h"

namespace noravik::sales {

using core::Decimal;
using core::Value;
using foundation::appdataGet;

namespace {

// The picture for every money figure the page shows: the totals, the Importe column, the credit
// limit and the available credit.
constexpr const char* kTotalsPicture = "999,999,999.99";

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

ui::TNoEdit* readOnly(QWidget* parent, const char* name) {
  auto* e = new ui::TNoEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setReadOnly(true);
  return e;
}

// The grid's copy of the lines: element N of each line at position N (the tax table stays out).
Value gridRows(const std::vector<SalesLine>& lines) {
  core::Array rows;
  rows.reserve(lines.size());
  for (const SalesLine& l : lines) {
    core::Array cells(SalesLine::kElements);
    for (int n = 1; n <= SalesLine::kElements; ++n)
      if (n != SalesLine::kImpuestos) cells[n - 1] = l.get(n);
    rows.push_back(Value::array(std::move(cells)));
  }
  return Value::array(std::move(rows));
}

}  // namespace

zDoctoVenta::zDoctoVenta(std::shared_ptr<data::TDBFDataSet> clientes, QWidget* parent)
    : ui::ZFolderPage(parent), editor(clientes), oDBFClientes(std::move(clientes)) {
  // Lets the editor push a half-typed grid cell into its line before it acts.
  editor.commitEditor = [this] { commitOpenEditor(); };
}

zDoctoVenta::~zDoctoVenta() {
  // A cell editor still open commits when the widgets go, after the lines went.
  if (oBrwPartidas) {
    // Clearing both handlers keeps that late commit or change from calling into a page whose
    // document is already gone.
    oBrwPartidas->OnPostEdit = nullptr;
    oBrwPartidas->OnChange = nullptr;
  }
}

// The order is required. The customer widgets must exist before makeCustomerGrid places them, and
// RefreshLines needs the grid, the totals and the save button that RefreshStates enables.
void zDoctoVenta::CreateForm(bool) {
  auto* layout = new QVBoxLayout(this);
  makeCustomerFields();
  layout->addLayout(makeCustomerGrid());
  layout->addLayout(makeDiscountRow());
  layout->addWidget(makeLinesGrid(), 1);
  layout->addLayout(makeTotals());
  layout->addLayout(makeSaveButtons());
  RefreshLines();
}

// The customer's key (F3 picks it), name and data, the condition and the date.
void zDoctoVenta::makeCustomerFields() {
  oCliente = new ui::TEditBtn(this);
  oCliente->setObjectName(QStringLiteral("cliente"));
  // The key width comes from nClienteDigs (default 5). With the digits-only validator, a key holds
  // at most 5 digits.
  const int width = foundation::appdataNumber("nClienteDigs", 5).toInt();
  oCliente->setMaxLength(width);
  oCliente->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), oCliente));
  // The pick-list puts the chosen key in the field itself; the field keeps it.
  oCliente->OnBtnClickF3 = [this](ui::TEditBtn&, const Value&) {
    ClienteBtnClick();
    return Value();
  };
  connect(oCliente, &QLineEdit::editingFinished, this, [this] {
    // The exit button has click focus only, so reaching it means the user clicked it. The key is
    // then not validated, and leaving is not blocked by customer checks.
    if (oBtnSalir && oBtnSalir->hasFocus()) return;  // leaving towards the exit button
    ClienteExit();
  });
  oCliente->installEventFilter(this);
  oNombre = new ui::TEdit(this);
  oNombre->setObjectName(QStringLiteral("nombre"));
  oBtnF5 = new ui::TButton(QStringLiteral("F5"), this);
  connect(oBtnF5, &QPushButton::clicked, this, [this] { BtnF5Click(); });
  oRFC = readOnly(this, "rfc");
  oDireccion = readOnly(this, "direccion");
  oColonia = readOnly(this, "colonia");
  oCiudad = readOnly(this, "ciudad");
  oEstado = readOnly(this, "estado");
  oCodPostal = readOnly(this, "codPostal");
  oLimCredito = readOnly(this, "limCredito");
  oDisponible = readOnly(this, "disponible");
  oRegimen = new QComboBox(this);
  oRegimen->setObjectName(QStringLiteral("regimen"));
  // One blank item whose text showCustomer replaces with the customer's regime.
  oRegimen->addItem(QString());
  oUsoCFDI = new QComboBox(this);
  oUsoCFDI->setObjectName(QStringLiteral("usoCfdi"));
  oCondicion = new QComboBox(this);
  oCondicion->setObjectName(QStringLiteral("condicion"));
  oCondicion->addItems({QStringLiteral("Contado"), QStringLiteral("Crédito")});
  oRetISR = new QCheckBox(QStringLiteral("Retención ISR"), this);
  oRetIVA = new QCheckBox(QStringLiteral("Retención IVA"), this);
  // The retention boxes are display only; showCustomer checks them from the editor's flags.
  oRetISR->setEnabled(false);
  oRetIVA->setEnabled(false);
  oFecha = new QDateEdit(QDate::currentDate(), this);
  oFecha->setObjectName(QStringLiteral("fecha"));
  oFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
}

// Three captioned fields a row, so that the page, its lines and its totals fit a small screen.
QGridLayout* zDoctoVenta::makeCustomerGrid() {
  auto* customer = new QGridLayout;
  for (QComboBox* c : {oRegimen, oUsoCFDI}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(18);
  }
  int r = 0;
  // Each pair takes two grid columns: the label in the even one and the field in the odd one. An
  // empty label leaves its cell empty, so the last row puts the check boxes in columns 1 and 3,
  // and "Disponible:" in column 4 with its field in 5.
  const auto row = [&](std::initializer_list<std::pair<const char*, QWidget*>> fields) {
    int column = 0;
    for (const auto& [label, field] : fields) {
      if (*label) customer->addWidget(new QLabel(QString::fromUtf8(label), this), r, column);
      if (field) customer->addWidget(field, r, column + 1);
      column += 2;
    }
    ++r;
  };
  oClienteBotones = new QHBoxLayout;
  oClienteBotones->addWidget(oBtnF5);
  oClienteBotones->addStretch();
  // The first two rows are placed by hand because the buttons span columns 2 and 3 and the name
  // spans columns 1 to 3.
  customer->addWidget(new QLabel(QStringLiteral("Cliente:"), this), r, 0);
  customer->addWidget(oCliente, r, 1);
  customer->addLayout(oClienteBotones, r, 2, 1, 2);
  customer->addWidget(new QLabel(QStringLiteral("Condición:"), this), r, 4);
  customer->addWidget(oCondicion, r++, 5);
  customer->addWidget(new QLabel(QStringLiteral("Nombre:"), this), r, 0);
  customer->addWidget(oNombre, r, 1, 1, 3);
  customer->addWidget(new QLabel(QStringLiteral("Fecha:"), this), r, 4);
  customer->addWidget(oFecha, r++, 5);
  row({{"RFC:", oRFC}, {"Régimen:", oRegimen}, {"Uso CFDI:", oUsoCFDI}});
  row({{"Dirección:", oDireccion}, {"Colonia:", oColonia}, {"C.P.:", oCodPostal}});
  row({{"Ciudad:", oCiudad}, {"Estado:", oEstado}, {"Crédito:", oLimCredito}});
  row({{"", oRetISR}, {"", oRetIVA}, {"Disponible:", oDisponible}});
  for (int c : {1, 3, 5}) customer->setColumnStretch(c, c == 5 ? 1 : 2);
  return customer;
}

// Prices with taxes included, and the two discounts of the whole document.
QHBoxLayout* zDoctoVenta::makeDiscountRow() {
  auto* header = new QHBoxLayout;
  oCkBIVA = new QCheckBox(QStringLiteral("Precios con Impuestos"), this);
  oCkBIVA->setObjectName(QStringLiteral("impuestosIncluidos"));
  connect(oCkBIVA, &QCheckBox::toggled, this, [this] {
    // RefreshStates calls setChecked, which emits toggled. Without this guard, showing the
    // document's own setting would run CkBIVAChange and recompute the lines.
    if (!refreshing_) CkBIVAChange();
  });
  oDescuento1 = new ui::TMaskEdit(this);
  oDescuento1->setObjectName(QStringLiteral("descuento1"));
  oDescuento2 = new ui::TMaskEdit(this);
  oDescuento2->setObjectName(QStringLiteral("descuento2"));
  for (ui::TMaskEdit* d : {oDescuento1, oDescuento2}) {
    d->SetPicture("999.99");
    connect(d, &QLineEdit::editingFinished, this, [this] { DescuentosChange(); });
  }
  header->addWidget(oCkBIVA);
  header->addWidget(new QLabel(QStringLiteral("Descuentos %:"), this));
  header->addWidget(oDescuento1);
  header->addWidget(oDescuento2);
  return header;
}

// The lines, typed in the grid's cells (the comment's cell opens its dialog with F3).
ui::TArrayBrowse* zDoctoVenta::makeLinesGrid() {
  oBrwPartidas = new ui::TArrayBrowse(this);
  oBrwPartidas->setObjectName(QStringLiteral("partidas"));
  oBrwPartidas->lAllowEdit = true;
  oBrwPartidas->lAllowAppend = false;
  oBrwPartidas->lAllowDelete = false;
  // One '9' per configured decimal. CONFIG_PrecioDecimales 2 gives the price picture
  // "999,999,999.99", and CONFIG_Decimales 3 gives the quantity picture "999,999,999.999".
  const std::string decimals(static_cast<size_t>(appdataGet<int>("CONFIG_PrecioDecimales", 2)), '9');
  const std::string qtyDecimals(static_cast<size_t>(appdataGet<int>("CONFIG_Decimales", 3)), '9');
  const struct {
    const char* header;
    int element;
    char type;
    std::string picture;
  } columns[] = {
      {"Código", SalesLine::kCodigo, 'C', {}},
      {"Cantidad", SalesLine::kCantidad, 'N', "999,999,999." + qtyDecimals},
      {"Unidad", SalesLine::kUnidad, 'C', {}},
      {"Descripción", SalesLine::kDescripcion, 'C', {}},
      {"Desc.", SalesLine::kDescuento, 'N', "999.99"},
      {"IVA %", SalesLine::kTasaIVA, 'N', "99.99"},
      {"IEPS", SalesLine::kTasaIEPS, 'N', "9.999999"},
      {"ISH %", SalesLine::kTasaISH, 'N', "99.99"},
      {"Ret. IVA %", SalesLine::kTasaRetIVA, 'N', "99.9999"},
      {"Ret. ISR %", SalesLine::kTasaRetISR, 'N', "99.9999"},
      {"Cuota IEPS", SalesLine::kCuotaIEPS, 'N', "999.999999"},
      {"Cta. Predial", SalesLine::kPredial, 'C', {}},
      {"Precio", SalesLine::kPrecioNeto, 'N', "999,999,999." + decimals},
      {"Importe", SalesLine::kImporte, 'N', kTotalsPicture},
      {"Comentario", SalesLine::kComentario, 'C', {}},
  };
  for (const auto& c : columns) {
    ui::TArrayBrwColumn col;
    col.cHeader = QString::fromUtf8(c.header);
    col.nIndex = c.element;
    col.cType = c.type;
    col.cPicture = c.picture;
    // Importe is computed and never typed.
    col.lEditable = c.element != SalesLine::kImporte;
    col.lFilter = false;
    // The retention rates start hidden; showCustomer shows them only for a valid customer who
    // retains.
    col.lVisible = c.element != SalesLine::kTasaRetIVA && c.element != SalesLine::kTasaRetISR;
    if (c.element == SalesLine::kComentario)
      col.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value& v) {
        BrwPartidasBtnComentarioClick();
        // The cell takes the current line's comment after the dialog, or keeps its own value when
        // no line is current.
        return Value(doc().nLinea > 0 ? doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].comentario
                                      : v.asText());
      };
    oBrwPartidas->AddColumn(std::move(col));
  }
  // An empty array gives the new columns rows to stand on before any document is shown.
  oBrwPartidas->SetArray(gridRows({}));
  // A typed cell goes into its line by the cell it was typed in, whichever way the cell was left.
  oBrwPartidas->OnPostEdit = [this](ui::TArrayBrowse& grid, int row, int column, const Value& value) {
    // Posts raised while RefreshLines resets the grid are dropped, so that the lines are not
    // rewritten from themselves.
    if (refreshing_) return;
    // column is 1-based. Going through nIndex maps it to the line's element even when columns are
    // hidden.
    BrwPartidasPostEdit(row, grid.Columns()[static_cast<size_t>(column - 1)].nIndex, value);
  };
  oBrwPartidas->installEventFilter(this);
  return oBrwPartidas;
}

QGridLayout* zDoctoVenta::makeTotals() {
  auto* totals = new QGridLayout;
  oSubtotal = readOnly(this, "subtotal");
  oDescuentos = readOnly(this, "descuentos");
  oIVA = readOnly(this, "iva");
  oIEPS = readOnly(this, "ieps");
  oISH = readOnly(this, "ish");
  oRetenidoISR = readOnly(this, "retenidoIsr");
  oRetenidoIVA = readOnly(this, "retenidoIva");
  oTotal = readOnly(this, "total");
  const std::pair<const char*, ui::TNoEdit*> fields[] = {
      {"Subtotal:", oSubtotal},
      {"Descuentos:", oDescuentos},
      {"I.V.A.:", oIVA},
      {"I.E.P.S.:", oIEPS},
      {"I.S.H.:", oISH},
      {"Ret. I.S.R.:", oRetenidoISR},
      {"Ret. I.V.A.:", oRetenidoIVA},
      {"Total:", oTotal},
  };
  // Four totals per row: field i goes to row i/4 and column (i%4)*2. "Total:" (i=7) lands in row 1
  // with its label in column 6 and its field in column 7.
  int i = 0;
  for (const auto& [label, field] : fields) {
    field->setAlignment(Qt::AlignRight);
    totals->addWidget(new QLabel(QString::fromUtf8(label), this), i / 4, (i % 4) * 2);
    totals->addWidget(field, i / 4, (i % 4) * 2 + 1);
    ++i;
  }
  return totals;
}

QHBoxLayout* zDoctoVenta::makeSaveButtons() {
  auto* buttons = new QHBoxLayout;
  oBtnGrabar = new ui::TButton(QStringLiteral("Grabar"), this);
  oBtnGrabar->setObjectName(QStringLiteral("grabar"));
  oBtnSalir = new ui::TButton(QStringLiteral("Salir"), this);
  oBtnSalir->setObjectName(QStringLiteral("salir"));
  // Click focus keeps Tab from landing on the exit button until BrwPartidasEnter gives it strong
  // focus. It also tells editingFinished on the key field that the user is leaving.
  oBtnSalir->setFocusPolicy(Qt::ClickFocus);
  connect(oBtnSalir, &QPushButton::clicked, this, [this] { Close(); });
  buttons->addStretch();
  buttons->addWidget(oBtnGrabar);
  buttons->addWidget(oBtnSalir);
  return buttons;
}

// ---- customer ----

std::optional<bool> zDoctoVenta::ClienteExit() {
  // Whatever the editor answers, the page shows the editor's customer block and the lines again.
  // The answer is passed on untouched.
  const std::string typed = oCliente->text().toStdString();
  const std::optional<bool> answer = editor.ClienteExit(typed);
  showCustomer();
  RefreshLines();
  return answer;
}

bool zDoctoVenta::EsMostrador() const {
  if (!appdataGet<bool>("CONFIG_DatosMostrador", false)) return false;
  // The configured walk-in key (default "1") is normalised by customerKey before it is compared.
  // An empty key never counts as walk-in, and with CONFIG_DatosMostrador off no customer does.
  const std::string walkIn = SalesEditor::customerKey(appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  return !editor.cliente.clave.empty() && editor.cliente.clave == walkIn;
}

void zDoctoVenta::showCustomer() {
  const CustomerBlock& c = editor.cliente;
  oCliente->setText(qs(c.clave));
  oNombre->setText(qs(c.nombre));
  oRFC->setText(qs(c.rfc));
  oDireccion->setText(qs(c.direccion));
  oColonia->setText(qs(c.colonia));
  oCiudad->setText(qs(c.ciudad));
  oEstado->setText(qs(c.estado));
  oCodPostal->setText(qs(c.codPostal));
  oRegimen->setItemText(0, qs(c.regimen));
  // The regime can be typed only when the customer has none stored.
  oRegimen->setEditable(c.regimen.empty());
  UsoCFDiCarga();
  oRetISR->setChecked(editor.lClienteOk && editor.lRetieneISR);
  oRetIVA->setChecked(editor.lClienteOk && editor.lRetieneIVA);
  // These are zero-based grid positions of "Ret. IVA %" (8) and "Ret. ISR %" (9) in the column
  // table. Adding a column before them shifts both.
  const std::pair<int, bool> retentions[] = {{8, editor.lClienteOk && editor.lRetieneIVA},
                                             {9, editor.lClienteOk && editor.lRetieneISR}};
  for (const auto& [column, shown] : retentions) {
    oBrwPartidas->Columns()[column].lVisible = shown;
    oBrwPartidas->setColumnHidden(column, !shown);
  }
  // Both credit figures are blank until a valid customer is loaded.
  oLimCredito->setText(editor.lClienteOk ? qs(foundation::ZNUM2SRT(editor.nLimCredito, kTotalsPicture))
                                         : QString());
  oDisponible->setText(editor.lClienteOk ? qs(foundation::ZNUM2SRT(editor.nDisponible, kTotalsPicture))
                                         : QString());
  oCondicion->setEnabled(editor.lCredito);
  // nCondicion 1 selects index 0 ("Contado") and 2 selects index 1 ("Crédito"). The choice can be
  // changed only for a credit customer.
  oCondicion->setCurrentIndex(editor.nCondicion - 1);
  setWindowTitle(qs(editor.caption(cFolio)));
}

void zDoctoVenta::UsoCFDiCarga() {
  oUsoCFDI->clear();
  if (!editor.lClienteOk) return;
  const std::string version = appdataGet<std::string>("CFD_VersionXML", "CFDV2");
  const Value moral(editor.lRFCMoral);
  // Under CFDI 4.0 the uses are filtered by the first three characters of the regime and by the
  // kind of person; under any other version (default "CFDV2") by the kind of person only.
  const Value items = version == "CFDV4.0"
                          ? data::SQLUSOCFDICARGA40(moral, Value(editor.cliente.regimen.substr(0, 3)))
                          : data::SQLUSOCFDICARGA(moral);
  if (items.isArray())
    for (const Value& item : items.asArray())
      if (item.isText()) oUsoCFDI->addItem(qs(item.asText()));
  const std::string use = editor.cliente.usoCFDI;
  int found = -1;
  // The first item whose text begins with the stored use is selected. If catalog items exist but
  // none match, item 0 is selected.
  for (int i = 0; i < oUsoCFDI->count() && found < 0; ++i)
    if (oUsoCFDI->itemText(i).startsWith(qs(use))) found = i;
  // This applies only when the catalog gave nothing; an empty stored use leaves the box empty.
  if (found < 0 && oUsoCFDI->count() == 0 && !use.empty()) {
    // Without the catalog the customer's own use is still offered.
    oUsoCFDI->addItem(qs(use));
    found = 0;
  }
  oUsoCFDI->setCurrentIndex(found < 0 ? 0 : found);
}

void zDoctoVenta::BtnF5Click() {
  // In consult mode, or with no dialog provided, F5 does nothing.
  if (!OnNuevoCliente || editor.lConsulta) return;
  if (const auto key = OnNuevoCliente(*this)) {
    oCliente->setText(qs(*key));
    oCliente->setFocus();
    ClienteExit();
    // ClienteElegido runs after ClienteExit has loaded the customer, so a document page sees the
    // new customer block.
    ClienteElegido();
  }
}

void zDoctoVenta::ClienteBtnClick() {
  if (!OnBuscaCliente || editor.lConsulta) return;
  if (const auto key = OnBuscaCliente(*this)) {
    // The chosen customer is loaded at once, as its key's exit would.
    oCliente->setText(qs(*key));
    // Marks the key as changed, as typing it would.
    oCliente->setModified(true);
    ClienteExit();
    ClienteElegido();
  }
}

// ---- lines ----

void zDoctoVenta::syncCurrentRow() {
  // nLinea is 1-based; below 1 means no line, and every caller checks for that before indexing
  // aPartidas.
  doc().nLinea = oBrwPartidas ? oBrwPartidas->CurrentRow() : 0;
}

void zDoctoVenta::commitOpenEditor() {
  // Through the grid, as leaving the cell does: the line takes the value by the column's rules.
  if (oBrwPartidas) oBrwPartidas->CommitEditor();
}

// The order matters. Ctrl+Shift+P is tested before Ctrl+P, and Ctrl with plus (quantity dialog)
// before plain plus (add one). Key_Equal counts as plus. Ctrl+1, F5/Ctrl+D and F6/Ctrl+Shift+P are
// consumed without an action.
bool zDoctoVenta::keyAction(int key, Qt::KeyboardModifiers mods) {
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool plus = key == Qt::Key_Plus || key == Qt::Key_Equal;
  if (ctrl && key == Qt::Key_1) return true;
  if (ctrl && key == Qt::Key_G) return ImpIncluidosClick(), true;
  if (key == Qt::Key_F4 || (ctrl && plus)) return BrwPartidasCambiaCantidad(), true;
  if (key == Qt::Key_F5 || (ctrl && key == Qt::Key_D)) return true;  // long descriptions: none here
  if (key == Qt::Key_F6 || (ctrl && shift && key == Qt::Key_P)) return true;
  if (key == Qt::Key_F7 || (ctrl && key == Qt::Key_P)) return BrwPartidasCambiaPrecio(), true;
  if (key == Qt::Key_F8 || plus) return BrwPartidasSumaCantidad(), true;
  if (key == Qt::Key_F9 || key == Qt::Key_Minus) return BrwPartidasRestaCantidad(), true;
  // Down adds a line when the grid is empty or the cursor is on the last line.
  if (key == Qt::Key_Insert ||
      (key == Qt::Key_Down &&
       (doc().aPartidas.empty() || oBrwPartidas->CurrentRow() == static_cast<int>(doc().aPartidas.size()))))
    return BrwPartidasAgrega(), true;
  if (key == Qt::Key_Delete) return BrwPartidasEliminar(), true;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Once lines exist, Enter goes back to the grid.
    if (!doc().aPartidas.empty()) return false;
    BrwPartidasEnter();
    return true;
  }
  return false;
}

bool zDoctoVenta::BrwPartidasKeyDown(int key, Qt::KeyboardModifiers mods) {
  // While a cell is being edited, every key belongs to the cell editor.
  if (oBrwPartidas->Editing()) return false;
  syncCurrentRow();
  return keyAction(key, mods);
}

void zDoctoVenta::BrwPartidasEnter() {
  if (doc().aPartidas.empty()) BrwPartidasAgrega();
  // After the first Enter, Tab can reach the exit button.
  oBtnSalir->setFocusPolicy(Qt::StrongFocus);
}

bool zDoctoVenta::BrwPartidasAgrega() {
  const int limit = OnAddRow ? OnAddRow(*this) : 0;
  // A limit of 0 means no limit. With a limit of 10 and 10 lines, the add is refused.
  if (limit > 0 && static_cast<int>(doc().aPartidas.size()) >= limit) return false;
  // The new line takes nCantidadxPartida (or 1) as its quantity and the editor's retention rates.
  doc().aPartidas.push_back(PARTIDANUEVA(nCantidadxPartida.value_or(Decimal(1))));
  SalesLine& l = doc().aPartidas.back();
  l.tasaRetISR = editor.nValorISR;
  l.tasaRetIVA = editor.nValorRetIVA;
  // The new line becomes current, so RefreshLines moves the grid onto it before its first cell
  // opens for editing.
  doc().nLinea = static_cast<int>(doc().aPartidas.size());
  RefreshLines();
  oBrwPartidas->Edit(true);
  return true;
}

bool zDoctoVenta::BrwPartidasEliminar() {
  syncCurrentRow();
  if (doc().aPartidas.empty() || doc().nLinea < 1) return false;
  // The editor may refuse; the grid is then left as it was.
  if (!editor.BrwPartidasEliminar()) return false;
  oBrwPartidas->setFocus();
  RefreshLines();
  return true;
}

bool zDoctoVenta::BrwPartidasCambiaCantidad() {
  syncCurrentRow();
  if (doc().nLinea < 1) return false;
  Value v(doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].cantidad);
  foundation::MsgEditOptions o;
  o.title = "Cantidad";
  o.prompt = "Ingrese la Cantidad:";
  o.picture = "9,999,999.99";
  // A cancelled dialog or a non-number leaves the quantity as it was.
  if (!foundation::MSGEDIT(v, o) || !v.isNumber()) return false;
  const bool changed = editor.BrwPartidasCambiaCantidad(v.asNumber());
  oBrwPartidas->setFocus();
  RefreshLines();
  return changed;
}

bool zDoctoVenta::BrwPartidasSumaCantidad() {
  syncCurrentRow();
  const bool changed = editor.BrwPartidasSumaCantidad();
  if (changed) RefreshLines();
  return changed;
}

bool zDoctoVenta::BrwPartidasRestaCantidad() {
  syncCurrentRow();
  const bool changed = editor.BrwPartidasRestaCantidad();
  if (changed) RefreshLines();
  return changed;
}

bool zDoctoVenta::mayChangePrice() const {
  // modiPrecio lets everyone change prices. Otherwise the user needs right 199, and with no
  // hasRight provided nobody has it.
  return editor.modiPrecio || (editor.hasRight && editor.hasRight(kRightChangePrice));
}

bool zDoctoVenta::BrwPartidasCambiaPrecio() {
  syncCurrentRow();
  // The right is checked before the line, so the message shows even when no line is current.
  if (!mayChangePrice()) {
    foundation::showSystemMessage(
        ui::missingRightMessage(kRightChangePrice, false, "No puede cambiar el precio de la partida."));
    return false;
  }
  if (doc().nLinea < 1) return false;
  Value v(doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].precioNeto);
  foundation::MsgEditOptions o;
  o.title = "Precio $";
  o.prompt = "Ingrese el Precio:";
  o.picture =
      "9,999,999." + std::string(static_cast<size_t>(appdataGet<int>("CONFIG_PrecioDecimales", 2)), '9');
  if (!foundation::MSGEDIT(v, o) || !v.isNumber()) return false;
  const bool changed = editor.BrwPartidasCambiaPrecio(v.asNumber());
  RefreshLines();
  return changed;
}

void zDoctoVenta::BrwPartidasBtnComentarioClick() {
  // Committing first means the dialog starts from the text typed in the cell, not the line's older
  // comment.
  commitOpenEditor();
  syncCurrentRow();
  if (doc().nLinea < 1) return;
  SalesLine& l = doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)];
  std::optional<std::string> text;
  if (OnComentario) {
    text = OnComentario(l.comentario);
  } else {
    TPComentario dialog(this);
    dialog.setWindowTitle(QStringLiteral("Comentario:"));
    dialog.mmComentario->setPlainText(qs(l.comentario));
    // Only result 1 (Enter or Tab) changes the comment; Esc keeps it.
    if (dialog.Activate() == 1) text = dialog.mmComentario->toPlainText().toStdString();
  }
  if (text) l.comentario = *text;
  RefreshLines();
}

void zDoctoVenta::BrwPartidasCodigoBtnClick() {
  if (!OnBuscaConcepto || editor.lConsulta) return;
  commitOpenEditor();
  syncCurrentRow();
  if (doc().nLinea < 1) return;
  const std::optional<ConceptoElegido> c = OnBuscaConcepto(*this);
  if (!c) return;
  SalesLine& l = doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)];
  // Both unit fields and both price fields take the chosen values.
  l.unidad = l.claveUnidad = c->unidad;
  l.descripcion = c->descripcion;
  l.precioNeto = l.precio = c->precio;
  l.tasaIVA = c->iva;
  l.tasaIEPS = c->ieps;
  l.tasaISH = c->ish;
  // The line's taxes follow its new rates.
  l.impuestos = TaxTable::forLine();
  SalesDocument::CARGAIMPUESTOSPARTIDA(l.codigo, l);
  editor.recalculate();
  RefreshLines();
}

void zDoctoVenta::ImpIncluidosClick() {
  commitOpenEditor();
  core::Array rows;
  for (const auto& r : doc().VENTAIMPUESTOSINCLUIDOS())
    rows.push_back(
        Value::array({Value(r.codigo), Value(r.descripcion), Value(r.precioNeto), Value(r.importe)}));
  foundation::MsgArrayOptions o;
  o.title = "Ventas con Impuestos";
  o.headers = {"Código", "Descripción", "PrecioNeto", "Importe"};
  foundation::MSGARRAY(Value::array(std::move(rows)), o);
}

bool zDoctoVenta::BrwPartidasPostEdit(int nRow, int nElement, const Value& value) {
  // A row outside the lines is refused without touching any line.
  if (nRow < 1 || static_cast<size_t>(nRow) > doc().aPartidas.size()) return false;
  SalesLine& l = doc().aPartidas[static_cast<size_t>(nRow - 1)];
  doc().nLinea = nRow;
  // The copy is restored on refusal or on an error while setting. For example, a typed quantity of
  // 0 shows the message and the line gets its old quantity back.
  const SalesLine before = l;
  bool accepted = true;
  try {
    switch (nElement) {
      case SalesLine::kCodigo:
        l.set(nElement, value);
        // The price is pending only when the code really changed; retyping the same code leaves
        // it.
        l.precioPendiente = before.codigo != l.codigo;
        break;
      case SalesLine::kCantidad:
        l.set(nElement, value);
        if (l.cantidad <= 0) {
          foundation::showSystemMessage("Especifíque la Cantidad Deseada.");
          accepted = false;
        }
        break;
      case SalesLine::kDescuento:
        l.set(nElement, value);
        // The discount is valid when the editor returns no message.
        accepted = editor.CalcValidaDescto(l.descuento).empty();
        break;
      case SalesLine::kPrecioNeto:
        l.set(nElement, value);
        // Typing over a line's price is changing it: the same right as F7. A line without a price yet
        // takes the one typed.
        if (l.precioNeto != before.precioNeto && !before.precioNeto.isZero() && !mayChangePrice()) {
          foundation::showSystemMessage(
              ui::missingRightMessage(kRightChangePrice, false, "No puede cambiar el precio de la partida."));
          accepted = false;
          break;
        }
        // The list price follows the typed net price. Taxes are loaded only when the line has none
        // yet.
        l.precio = l.precioNeto;
        if (l.impuestos.empty()) SalesDocument::CARGAIMPUESTOSPARTIDA(l.codigo, l);
        accepted = editor.CalcValidaDescto(l.descuento).empty();
        break;
      default:
        l.set(nElement, value);
    }
  } catch (const core::Error&) {
    accepted = false;
  }
  if (!accepted) l = before;
  // The recalculation and refresh also run on refusal, so the cell shows the restored value.
  editor.recalculate();
  RefreshLines();
  return accepted;
}

// ---- header ----

void zDoctoVenta::CkBIVAChange() {
  editor.CkBIVAChange(oCkBIVA->isChecked());
  RefreshLines();
}

void zDoctoVenta::DescuentosChange() {
  // Both discounts are stored at once, but the totals are recomputed only when a line is current.
  doc().nDescuento1 = oDescuento1->Value();
  doc().nDescuento2 = oDescuento2->Value();
  syncCurrentRow();
  if (doc().nLinea < 1) return;
  editor.recalculate();
  RefreshTotals();
  RefreshStates();
}

// ---- display ----

void zDoctoVenta::RefreshLines() {
  if (!oBrwPartidas) return;
  refreshing_ = true;
  // The grid is rebuilt from the lines and then put back on the current line.
  const int current = doc().nLinea;
  oBrwPartidas->SetArray(gridRows(doc().aPartidas));
  if (current > 0) oBrwPartidas->GoToRow(current);
  refreshing_ = false;
  RefreshTotals();
  RefreshStates();
}

void zDoctoVenta::RefreshTotals() {
  const SalesTotals& t = doc().totals;
  const auto show = [](ui::TNoEdit* field, const Decimal& amount) {
    field->setText(qs(foundation::ZNUM2SRT(amount, kTotalsPicture)));
  };
  show(oSubtotal, t.subtotal);
  show(oDescuentos, t.descuentos);
  show(oIVA, t.iva);
  show(oIEPS, t.ieps);
  show(oISH, t.ish);
  show(oRetenidoISR, t.isrRetenido);
  show(oRetenidoIVA, t.ivaRetenido);
  show(oTotal, t.total);
}

void zDoctoVenta::RefreshStates() {
  // setChecked below emits toggled; the flag keeps that from calling CkBIVAChange.
  refreshing_ = true;
  oFecha->setEnabled(editor.FechaCheckState());
  const bool descuentos = editor.DescuentoActivo();
  oDescuento1->setEnabled(descuentos);
  oDescuento2->setEnabled(descuentos);
  oNombre->setReadOnly(!EsMostrador());
  oCkBIVA->setEnabled(editor.CkBIVACheckState());
  oCkBIVA->setChecked(doc().lIncImpuestos);
  oBtnGrabar->setEnabled(editor.BtnGrabarCheckState());
  refreshing_ = false;
}

bool zDoctoVenta::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Grid keys go to the page first; keys it does not act on fall through to the base filter.
    if (watched == oBrwPartidas && BrwPartidasKeyDown(key->key(), key->modifiers())) return true;
    // F5 in the key field opens the quick new customer, the same as the button.
    if (watched == oCliente && key->key() == Qt::Key_F5) {
      BtnF5Click();
      return true;
    }
  }
  return ui::ZFolderPage::eventFilter(watched, event);
}

namespace {
SalesPageHook& salesPageHook() {
  // A single hook per process, made on first use.
  static SalesPageHook hook;
  return hook;
}
}  // namespace

void setSalesPageHook(SalesPageHook hook) {
  salesPageHook() = std::move(hook);
}

void runSalesPageHook(zDoctoVenta& page) {
  // With no hook set, a page keeps its empty function members.
  if (salesPageHook()) salesPageHook()(page);
}

}  // namespace noravik::sales
