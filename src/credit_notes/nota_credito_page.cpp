/*
 * The credit-note editor page. The user types or picks an invoice, the store loads it, and a
 * CreditNoteModel built from it holds the kind, lines, percentage, amount and totals. Every edit
 * (kind, percentage, amount, quantity, line removal) is handed to the model, which answers with a
 * refusal text or an empty string, and refresh() then redraws the grid, totals and buttons from
 * the model. The loading_ flag mutes the widgets' change handlers while the code itself sets
 * values. Saving copies the model and the relation tab into a CreditNoteDraft for OnGrabar, while
 * Carga shows a stored note read-only from its rows.
 */
#include "credit_notes/nota_credito_page.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

#include "credit_notes/note_rows.h"
#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "documents/register_windows.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "sales/consulta_docs.h"
#include "ui/user_rights.h"

namespace noravik::credit_notes {

using core::Decimal;
using core::Value;

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string amount(const Decimal& d) {
  return foundation::ZNUM2SRT(d, "999,999,999.99");
}

// The grid's values of a line: code, quantity, unit, description, % IVA, price, amount.
Value gridRow(const NoteLine& l) {
  // The column order must match makeLinesGrid, since CantidadChange reads the quantity back from
  // column 2.
  return Value::array({Value(l.codigo), Value(l.cantidad), Value(l.unidad), Value(l.descripcion),
                       Value(l.tasaIVA), Value(l.precio), Value(l.importe)});
}

// The SAT's payment forms a note can carry ("03: Transferencia..."): every one but "99" (to be
// defined), since a note is paid in one go. Empty without the catalog.
std::vector<std::string> formasPagoSat() {
  // A catalog failure is logged and leaves the list empty. formasPago then still offers the
  // model's proposed key.
  std::vector<std::string> formas;
  try {
    const Value lista = data::SQLFORMAPAGOCARGA(false);
    if (lista.isArray())
      for (const Value& f : lista.asArray())
        if (const std::string t = trimmed(f.toDisplay()); !t.empty() && t.rfind("99", 0) != 0)
          formas.push_back(t);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Formas de pago de la nota: ") + e.what());
  }
  return formas;
}

}  // namespace

