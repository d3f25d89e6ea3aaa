#pragma once

#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/edits.h"
#include "ui/lists.h"

namespace noravik::catalogs {

// A customer's e-mail addresses: the "Correo:" box (typed in lower case), the list, "&Añadir" (only
// for an address of the accepted form), "Eli&minar" and, when asked for, "Copiar".
class TCorreos : public QWidget {
  Q_OBJECT
 public:
  explicit TCorreos(bool withCopy, QWidget* parent = nullptr);

  ui::TEdit* oCorreo = nullptr;
  ui::TListBox* oLstCorreos = nullptr;
  QPushButton* oBtnAnadir = nullptr;
  QPushButton* oBtnEliminar = nullptr;
  QPushButton* oBtnCopiar = nullptr;

  // CORREOS as stored (joined by ",") and back.
  std::string Correos() const;
  void SetCorreos(const std::string& correos);
  void Add();
  // An address left typed in "Correo:" without "&Añadir" goes into the list when it has the accepted
  // form; false when it has not (the box keeps it). Nothing typed: true.
  bool TakeTyped();

 private:
  void buttons();
};

}  // namespace noravik::catalogs
