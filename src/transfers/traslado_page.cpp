/*
 * Shows the editor page for a transfer. CreateForm builds the widgets once. The lines live in
 * aPartidas, and refresh() copies them into the grid. OrigenChange switches between typed lines
 * and lines copied from an invoice, which DocumentoValida fetches through the store.
 * BtnGrabarCheckState enables saving only when a customer or an invoice, positive lines, a folio
 * and no consultation are present. BtnGrabarClick turns the widgets into a TransferDraft for
 * saveAndClose. Carga instead loads a stored transfer and locks the page, setting lConsulta, which
 * every editing path checks.
 */
#include "transfers/traslado_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cctype>

#include "complements/carta_porte_windows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "documents/document_checks.h"
#include "documents/document_rows.h"
#include "documents/register_windows.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "sales/consulta_docs.h"
#include "transfers/transfer_print.h"
#include "ui/user_rights.h"

namespace noravik::transfers {

using core::Decimal;
using core::Value;
using documents::padded;
using documents::trimmed;

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// Gives the six grid columns in the order of makeLinesGrid's captions. The price stays out of the
// grid.
Value gridRow(const TransferLine& l) {
  return Value::array({Value(l.codigo), Value(l.cantidad), Value(l.unidad), Value(l.descripcion),
                       Value(l.claveProdServ), Value(l.claveUnidad)});
}

// Text is trimmed and numbers are formatted; any other value, an empty cell for example, gives an
// empty string.
std::string text(const Value& v) {
  return v.isText() ? trimmed(v.asText()) : v.isNumber() ? v.asNumber().toString() : std::string();
}

}  // namespace

// Clientes is opened by Clave for ClienteExit's seek, and Direccns by Traslado for the address
// dialog.
TTraslado::TTraslado(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : StorePage(std::move(source), "Traslado", parent, TransferStoreOptions{}) {
  setObjectName(QStringLiteral("TTraslado"));
  clientes_ = data::openInOrder("Clientes", "Clave", source_);
  direccns_ = data::openInOrder("Direccns", "Traslado", source_);
}

TTraslado::~TTraslado() = default;

Origen TTraslado::origen() const {
  // Before CreateForm the combo does not exist and the origin reads as Directa. Index 1 is
  // Factura, following origenesOfrecidos.
  return oOrigen && oOrigen->currentIndex() == 1 ? Origen::Factura : Origen::Directa;
}

void TTraslado::CreateForm(bool) {
  // oSerie is created only in makeHeader, so a second call returns without building a second
  // layout.
  if (oSerie) return;  // made once
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(makeHeader());
  layout->addLayout(makeComplementButtons());
  layout->addWidget(makeLinesFolder(), 1);
  layout->addLayout(makeFooter());

  // OrigenChange sets up the first direct state (counter customer, one empty line) before a
  // missing folio is reported.
  OrigenChange();
  if (!lFolioValido) aviso(kSinFoliosTraslado);
}

// Series, folio and date the transfer will take, then its origin, customer and relation.
QGridLayout* TTraslado::makeHeader() {
  auto* header = new QGridLayout;
  auto* titulo = new QLabel(QStringLiteral("Traslado"), this);
  titulo->setStyleSheet(QStringLiteral("font-weight: bold;"));
  header->addWidget(titulo, 0, 0);
  oSerie = new ui::TNoEdit(this);
  oFolio = new ui::TNoEdit(this);
  oFecha = new ui::TNoEdit(this);
  const auto [serie, folio] = store_->previewFolio();
  // An empty preview folio means no folio can be drawn. lFolioValido then keeps the save button
  // disabled.
  lFolioValido = !folio.empty();
  oSerie->setText(q(serie));
  oFolio->setText(q(folio));
  oFecha->setText(q(foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today()).toString()));
  header->addWidget(oSerie, 0, 1);
  header->addWidget(oFolio, 0, 2);
  header->addWidget(new QLabel(QStringLiteral("Fecha:"), this), 0, 3);
  header->addWidget(oFecha, 0, 4);
  makeOriginRows(header);
  return header;
}