TNotaCredito::TNotaCredito(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : StorePage(std::move(source), "Nota de Crédito", parent, CreditNoteStoreOptions{}) {
  setObjectName(QStringLiteral("TNotaCredito"));
}

TNotaCredito::~TNotaCredito() = default;

NoteKind TNotaCredito::kind() const {
  // The null checks make kind() answer Devolucion before CreateForm has built the radio buttons.
  return oPorcentaje && oPorcentaje->isChecked() ? NoteKind::Porcentaje
         : oMonto && oMonto->isChecked()         ? NoteKind::Monto
                                                 : NoteKind::Devolucion;
}

void TNotaCredito::CreateForm(bool) {
  // oSerie is the first widget makeHeader creates, so it marks the form as already built.
  if (oSerie) return;  // made once
  auto* layout = new QVBoxLayout(this);
  QGridLayout* header = makeHeader();
  header->addWidget(makeKindBox(), 2, 0, 1, 4);
  layout->addLayout(header);

  auto* pages = new QTabWidget(this);
  pages->addTab(makeDocumentTab(pages), QStringLiteral("Documento"));
  pages->addTab(makeRelationTab(pages), QStringLiteral("Relación CFDi"));
  pages->addTab(makeLinesGrid(pages), QStringLiteral("Partidas"));
  oComentario = new QPlainTextEdit(pages);
  connect(oComentario, &QPlainTextEdit::textChanged, this, [this] { BtnGrabarCheckState(); });
  pages->addTab(oComentario, QStringLiteral("Comentario"));
  // Index 2 is "Partidas", the tab shown first.
  pages->setCurrentIndex(2);
  layout->addWidget(pages, 1);
  layout->addLayout(makeFooter());

  // An empty previewed folio leaves lFolioValido false, which BtnGrabarCheckState passes to
  // canSave.
  if (!lFolioValido) aviso(std::string(kSinFoliosNota));
  // With no invoice loaded (recno 0), this only sets which discount box is visible and draws an
  // empty grid.
  TipoChange(NoteKind::Devolucion);
}

// Series and folio the note will take, and the credited invoice: typed, or picked with F3.
QGridLayout* TNotaCredito::makeHeader() {
  auto* header = new QGridLayout;
  oSerie = new ui::TNoEdit(this);
  oFolio = new ui::TNoEdit(this);
  // The series and folio are only shown here; the save draws its own folio and writes it into the
  // draft.
  const auto [serie, folio] = store_->previewFolio();
  lFolioValido = !folio.empty();
  oSerie->setText(q(serie));
  oFolio->setText(q(folio));
  header->addWidget(new QLabel(QStringLiteral("Serie:"), this), 0, 0);
  header->addWidget(oSerie, 0, 1);
  header->addWidget(new QLabel(QStringLiteral("Folio:"), this), 0, 2);
  header->addWidget(oFolio, 0, 3);
  oOrigen = new QComboBox(this);
  oOrigen->addItem(QStringLiteral("Factura"));
  // The first callback takes a picked series and folio; the second takes free text and is refused
  // when it yields no key.
  oDocumento =
      makeDocumentField([this](const std::string& s, const std::string& f) { return DocumentoValida(s, f); },
                        [this](const std::string& typed) { return DocumentoTecleado(typed); });
  header->addWidget(new QLabel(QStringLiteral("Origen:"), this), 1, 0);
  header->addWidget(oOrigen, 1, 1);
  header->addWidget(new QLabel(QStringLiteral("Documento:"), this), 1, 2);
  header->addWidget(oDocumento, 1, 3);
  return header;
}

// The kind of note, with the percentage or the amount the two discount kinds take.
QGroupBox* TNotaCredito::makeKindBox() {
  auto* tipos = new QGroupBox(QStringLiteral("Tipo"), this);
  auto* tiposLayout = new QHBoxLayout(tipos);
  oDevolucion = new QRadioButton(q(kDevolucion), tipos);
  oPorcentaje = new QRadioButton(q(kPorcentaje), tipos);
  oMonto = new QRadioButton(q(kMonto), tipos);
  oDevolucion->setChecked(true);
  auto* grupo = new QButtonGroup(tipos);
  for (QRadioButton* b : {oDevolucion, oPorcentaje, oMonto}) {
    grupo->addButton(b);
    tiposLayout->addWidget(b);
    // toggled fires for the button leaving and the button entering, so only the checked one
    // reacts. loading_ mutes it while the code checks a button itself.
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on && !loading_) TipoChange(kind());
    });
  }
  oDescuento = new ui::TMaskEdit(tipos);
  oDescuento->setObjectName(QStringLiteral("porcentaje"));
  oDescuento->SetPicture("999.9999");
  // Every keystroke recomputes through the model. A refusal is held back and shown once, when
  // editing finishes.
  oDescuento->OnChange = [this](ui::TEdit&) { DescuentoChange(); };
  connect(oDescuento, &QLineEdit::editingFinished, this, [this] { DescuentoExit(); });
  oImporte = new ui::TMaskEdit(tipos);
  oImporte->setObjectName(QStringLiteral("monto"));
  oImporte->SetPicture("999,999,999.99");
  connect(oImporte, &QLineEdit::editingFinished, this, [this] { ImporteExit(); });
  tiposLayout->addWidget(oDescuento);
  tiposLayout->addWidget(oImporte);
  return tipos;
}

