#pragma once

#include <QLabel>
#include <QPlainTextEdit>

#include "ui/buttons.h"
#include "ui/tform.h"

namespace noravik::sales {

// The dialog that edits a line's comment or long description. Enter or Tab accepts (result 1), Esc
// cancels (result 2), so the text holds no line typed with Enter. With a maximum length above 0 the
// counter shows "<length>/<maximum>".
class TPComentario : public ui::TForm {
  Q_OBJECT
 public:
  explicit TPComentario(QWidget* parent = nullptr);

  QPlainTextEdit* mmComentario = nullptr;
  QLabel* oContador = nullptr;  // hidden unless the caller shows it
  ui::TButton *oBtnAceptar = nullptr, *oBtnCancelar = nullptr;
  int nMaxLength = 0;

  void mmComentarioChange();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace noravik::sales