// The origin and the invoice picked, the customer, the total, the invoice's UUID and the use.
void TTraslado::makeOriginRows(QGridLayout* header) {
  // The origins this edition has tables for; inventory movements, sales notes and purchases are not
  // offered.
  oOrigen = new QComboBox(this);
  for (const std::string& o : origenesOfrecidos()) oOrigen->addItem(q(o));
  // Carga sets the index while loading_ is raised, so restoring a stored transfer does not clear
  // its lines.
  connect(oOrigen, &QComboBox::currentIndexChanged, this, [this] {
    if (!loading_) OrigenChange();
  });
  // A picked key goes straight to DocumentoValida. Typed text is first split into series and folio
  // by DocumentoTecleado.
  oDocumento =
      makeDocumentField([this](const std::string& s, const std::string& f) { return DocumentoValida(s, f); },
                        [this](const std::string& typed) { return DocumentoTecleado(typed); });
  header->addWidget(new QLabel(QStringLiteral("Documento:"), this), 1, 0);
  header->addWidget(oOrigen, 1, 1);
  header->addWidget(oDocumento, 1, 2, 1, 3);

  oCliente = new ui::TEdit(this);
  oCliente->setObjectName(QStringLiteral("cliente"));
  connect(oCliente, &QLineEdit::editingFinished, this, [this] { ClienteExit(); });
  oNombre = new QLabel(this);
  oRFC = new QLabel(this);
  header->addWidget(new QLabel(QStringLiteral("Cliente:"), this), 2, 0);
  header->addWidget(oCliente, 2, 1);
  header->addWidget(oNombre, 2, 2, 1, 2);
  header->addWidget(oRFC, 2, 4);
  oTotal = new QLabel(this);
  header->addWidget(new QLabel(QStringLiteral("Total:"), this), 3, 0);
  header->addWidget(oTotal, 3, 1);
  oFolioFiscal = new QLabel(this);
  oTipoRelacion = new QLabel(this);
  header->addWidget(new QLabel(QStringLiteral("Folio Fiscal:"), this), 4, 0);
  header->addWidget(oFolioFiscal, 4, 1, 1, 2);
  header->addWidget(new QLabel(QStringLiteral("Tipo de Relación:"), this), 4, 3);
  header->addWidget(oTipoRelacion, 4, 4);
  oBtnSustituye = new ui::TButton(QStringLiteral("C.F.D.i."), this);
  connect(oBtnSustituye, &QPushButton::clicked, this, [this] { EligeSustituido(); });
  header->addWidget(oBtnSustituye, 4, 5);
  oUsoCfdi = new QLabel(q(foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV4.0") == "CFDV4.0"
                              ? "S01: Sin efectos fiscales."
                              : "P01: Por definir"),
                        this);
  header->addWidget(new QLabel(QStringLiteral("Uso del CFDi:"), this), 5, 0);
  header->addWidget(oUsoCfdi, 5, 1, 1, 2);
}

// "Dirección de Envío"; the complements of a transfer are kept from the register's Carta Porte
// menu, not here.
QHBoxLayout* TTraslado::makeComplementButtons() {
  auto* botones = new QHBoxLayout;
  oBtnDireccion = new ui::TButton(QStringLiteral("Dirección de Envío"), this);
  connect(oBtnDireccion, &QPushButton::clicked, this, [this] { Direccion(); });
  oBtnComExterior = new ui::TButton(QStringLiteral("Com. Exterior"), this);
  oBtnCartaPorte = new ui::TButton(QStringLiteral("Carta Porte"), this);
  // These two buttons are never enabled and have no handler on this page.
  oBtnComExterior->setEnabled(false);
  oBtnCartaPorte->setEnabled(false);
  for (ui::TButton* b : {oBtnDireccion, oBtnComExterior, oBtnCartaPorte}) botones->addWidget(b);
  botones->addStretch(1);
  return botones;
}