// "Documento": the credited invoice's customer, dates and amounts, and its earlier notes.
QWidget* TNotaCredito::makeDocumentTab(QTabWidget* pages) {
  auto* documento = new QWidget(pages);
  auto* dl = new QGridLayout(documento);
  oCliente = new QLabel(documento);
  oFechaFactura = new QLabel(documento);
  oSaldo = new QLabel(documento);
  oTotalFactura = new QLabel(documento);
  oCondicion = new QLabel(documento);
  oBtnOtrasNotas = new ui::TButton(QStringLiteral("Otras Notas...."), documento);
  // Hidden until an invoice with earlier notes is loaded.
  oBtnOtrasNotas->setVisible(false);
  connect(oBtnOtrasNotas, &QPushButton::clicked, this, [this] { OtrasNotas(); });
  dl->addWidget(new QLabel(QStringLiteral("Cliente:"), documento), 0, 0);
  dl->addWidget(oCliente, 0, 1, 1, 3);
  dl->addWidget(new QLabel(QStringLiteral("Fecha:"), documento), 1, 0);
  dl->addWidget(oFechaFactura, 1, 1);
  dl->addWidget(new QLabel(QStringLiteral("Condición:"), documento), 1, 2);
  dl->addWidget(oCondicion, 1, 3);
  dl->addWidget(new QLabel(QStringLiteral("Saldo:"), documento), 2, 0);
  dl->addWidget(oSaldo, 2, 1);
  dl->addWidget(new QLabel(QStringLiteral("Total:"), documento), 2, 2);
  dl->addWidget(oTotalFactura, 2, 3);
  dl->addWidget(oBtnOtrasNotas, 3, 3);
  return documento;
}

// "Relación CFDi": the relation to the invoice's CFDI, its use and the refund's payment.
QWidget* TNotaCredito::makeRelationTab(QTabWidget* pages) {
  auto* relacion = new QWidget(pages);
  auto* rl = new QGridLayout(relacion);
  oTipoRelacion = new QLabel(relacion);
  oFolioFiscal = new QLabel(relacion);
  oFormaPago = new QComboBox(relacion);
  oFormaPago->setObjectName(QStringLiteral("formaPago"));
  oUsoCfdi = new QComboBox(relacion);
  oUsoCfdi->addItem(QStringLiteral("G02: Devoluciones, descuentos o bonificaciones"));
  oUsoCfdi->addItem(QStringLiteral("S01: Sin efectos fiscales."));
  rl->addWidget(new QLabel(QStringLiteral("Tipo de Relación:"), relacion), 0, 0);
  rl->addWidget(oTipoRelacion, 0, 1);
  rl->addWidget(new QLabel(QStringLiteral("Folio Fiscal:"), relacion), 1, 0);
  rl->addWidget(oFolioFiscal, 1, 1);
  oBtnSustituye = new ui::TButton(QStringLiteral("C.F.D.i."), relacion);
  // Enabled by DocumentoValida, unless the page is in consult mode.
  oBtnSustituye->setEnabled(false);
  connect(oBtnSustituye, &QPushButton::clicked, this, [this] { EligeSustituida(); });
  rl->addWidget(oBtnSustituye, 1, 2, Qt::AlignLeft);
  rl->addWidget(new QLabel(QStringLiteral("Uso del CFDi:"), relacion), 2, 0);
  rl->addWidget(oUsoCfdi, 2, 1);
  rl->addWidget(new QLabel(QStringLiteral("Método de Pago:"), relacion), 3, 0);
  rl->addWidget(new QLabel(QStringLiteral("PUE"), relacion), 3, 1);
  rl->addWidget(new QLabel(QStringLiteral("Forma de Pago:"), relacion), 4, 0);
  rl->addWidget(oFormaPago, 4, 1);
  return relacion;
}

// "Partidas": the invoice's lines; only a return's quantities are typed, and a line it does not
// return is taken out.
ui::TArrayBrowse* TNotaCredito::makeLinesGrid(QTabWidget* pages) {
  oBrwPartidas = new ui::TArrayBrowse(pages);
  oBrwPartidas->setObjectName(QStringLiteral("partidas"));
  const std::pair<const char*, const char*> columns[] = {{"Codigo", ""},
                                                         {"Cantidad", "999,999.99"},
                                                         {"Uni.Med.", ""},
                                                         {"Descripción", ""},
                                                         {"%IVA", "999.99"},
                                                         {"Precio Unitario", "999,999,999.99"},
                                                         {"Importe", "999,999,999.99"}};
  // Only a return's quantities are typed.
  const std::function<bool()> returned = [this] { return kind() == NoteKind::Devolucion; };
  // Grid columns are numbered from 1. Only column 2 (Cantidad) gets the predicate, so quantities
  // are editable only while the kind is a return.
  for (int index = 1; const auto& [caption, picture] : columns) {
    documents::addLineColumn(*oBrwPartidas, caption, index, picture, index == 2 ? returned : nullptr);
    ++index;
  }
  oBrwPartidas->SetArray(Value::array());
  oBrwPartidas->lAllowEdit = true;
  oBrwPartidas->lAllowDelete = true;
  oBrwPartidas->OnDelete = [this](ui::TArrayBrowse& b) {
    QuitaPartida(b.CurrentRow());
    // The model removed the line and refresh redrew the grid, so the grid must not delete a row of
    // its own.
    return false;  // the page shows the lines the model keeps
  };
  oBrwPartidas->OnChange = [this](ui::TArrayBrowse& b) { CantidadChange(b.CurrentRow()); };
  oBrwPartidas->OnPastEof = [](ui::TArrayBrowse&) { return Value(false); };  // no new rows
  return oBrwPartidas;
}

