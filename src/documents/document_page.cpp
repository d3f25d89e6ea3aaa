/*
 * The shared base of stored-document editor pages. It sends notices and yes/no questions through
 * replaceable callbacks, falling back to desktop boxes titled with the kind's name, and it builds
 * the invoice field, the cancelled mark and the save and close buttons. Closing runs through
 * OnClose into the kind's Cierra. F12 and the Grabar button both reach the kind's BtnGrabarClick.
 * After a failed save, saveFailed makes the page editable again before it reports the error.
 */
#include "documents/document_page.h"

#include <QKeyEvent>

#include "documents/register_windows.h"
#include "foundation/boxes/message_box.h"
#include "ui/focus_return.h"

namespace noravik::documents {

DocumentPage::DocumentPage(std::shared_ptr<data::TDataSource> source, std::string titulo, QWidget* parent)
    : ui::ZFolderPage(parent), source_(std::move(source)), titulo_(std::move(titulo)) {
  // The folder's close request is answered by the kind's Cierra, so a page with unsaved work can
  // refuse to close.
  OnClose = [this](ui::ZFolderPage&, bool& close) { close = Cierra(); };
}

DocumentPage::~DocumentPage() = default;

// After a box the clerk goes on where he was: on this page, in its register.
void DocumentPage::aviso(const std::string& text) {
  const ui::FocusReturn back;
  if (OnAviso)
    OnAviso(text);
  else
    foundation::ZMSGSTOP(text, titulo_);
}

bool DocumentPage::pregunta(const std::string& text) {
  const ui::FocusReturn back;
  // A page given OnPregunta answers without a box; otherwise the desktop yes/no box decides.
  return OnPregunta ? OnPregunta(text) : foundation::ZMSGYESNO(text, titulo_, 2);
}

bool DocumentPage::abandona(bool typed) {
  // A query or an already saved document closes at once. With typed false and Changed() false it
  // also closes silently; only typed or changed content leads to the question.
  if (lConsulta || lGrabado || !(typed || Changed())) return true;
  return pregunta("¿ Desea Abandonar el Documento Actual ?");
}

ui::TEditBtn* DocumentPage::makeDocumentField(
    std::function<bool(const std::string&, const std::string&)> valida,
    std::function<bool(const std::string&)> tecleado) {
  auto* field = new ui::TEditBtn(this);
  field->setObjectName(QStringLiteral("documento"));
  // F3 uses OnBuscaDocumento or, by default, the invoice pick-list over this page's source. A
  // cancelled pick gives nullopt, so nothing is loaded. The answer of valida is ignored and the
  // button returns an empty Value.
  field->OnBtnClickF3 = [this, valida](ui::TEditBtn&, const core::Value&) -> core::Value {
    const std::optional<std::pair<std::string, std::string>> picked =
        OnBuscaDocumento ? OnBuscaDocumento() : pickFactura(this, source_);
    if (picked) valida(picked->first, picked->second);
    return core::Value();
  };
  // Enter hands the field's text as typed to tecleado; its answer is ignored.
  connect(field, &QLineEdit::returnPressed, this,
          [field, tecleado] { tecleado(field->text().toStdString()); });
  return field;
}

QLabel* DocumentPage::makeCancelledMark() {
  // Kept in oCancelado so the kind can show it when it loads a cancelled document.
  oCancelado = new QLabel(QStringLiteral("Cancelado"), this);
  oCancelado->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  oCancelado->setVisible(false);
  return oCancelado;
}

void DocumentPage::makeSaveButtons() {
  oBtnGrabar = new ui::TButton(QStringLiteral("&Grabar"), this);
  oBtnCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);
  connect(oBtnGrabar, &QPushButton::clicked, this, [this] { BtnGrabarClick(); });
  // Close goes through OnClose, so the Cerrar button is subject to the same Cierra check as any
  // other close.
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { Close(); });
}

void DocumentPage::saveFailed(const core::Error& e, const std::string& operation,
                              const std::function<void()>& enable) {
  // The saving flag and the components are restored before the box appears, so the page is
  // editable once the clerk dismisses it; BtnGrabarCheckState then recomputes the button from that
  // restored state.
  lGrabando = false;
  ComponentsEnable();
  if (enable) enable();
  // An error raised under the kind's operation or under "Grabar" is a refusal and shows only its
  // description; any other error shows what() plus the advice to report it.
  if (e.operation() == operation || e.operation() == "Grabar")
    aviso(e.description());
  else
    aviso("Se Registró un Error: \r\n" + std::string(e.what()) + "\r\n" +
          "Reportelo a su Administrador de Sistema." + "\r\n" + "Proceso Abortado.");
  BtnGrabarCheckState();
}

void DocumentPage::keyPressEvent(QKeyEvent* event) {
  // F12 saves only when the button exists and is enabled, so a disabled save cannot be triggered
  // from the keyboard; other keys go to the folder page.
  if (event->key() == Qt::Key_F12 && oBtnGrabar && oBtnGrabar->isEnabled()) {
    BtnGrabarClick();
    return;
  }
  ui::ZFolderPage::keyPressEvent(event);
}

void addLineColumn(ui::TArrayBrowse& grid, const char* caption, int index, const char* picture,
                   std::function<bool()> editWhen) {
  // A non-empty picture makes the column numeric ('N') and an empty one makes it text ('C').
  ui::TArrayBrwColumn c = ui::readOnlyColumn(caption, index, picture[0] ? 'N' : 'C', picture);
  c.lEditable = static_cast<bool>(editWhen);
  // The grid's per-row predicate ignores the row and simply asks editWhen.
  if (editWhen) c.bEditWhen = [editWhen = std::move(editWhen)](const core::Array&) { return editWhen(); };
  grid.AddColumn(c);
}

}  // namespace noravik::documents