// "Partidas" and "Comentario:".
QTabWidget* TTraslado::makeLinesFolder() {
  auto* pages = new QTabWidget(this);
  makeLinesGrid(pages);
  pages->addTab(oBrwPartidas, QStringLiteral("Partidas"));
  oComentario = new QPlainTextEdit(pages);
  pages->addTab(oComentario, QStringLiteral("Comentario:"));
  return pages;
}

// The lines: typed only on a direct transfer; Insert or past the last row a new line, Delete removes one.
void TTraslado::makeLinesGrid(QTabWidget* pages) {
  oBrwPartidas = new ui::TArrayBrowse(pages);
  oBrwPartidas->setObjectName(QStringLiteral("partidas"));
  // Checked each time a cell is edited, so switching origin or loading a transfer turns editing
  // off without rebuilding the columns.
  const auto typed = [this] { return !lConsulta && origen() == Origen::Directa; };
  const std::pair<const char*, const char*> columns[] = {{"Codigo", ""},        {"Cantidad", "999,999.9999"},
                                                         {"Uni.Med.", ""},      {"Descripción", ""},
                                                         {"Cve.Prod/Serv", ""}, {"Cve.Uni.Med", ""}};
  // The columns are numbered from 1, the same numbers OnPostEdit's col takes.
  for (int index = 1; const auto& [caption, picture] : columns)
    documents::addLineColumn(*oBrwPartidas, caption, index++, picture, typed);
  oBrwPartidas->SetArray(Value::array());
  oBrwPartidas->OnPostEdit = [this](ui::TArrayBrowse&, int row, int col, const Value& v) {
    // Grid rows are 1-based. An edit outside aPartidas is ignored.
    if (row < 1 || static_cast<size_t>(row) > aPartidas.size()) return;
    TransferLine& l = aPartidas[static_cast<size_t>(row - 1)];
    // A numeric cell keeps its number, and typed text goes through ZVAL. Column 6, and any other
    // column number, falls through to claveUnidad.
    if (col == 2)
      l.cantidad = v.isNumber() ? v.asNumber() : foundation::ZVAL(text(v));
    else
      (col == 1   ? l.codigo
       : col == 3 ? l.unidad
       : col == 4 ? l.descripcion
       : col == 5 ? l.claveProdServ
                  : l.claveUnidad) = text(v);
    BtnGrabarCheckState();
  };
  // Insert, or Down past the last line, adds a line whose first cell takes what is typed next.
  oBrwPartidas->lAllowEdit = true;
  oBrwPartidas->lAllowAppend = true;
  // AgregaPartida may refuse (line limit, consultation or invoice origin). The editor opens only
  // when a line was actually added.
  oBrwPartidas->OnPastEof = [this](ui::TArrayBrowse& grid) {
    const size_t before = aPartidas.size();
    AgregaPartida();
    if (aPartidas.size() > before) grid.Edit();
    return Value(false);
  };
  oBrwPartidas->OnDelete = [this](ui::TArrayBrowse&) {
    BorraPartida();
    return false;
  };
}

// The "Cancelado" mark of a cancelled transfer shown, and the buttons.
QHBoxLayout* TTraslado::makeFooter() {
  auto* pie = new QHBoxLayout;
  pie->addStretch(1);
  pie->addWidget(makeCancelledMark());
  makeSaveButtons();
  pie->addWidget(oBtnGrabar);
  pie->addWidget(oBtnCerrar);
  return pie;
}