// The totals, the "Cancelado" mark of a cancelled note shown, and the buttons.
QHBoxLayout* TNotaCredito::makeFooter() {
  auto* pie = new QHBoxLayout;
  oSubtotal = new QLabel(this);
  oIVA = new QLabel(this);
  oTotal = new QLabel(this);
  oSubtotal->setObjectName(QStringLiteral("subtotal"));
  oTotal->setObjectName(QStringLiteral("total"));
  for (auto [label, value] :
       {std::pair{"Subtotal: $", oSubtotal}, {"I.V.A.: $", oIVA}, {"Total: $", oTotal}}) {
    pie->addWidget(new QLabel(QString::fromUtf8(label), this));
    pie->addWidget(value);
  }
  pie->addStretch(1);
  pie->addWidget(makeCancelledMark());
  oBtnQuitar = new ui::TButton(QStringLiteral("&Quitar Partida"), this);
  oBtnQuitar->setToolTip(QStringLiteral("Quita de la devolución la partida elegida (Supr)."));
  connect(oBtnQuitar, &QPushButton::clicked, this, [this] { QuitaPartida(oBrwPartidas->CurrentRow()); });
  makeSaveButtons();
  pie->addWidget(oBtnQuitar);
  pie->addWidget(oBtnGrabar);
  pie->addWidget(oBtnCerrar);
  return pie;
}

bool TNotaCredito::DocumentoTecleado(const std::string& typed) {
  // A text with no key is refused without any message.
  const auto key = documents::folioTecleado(typed, oSerie->text().toStdString());
  return key && DocumentoValida(key->first, key->second);
}

