/*
 * A modal comment dialog. Return, Enter or Tab accept it with result 1, and Esc cancels it with
 * result 2, the same results as the Aceptar and Cancelar buttons. When nMaxLength is positive,
 * every text change cuts the text to that length and updates the hidden counter as "used/max".
 */
#include "sales/comentario_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace noravik::sales {

TPComentario::TPComentario(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Comentario:"));
  auto* layout = new QVBoxLayout(this);
  mmComentario = new QPlainTextEdit(this);
  mmComentario->setObjectName(QStringLiteral("mmComentario"));
  // Filtering the editor's keys lets eventFilter see Return and Tab before the editor inserts a
  // line break or tab.
  mmComentario->installEventFilter(this);
  connect(mmComentario, &QPlainTextEdit::textChanged, this, [this] { mmComentarioChange(); });
  layout->addWidget(mmComentario);
  auto* buttons = new QHBoxLayout;
  oContador = new QLabel(QStringLiteral("0"), this);
  oContador->setObjectName(QStringLiteral("contador"));
  oContador->hide();
  oBtnAceptar = new ui::TButton(QStringLiteral("Aceptar"), this);
  oBtnCancelar = new ui::TButton(QStringLiteral("Cancelar"), this);
  connect(oBtnAceptar, &QPushButton::clicked, this, [this] { done(1); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { done(2); });
  buttons->addWidget(oContador);
  buttons->addStretch();
  buttons->addWidget(oBtnAceptar);
  buttons->addWidget(oBtnCancelar);
  layout->addLayout(buttons);
}

// For example, with nMaxLength 10, pasting 14 characters keeps the first 10 and sets the counter
// to "10/10".
void TPComentario::mmComentarioChange() {
  QString text = mmComentario->toPlainText();
  if (nMaxLength > 0 && text.size() > nMaxLength) {
    // Pasted text beyond the maximum is cut, as a typed one would be refused.
    text.truncate(nMaxLength);
    // Blocking signals keeps setPlainText from raising textChanged and re-entering this method.
    const QSignalBlocker block(mmComentario);
    mmComentario->setPlainText(text);
    mmComentario->moveCursor(QTextCursor::End);
  }
  // A limit of zero or less means no limit, and the counter is left as it is.
  if (nMaxLength > 0) oContador->setText(QStringLiteral("%1/%2").arg(text.size()).arg(nMaxLength));
}

bool TPComentario::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mmComentario && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Tab:
        done(1);
        // Returning true consumes the key, so the editor never receives it.
        return true;
      case Qt::Key_Escape:
        done(2);
        return true;
      default:
        break;
    }
  }
  // All other keys and widgets fall through to the base form.
  return ui::TForm::eventFilter(watched, event);
}

}  // namespace noravik::sales