void TTraslado::OrigenChange() {
  // Every origin change discards the lines, the invoice, the relation and any substitution. The
  // customer goes back to the counter key CONFIG_ClaveMostrador ("1" by default) and can be edited
  // only on a direct transfer.
  aPartidas.clear();
  oFactura.reset();
  oDocumento->clear();
  oDocumento->setEnabled(origen() != Origen::Directa);
  oFolioFiscal->clear();
  oTipoRelacion->clear();
  cSustituye.clear();
  oTotal->clear();
  oCliente->setText(q(trimmed(foundation::appdataGet<std::string>("CONFIG_ClaveMostrador", "1"))));
  oCliente->setEnabled(origen() == Origen::Directa);
  ClienteExit();
  if (origen() == Origen::Directa) AgregaPartida();
  refresh();
}

void TTraslado::ClienteExit() {
  std::string clave = trimmed(oCliente->text().toStdString());
  oNombre->clear();
  oRFC->clear();
  if (clave.empty()) return;
  // A key of digits only, such as 42, goes through ZFILLZERO with the nClienteDigs width (5 by
  // default). A key holding any other character is sought as typed.
  if (clave.find_first_not_of("0123456789") == std::string::npos)
    clave = foundation::ZFILLZERO(clave, foundation::appdataNumber("nClienteDigs", 5).toInt());
  // An unknown key beeps and empties the field, so no name is shown and a direct transfer cannot
  // be saved.
  if (!clientes_ || !clientes_->Seek(Value(padded(*clientes_, "CLAVE", clave)))) {
    QApplication::beep();
    oCliente->clear();
  } else {
    oCliente->setText(q(clave));
    oNombre->setText(q(data::textField(*clientes_, "NOMBRE")));
    oRFC->setText(q(data::textField(*clientes_, "RFC")));
  }
  BtnGrabarCheckState();
}

bool TTraslado::DocumentoTecleado(const std::string& typed) {
  // The default series is SERIE ("A" when unset). Text that folioTecleado cannot read as a key is
  // refused without a message.
  const auto key = documents::folioTecleado(typed, foundation::appdataGet<std::string>("SERIE", "A"));
  return key && DocumentoValida(key->first, key->second);
}

bool TTraslado::DocumentoValida(const std::string& serie, const std::string& folio) {
  try {
    oFactura = store_->invoice(serie, folio);
  } catch (const core::Error& e) {
    // Shows the error's description, or its operation when the description is empty.
    aviso(e.description().empty() ? e.operation() : e.description());
    return false;
  }
  // The invoice's lines replace the current ones. The origin combo is then locked so that they
  // cannot be cleared by a change of origin.
  aPartidas = oFactura->lines;
  oDocumento->setText(q(trimmed(oFactura->serie) + trimmed(oFactura->folio)));
  oOrigen->setEnabled(false);
  oCliente->setText(q(oFactura->cliente));
  ClienteExit();
  oTotal->setText(q(foundation::ZNUM2SRT(oFactura->total, "999,999,999.99")));
  oFolioFiscal->setText(q(oFactura->uuid));
  // Relation "05" is shown only when the invoice has a UUID, the same rule write() applies.
  oTipoRelacion->setText(oFactura->uuid.empty() ? QString() : QStringLiteral("05"));
  cSustituye.clear();
  refresh();
  return true;
}

void TTraslado::Direccion() {
  // The dialog is made once and reused while its answers are accepted. A cancelled answer deletes
  // it, and BtnGrabarClick then saves no address.
  if (!oDirecciones) {
    oDirecciones = new complements::TDirecciones(direccns_, this);
    oDirecciones->cTipo = "T";
  }
  oDirecciones->cClave = trimmed(oCliente->text().toStdString());
  oDirecciones->cSerie = oSerie->text().toStdString();
  oDirecciones->cFolio = oFolio->text().toStdString();
  // OnDireccion, when set, answers in place of the modal exec.
  const int answer = OnDireccion ? OnDireccion(*oDirecciones) : oDirecciones->exec();
  // Cancelled: no address is kept.
  if (answer != 1) {
    delete oDirecciones;
    oDirecciones = nullptr;
  }
}