bool TNotaCredito::DocumentoValida(const std::string& serie, const std::string& folio) {
  CreditedInvoice f;
  try {
    f = store_->invoice(serie, folio);
  } catch (const core::Error& e) {
    // The message falls back to the error's operation when its description is empty.
    aviso(e.description().empty() ? e.operation() : e.description());
    return false;
  }
  // Only the exact text "Si" counts as electronic invoicing.
  const bool electronica = foundation::appdataGet<std::string>("CFD_FacturaElectronica", "") == "Si";
  // A settled invoice still takes a note that substitutes one of its stamped notes (to be cancelled
  // with motive "01"), which "C.F.D.i." then names.
  const auto reabre = [&](const EarlierNote& n) {
    return !n.uuid.empty() && pickRefusal(f.sustituyendo(n.uuid), electronica).empty();
  };
  // Any refusal stops the pick, with one exception: when the invoice is refused as settled but one
  // of its stamped earlier notes would pass once substituted.
  if (const std::string refused = pickRefusal(f, electronica);
      !refused.empty() && !(refused == kSaldado && std::any_of(f.notes.begin(), f.notes.end(), reabre))) {
    aviso(refused);
    return false;
  }
  // A value of 0 turns the age check off. For example, with 30 days an invoice dated 30 days
  // before the working date gives daysSince 30 >= 30 and needs both a "yes" and the authorisation.
  const int dias = foundation::appdataGet<int>("CONFIG_NCreditoAplica", 0);
  const core::Date hoy = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  // An invoice older than the days allowed needs the user's wish and a supervisor's authorisation.
  if (dias > 0 && !f.fecha.isEmpty() && hoy.daysSince(f.fecha) >= dias &&
      (!pregunta("El documento: " + trimmed(f.almacen) + trimmed(f.serie) + trimmed(f.folio) + "\r\n" +
                 "está fuera de los " + std::to_string(dias) + " días permitidos." + "\r\n" +
                 "¿ Desea Autorización para Generar la Nota de Crédito ?") ||
       !(OnAutoriza && OnAutoriza(kDerechoNotaFueraDePlazo, "Autorización de Nota de Crédito"))))
    return false;
  // loading_ keeps the forced percentage toggle from running TipoChange before the fields below
  // are filled; TipoChange runs once at the end instead.
  loading_ = true;
  oModelo = CreditNoteModel(std::move(f), kind());
  // Payment form "30": the note applies the advance, by percentage only.
  if (oModelo.anticipo()) oPorcentaje->setChecked(true);
  loading_ = false;
  const CreditedInvoice& inv = oModelo.invoice();
  oDocumento->setText(q(trimmed(inv.serie) + trimmed(inv.folio)));
  oDocumento->setEnabled(false);
  oOrigen->setEnabled(false);
  oCliente->setText(q(trimmed(inv.cliente)));
  oFechaFactura->setText(q(inv.fecha.toString()));
  oSaldo->setText(q(amount(inv.saldo)));
  oTotalFactura->setText(q(amount(inv.total)));
  oCondicion->setText(inv.condicion == 'R' ? QStringLiteral("Crédito") : QStringLiteral("Contado"));
  oFolioFiscal->setText(q(inv.uuid));
  oTipoRelacion->setText(q(oModelo.tipoRelacion()));
  // A freshly picked invoice relates itself; only EligeSustituida sets a substituted UUID and
  // relation "04".
  cSustituye.clear();
  oBtnSustituye->setEnabled(!lConsulta);
  formasPago();
  usosCfdi(inv);
  // An advance locks the note to the percentage kind.
  for (QRadioButton* b : {oDevolucion, oMonto}) b->setEnabled(!oModelo.anticipo());
  lValidaProcede = false;
  // The earlier notes are those the store returned with the invoice, so the button appears only
  // when there are any.
  oBtnOtrasNotas->setVisible(!inv.notes.empty());
  TipoChange(kind());
  return true;
}

void TNotaCredito::formasPago() {
  // The model's proposal chosen. An advance's note is form "30" only.
  const std::vector<std::string> formas = formasPagoSat();
  // The choice is by prefix, and the last entry that matches wins. For example, a proposal of "03"
  // selects "03: Transferencia...". An empty proposal matches every entry, so the last one is
  // chosen.
  const std::string quiere = oModelo.formaPagoSugerida();
  oFormaPago->clear();
  int elegido = -1;
  for (size_t i = 0; i < formas.size(); ++i) {
    oFormaPago->addItem(q(formas[i]));
    if (formas[i].rfind(quiere, 0) == 0) elegido = static_cast<int>(i);
  }
  if (elegido < 0) {
    // Without the catalog the proposed key is still offered.
    oFormaPago->addItem(q(quiere));
    elegido = oFormaPago->count() - 1;
  }
  oFormaPago->setCurrentIndex(elegido);
  oFormaPago->setEnabled(!oModelo.anticipo());
}

void TNotaCredito::usosCfdi(const CreditedInvoice& inv) {
  // The uses the customer's RFC and regime allow; the invoice's own, or "G02", selected. Payment form
  // "30" takes "S01".
  std::vector<std::string> usos;
  try {
    std::string regimen;
    auto c = data::ZDBUSE("Clientes", true, source_);
    c->OrdSetFocus("Clave", {}, false);
    // The key is padded to the CLAVE field's width. An unknown customer leaves the regime empty.
    if (c->Seek(Value(padded(*c, "CLAVE", inv.cliente))))
      regimen = data::textField(*c, "REGFISCAL").substr(0, 3);
    // The first argument is whether the trimmed RFC has exactly 12 characters.
    const Value lista = data::SQLUSOCFDICARGA40(Value(trimmed(inv.rfc).size() == 12), Value(regimen));
    if (lista.isArray())
      for (const Value& uso : lista.asArray())
        if (const std::string t = trimmed(uso.toDisplay()); !t.empty()) usos.push_back(t);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Usos de CFDi de la nota: ") + e.what());
  }
  const std::string quiere = oModelo.anticipo() ? "S01" : "G02";
  // With no catalog answer, the same two uses the tab started with are offered.
  if (usos.empty()) usos = {"G02: Devoluciones, descuentos o bonificaciones", "S01: Sin efectos fiscales."};
  oUsoCfdi->clear();
  // Index 0 stays selected when no use starts with the wanted key; otherwise the last match wins.
  int elegido = 0;
  for (size_t i = 0; i < usos.size(); ++i) {
    oUsoCfdi->addItem(q(usos[i]));
    if (usos[i].rfind(quiere, 0) == 0) elegido = static_cast<int>(i);
  }
  oUsoCfdi->setCurrentIndex(elegido);
  oUsoCfdi->setEnabled(!oModelo.anticipo());
}

void TNotaCredito::TipoChange(NoteKind k) {
  // recno 0 means no invoice is loaded, so the model is left as it is.
  if (oModelo.invoice().recno != 0) {
    oModelo.setKind(k);
    if (!oModelo.warning().empty()) aviso(oModelo.warning());
  }
  oDescuento->setVisible(k == NoteKind::Porcentaje);
  oImporte->setVisible(k == NoteKind::Monto);
  // Each change of kind zeroes both boxes and drops any pending refused percentage. loading_ keeps
  // DescuentoChange from reacting to that reset.
  loading_ = true;
  oDescuento->SetNumber(Decimal());
  oImporte->SetNumber(Decimal());
  descuentoRechazado_.clear();
  loading_ = false;
  refresh();
}

void TNotaCredito::DescuentoChange() {
  if (loading_ || oModelo.invoice().recno == 0) return;
  // The refusal text is only stored here; DescuentoExit shows it, and BtnGrabarCheckState treats
  // the percentage as zero while one is pending.
  descuentoRechazado_ = oModelo.setPorcentaje(oDescuento->Value());
  refresh();
}

void TNotaCredito::DescuentoExit() {
  // avisandoDescuento_ stops the handler from running again while its own message box is up.
  if (loading_ || avisandoDescuento_ || descuentoRechazado_.empty()) return;
  avisandoDescuento_ = true;
  aviso(descuentoRechazado_);
  // The box shows the percentage in force, the one the lines and totals show, never the one refused.
  oDescuento->SetNumber(oModelo.porcentaje());
  descuentoRechazado_.clear();
  avisandoDescuento_ = false;
  oDescuento->setFocus();
  oDescuento->selectAll();
}

void TNotaCredito::ImporteExit() {
  if (loading_ || oModelo.invoice().recno == 0) return;
  const std::string refused = oModelo.setMonto(oImporte->Value());
  if (!refused.empty()) {
    aviso(refused);
    loading_ = true;
    // The refused amount is cleared under loading_, so the box does not feed the model again.
    oImporte->SetNumber(Decimal());
    loading_ = false;
  }
  refresh();
}

void TNotaCredito::CantidadChange(int row) {
  // Rows are 1-based, and rows beyond the model's lines are ignored.
  if (loading_ || row < 1 || static_cast<size_t>(row) > oModelo.lines().size()) return;
  const Value v = oBrwPartidas->GetValue(2, row);
  // A cell that is not a number counts as quantity 0.
  const Decimal cantidad = v.isNumber() ? v.asNumber() : Decimal();
  // An edit that leaves the quantity unchanged is skipped, so it raises no refusal and no redraw.
  if (cantidad == oModelo.lines()[static_cast<size_t>(row - 1)].cantidad) return;
  const std::string refused = oModelo.setCantidad(static_cast<size_t>(row - 1), cantidad);
  if (!refused.empty()) aviso(refused);
  refresh();
}

bool TNotaCredito::QuitaPartida(int row) {
  // removeLine answers false for a line it does not take out, and then nothing changes.
  if (lConsulta || row < 1 || !oModelo.removeLine(static_cast<size_t>(row - 1))) return false;
  refresh();
  // The cursor stays on the same row number, or on the new last row. For example, removing row 3
  // of 3 leaves 2 rows and moves the cursor to row 2.
  if (oBrwPartidas->Array().asArray().size() > 0)
    oBrwPartidas->GoToRow(std::min(row, static_cast<int>(oBrwPartidas->Array().asArray().size())));
  return true;
}