void TTraslado::AgregaPartida() {
  if (lConsulta || origen() != Origen::Directa) return;
  // The limit is PARTIDAS_Traslados (0 by default), and partidaPermitida weighs it against the
  // current count.
  if (!documents::partidaPermitida(aPartidas.size(), foundation::appdataGet<int>("PARTIDAS_Traslados", 0))) {
    aviso("Se ha superado el Número de Partidas.");
    return;
  }
  // A new line takes one unit, or none where quantities are typed (Params MODICANTID).
  bool modifica = false;
  // Params is read on every new line. When its first row has MODICANTID set, a new line starts at
  // quantity 0; otherwise at 1.
  if (auto p = data::ZDBUSE("Params", true, source_)) {
    p->GoTop();
    modifica = !p->Eof() && data::logicalField(*p, "MODICANTID");
  }
  aPartidas.push_back({{}, Decimal(modifica ? 0 : 1), {}, {}, {}, {}, {}});
  refresh();
  // The grid moves to the new last row, aPartidas.size() in its 1-based numbering.
  oBrwPartidas->GoToRow(static_cast<int>(aPartidas.size()));
}

void TTraslado::BorraPartida() {
  const int row = oBrwPartidas->CurrentRow();
  // Only a direct transfer being edited can lose a line, and only at a current row inside
  // aPartidas.
  if (lConsulta || origen() != Origen::Directa || row < 1 || static_cast<size_t>(row) > aPartidas.size())
    return;
  aPartidas.erase(aPartidas.begin() + (row - 1));
  refresh();
}

void TTraslado::EligeSustituido() {
  const std::string cliente = trimmed(oCliente->text().toStdString());
  if (cliente.empty()) {
    foundation::ZMSGSTOP("No se ha definido el Cliente.");
    return;
  }
  // The candidates are the stored transfers of this customer. The chosen UUID is shown under
  // relation "04", and both OrigenChange and DocumentoValida clear it again.
  const auto elegido = documents::eligeSustituido(this, source_, transferKind(), cliente);
  if (!elegido) return;
  cSustituye = elegido->uuid;
  oTipoRelacion->setText(QStringLiteral("04"));
  oFolioFiscal->setText(q(cSustituye));
}

void TTraslado::refresh() {
  Value rows = Value::array();
  for (const TransferLine& l : aPartidas) rows.asArray().push_back(gridRow(l));
  // loading_ is raised around SetArray, the same flag the origin combo's handler checks.
  loading_ = true;
  oBrwPartidas->SetArray(std::move(rows));
  loading_ = false;
  BtnGrabarCheckState();
}

void TTraslado::BtnGrabarCheckState() {
  if (!oBtnGrabar) return;
  const bool lineas = std::any_of(aPartidas.begin(), aPartidas.end(),
                                  [](const TransferLine& l) { return l.cantidad.sign() > 0; });
  // A direct transfer needs a customer that was found (its name shown) and at least one line above
  // zero. An invoice transfer needs only a picked invoice.
  const bool listo =
      origen() == Origen::Directa ? !oNombre->text().isEmpty() && lineas : oFactura.has_value();
  oBtnGrabar->setEnabled(listo && lFolioValido && !lGrabando && !lConsulta);
}

void TTraslado::BtnGrabarClick() {
  // A cell still being typed is committed into aPartidas before the button state is checked again.
  oBrwPartidas->CommitEditor();
  BtnGrabarCheckState();
  // lGrabando and the button state stop a second click, or a save that is not ready, from building
  // another draft.
  if (lGrabando || !oBtnGrabar->isEnabled()) return;
  lGrabando = true;
  TransferDraft d;
  d.origen = origen();
  d.cliente = trimmed(oCliente->text().toStdString());
  d.comentario = oComentario->toPlainText().toStdString();
  // Rows left without code and quantity are not lines.
  for (const TransferLine& l : aPartidas)
    if (!trimmed(l.codigo).empty() || l.cantidad.sign() != 0) d.lines.push_back(l);
  if (oFactura) {
    d.doctoSerie = oFactura->serie;
    d.doctoFolio = oFactura->folio;
    d.folFisRel = oFactura->uuid;
  }
  d.sustituye = cSustituye;
  if (oDirecciones)
    d.direccion = [dialog = oDirecciones](data::TDBFDataSet& row) {
      if (dialog) dialog->oDireccion->Grabar(&row);
    };
  // OnGrabar performs the save. The last callback resets the document field: enabled only for an
  // invoice origin with no invoice picked.
  saveAndClose([&] { return OnGrabar(d); }, OnGrabado, "Traslado",
               [this] { oDocumento->setEnabled(origen() != Origen::Directa && !oFactura); });
}