void TNotaCredito::OtrasNotas() {
  std::string text = "N.Crédito relacionadas a la Factura " + oDocumento->text().toStdString() + "\r\n";
  for (const EarlierNote& n : oModelo.invoice().notes)
    text += n.serie + n.folio + "   " + n.typeText() + "   " + amount(n.total) + "\r\n";
  aviso(text);
}

void TNotaCredito::refresh() {
  Value rows = Value::array();
  for (const NoteLine& l : oModelo.lines()) rows.asArray().push_back(gridRow(l));
  loading_ = true;
  // loading_ keeps the grid's OnChange from reaching CantidadChange while the rows are replaced.
  oBrwPartidas->SetArray(std::move(rows));
  loading_ = false;
  const NoteTotals& t = oModelo.totals();
  oSubtotal->setText(q(amount(t.subtotal)));
  oIVA->setText(q(amount(t.iva)));
  oTotal->setText(q(amount(t.total)));
  // Removing lines is offered only for an editable return that still has lines.
  oBtnQuitar->setEnabled(!lConsulta && kind() == NoteKind::Devolucion && !oModelo.lines().empty());
  BtnGrabarCheckState();
}

void TNotaCredito::BtnGrabarCheckState() {
  if (!oBtnGrabar) return;
  SaveState s;
  s.cliente = !trimmed(oModelo.invoice().cliente).empty();
  s.lineas = !oModelo.lines().empty();
  // Either a document or a comment satisfies this flag.
  s.documento = !oDocumento->text().trimmed().isEmpty() || !oComentario->toPlainText().trimmed().isEmpty();
  s.kind = kind();
  // A refused percentage that has not yet been shown counts as 0 for canSave.
  s.porcentaje = descuentoRechazado_.empty() ? oModelo.porcentaje() : Decimal();
  s.total = oModelo.totals().total;
  s.validaProcede = lValidaProcede;
  s.folioValido = lFolioValido;
  s.grabando = lGrabando;
  oBtnGrabar->setEnabled(canSave(s));
}

void TNotaCredito::EligeSustituida() {
  const auto elegida =
      documents::eligeSustituido(this, source_, cfdi_services::creditNoteKind(), oModelo.invoice().cliente);
  if (!elegida) return;
  // The note substituted, about to be cancelled, no longer counts against the invoice's ceilings.
  const std::string serie = oModelo.invoice().serie, folio = oModelo.invoice().folio;
  try {
    // The invoice is read again from the store with the chosen note treated as substituted, so its
    // ceilings and balance no longer count it. The new model drops earlier quantity or discount
    // edits, and TipoChange resets the boxes.
    oModelo = CreditNoteModel(store_->invoice(serie, folio).sustituyendo(elegida->uuid), kind());
  } catch (const core::Error& e) {
    aviso(e.description().empty() ? e.operation() : e.description());
    return;
  }
  cSustituye = elegida->uuid;
  oTipoRelacion->setText(QStringLiteral("04"));
  oFolioFiscal->setText(q(cSustituye));
  oSaldo->setText(q(amount(oModelo.invoice().saldo)));
  TipoChange(kind());
}

void TNotaCredito::BtnGrabarClick() {
  // The guard ignores a second click while a save is running.
  if (lGrabando || !oBtnGrabar->isEnabled()) return;
  lGrabando = true;
  CreditNoteDraft d;
  // The draft gets its own copy of the model.
  d.model = oModelo;
  d.cliente = oModelo.invoice().cliente;
  d.comentario = oComentario->toPlainText().toStdString();
  d.cfdi.usoCfdi = oUsoCfdi->currentText().toStdString();
  // Only the key is kept. For example, "03: Transferencia..." becomes "03".
  d.formaPago = trimmed(oFormaPago->currentText().toStdString()).substr(0, 2);
  d.sustituye = cSustituye;
  // A refusal: the invoice no longer allows this note.
  saveAndClose([&] { return OnGrabar(d); }, OnGrabado, "Nota de Crédito");
}

bool TNotaCredito::Carga(const std::string& serie, const std::string& folio) {
  NoteTables t = NoteTables::open(source_);
  data::TDBFDataSet& n = *t.notaCred;
  // Series and folio are padded to their field widths for the "Folios" index, and the first match
  // is shown.
  const auto found = data::rowsUnder(n, "Folios", padded(n, "SERIE", serie) + padded(n, "FOLIO", folio));
  if (found.empty()) return false;
  n.Goto(found.front());
  lConsulta = true;
  loading_ = true;
  oSerie->setText(q(data::textField(n, "SERIE")));
  oFolio->setText(q(data::textField(n, "FOLIO")));
  const std::string tipo = data::textField(n, "TIPO");
  (tipo == "C" ? oPorcentaje : tipo == "M" ? oMonto : oDevolucion)->setChecked(true);
  oDescuento->setVisible(tipo == "C");
  oImporte->setVisible(false);
  oDescuento->SetNumber(data::numberField(n, "DESCUENTO"));
  oDocumento->setText(q(data::textField(n, "DOCTOSERIE") + data::textField(n, "DOCTOFOLIO")));
  oCondicion->setText(data::textField(n, "DOCTOCONDI") == "R" ? QStringLiteral("Crédito")
                                                              : QStringLiteral("Contado"));
  oCliente->setText(q(data::textField(n, "CLIENTE")));
  oComentario->setPlainText(q(data::textField(n, "COMENTARIO")));
  // The refund's form as its cash row keeps it.
  oFormaPago->clear();
  data::TDBFDataSet& caja = *t.cajaPago;
  // Only cash rows of type "R" under the note's series and folio are read. The first whose concept
  // yields a key is shown, as its full catalog text when the catalog has it, else as the bare key.
  for (uint32_t r : data::rowsUnder(
           caja, "Folios",
           padded(caja, "TIPODOC", "R") + data::storedText(n, "SERIE") + data::storedText(n, "FOLIO"))) {
    caja.Goto(r);
    const std::string key = formKey(data::textField(caja, "CONCEPTO"));
    if (key.empty()) continue;
    std::string shown = key;
    for (const std::string& f : formasPagoSat())
      if (f.rfind(key, 0) == 0) shown = f;
    oFormaPago->addItem(q(shown));
    break;
  }
  Value rows = Value::array();
  for (uint32_t r :
       data::rowsUnder(*t.nCredPar, "Folios", data::storedText(n, "SERIE") + data::storedText(n, "FOLIO"))) {
    data::TDBFDataSet& p = *t.nCredPar;
    p.Goto(r);
    const Decimal cantidad = data::numberField(p, "CANTIDAD"), precio = data::numberField(p, "PRECIO");
    rows.asArray().push_back(
        Value::array({Value(data::textField(p, "CODIGO")), Value(cantidad),
                      Value(data::textField(p, "UNIMEDIDA")), Value(data::textField(p, "DESCRIP")),
                      Value(data::numberField(p, "IVA")), Value(precio), Value(cantidad * precio)}));
  }
  oBrwPartidas->SetArray(std::move(rows));
  oSubtotal->setText(q(amount(data::numberField(n, "SUBTOTAL"))));
  oIVA->setText(q(amount(data::numberField(n, "IVA"))));
  oTotal->setText(q(amount(data::numberField(n, "TOTAL"))));
  // STATUS "C" shows the cancelled mark.
  oCancelado->setVisible(data::textField(n, "STATUS") == "C");
  loading_ = false;
  // Read-only: nothing to type, nothing to save.
  for (QWidget* w :
       std::initializer_list<QWidget*>{oDocumento, oOrigen, oDevolucion, oPorcentaje, oMonto, oDescuento,
                                       oImporte, oUsoCfdi, oFormaPago, oComentario, oBrwPartidas, oBtnQuitar})
    w->setEnabled(w == oBrwPartidas);
  oBrwPartidas->lAllowEdit = false;
  oBrwPartidas->lAllowDelete = false;
  oBrwPartidas->setEditTriggers(QAbstractItemView::NoEditTriggers);
  oBtnGrabar->setVisible(false);
  return true;
}

bool TNotaCredito::Cierra() {
  // Carga never fills the model, so a consulted note passes false here.
  return abandona(!oModelo.lines().empty());
}

}  // namespace noravik::credit_notes