bool TTraslado::Carga(const std::string& serie, const std::string& folio) {
  auto h = data::ZDBUSE("Traslado", true, source_);
  auto p = data::ZDBUSE("TrasPar", true, source_);
  if (!h || !p) return false;
  // The header is found by padded series and folio, and the first match is used. Its lines are
  // then found by the stored warehouse, series and folio.
  const auto found = data::rowsUnder(*h, "Folios", padded(*h, "SERIE", serie) + padded(*h, "FOLIO", folio));
  if (found.empty()) return false;
  h->Goto(found.front());
  lConsulta = true;
  oBtnSustituye->setEnabled(false);
  // loading_ keeps the origin change below from running OrigenChange and discarding what is being
  // loaded.
  loading_ = true;
  oSerie->setText(q(data::textField(*h, "SERIE")));
  oFolio->setText(q(data::textField(*h, "FOLIO")));
  oFecha->setText(q(data::dateField(*h, "FECHA").toString() + " " + data::textField(*h, "HORA")));
  const bool factura = data::textField(*h, "DOCTOTIPO") == "f";
  oOrigen->setCurrentIndex(factura ? 1 : 0);
  if (factura) oDocumento->setText(q(data::textField(*h, "DOCTOSERIE") + data::textField(*h, "DOCTOFOLIO")));
  oCliente->setText(q(data::textField(*h, "CLIENTE")));
  ClienteExit();
  oFolioFiscal->setText(q(data::textField(*h, "FOLFISREL")));
  oTipoRelacion->setText(q(data::textField(*h, "FOLFISTREL")));
  oComentario->setPlainText(q(data::textField(*h, "COMENTARIO")));
  aPartidas.clear();
  for (uint32_t r : data::rowsUnder(
           *p, "Folios",
           data::storedText(*h, "ALMACEN") + data::storedText(*h, "SERIE") + data::storedText(*h, "FOLIO"))) {
    p->Goto(r);
    aPartidas.push_back({data::textField(*p, "CODIGO"),
                         data::numberField(*p, "CANTIDAD"),
                         data::textField(*p, "UNIMEDIDA"),
                         data::textField(*p, "DESCRIP"),
                         data::textField(*p, "CVEPROSER"),
                         data::textField(*p, "UNIMEDCVE"),
                         {}});
  }
  // The cancelled mark is shown only when STATUS is "C".
  oCancelado->setVisible(data::textField(*h, "STATUS") == "C");
  loading_ = false;
  refresh();
  // The page stays read-only: the inputs are disabled, the grid takes no edits and the save button
  // is hidden.
  for (QWidget* w :
       std::initializer_list<QWidget*>{oDocumento, oOrigen, oCliente, oComentario, oBtnDireccion})
    w->setEnabled(false);
  oBrwPartidas->setEditTriggers(QAbstractItemView::NoEditTriggers);
  oBtnGrabar->setVisible(false);
  return true;
}

bool TTraslado::Cierra() {
  // Closing asks to abandon only when an invoice is picked or some line has a code or a
  // description. A lone default line with its quantity of 1 does not count.
  return abandona(oFactura || std::any_of(aPartidas.begin(), aPartidas.end(), [](const TransferLine& l) {
                    return !trimmed(l.codigo).empty() || !trimmed(l.descripcion).empty();
                  }));
}

}  // namespace noravik::transfers
