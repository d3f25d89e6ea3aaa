/*
 * Keeps a customer's e-mail list in a small form. Addresses typed in the edit go into the list box
 * once they pass emailValid. The stored CORREOS text is split into the list with emailsSplit and
 * joined back with emailsJoined. Every change to the edit or the list ends in buttons(), which
 * works out which buttons are enabled. Add and TakeTyped then read the enabled state of "&Añadir"
 * as their check of the typed address.
 */
#include "catalogs/email_list.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>

#include "catalogs/customer_rules.h"

namespace noravik::catalogs {

TCorreos::TCorreos(bool withCopy, QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  oCorreo = new ui::TEdit(this);
  oCorreo->setMaxLength(254);
  oLstCorreos = new ui::TListBox(this);
  oBtnAnadir = new QPushButton(QStringLiteral("&Añadir"), this);
  oBtnEliminar = new QPushButton(QStringLiteral("Eli&minar"), this);
  oBtnCopiar = new QPushButton(QStringLiteral("Copiar"), this);
  oBtnCopiar->setVisible(withCopy);
  form->addRow(QStringLiteral("Correo:"), oCorreo);
  form->addRow(QStringLiteral("Direcciones Electrónicas:"), oLstCorreos);
  auto* row = new QHBoxLayout;
  row->addWidget(oBtnAnadir);
  row->addWidget(oBtnEliminar);
  row->addWidget(oBtnCopiar);
  form->addRow(QString(), row);

  connect(oCorreo, &QLineEdit::textEdited, this, [this](const QString& t) {
    // The text is set back only when it differs from its lower-case form, so buttons() always
    // checks the lower-cased address.
    if (t != t.toLower()) oCorreo->setText(t.toLower());
    buttons();
  });
  connect(oBtnAnadir, &QPushButton::clicked, this, [this] { Add(); });
  connect(oBtnEliminar, &QPushButton::clicked, this, [this] {
    // takeItem hands the removed item over, so it is deleted here; buttons() then disables
    // "Eli&minar" and "Copiar" once the list is empty.
    delete oLstCorreos->takeItem(oLstCorreos->currentRow());
    buttons();
  });
  connect(oBtnCopiar, &QPushButton::clicked, this, [this] {
    if (auto* item = oLstCorreos->currentItem()) QApplication::clipboard()->setText(item->text());
  });
  buttons();
}

void TCorreos::buttons() {
  bool valid = false;
  // An address that makes emailValid throw counts as not valid, the same as one for which it
  // returns false. A blank box is refused before emailValid is called.
  try {
    valid = !oCorreo->text().trimmed().isEmpty() && emailValid(oCorreo->text().toStdString());
  } catch (const std::exception&) {
    valid = false;
  }
  oBtnAnadir->setEnabled(valid);
  oBtnEliminar->setEnabled(oLstCorreos->count() > 0);
  oBtnCopiar->setEnabled(oLstCorreos->count() > 0);
}

void TCorreos::Add() {
  // The enabled state of "&Añadir" holds the last check of the typed text, so Add stores nothing
  // that buttons() refused. The stored address is trimmed.
  if (!oBtnAnadir->isEnabled()) return;
  oLstCorreos->addItem(oCorreo->text().trimmed());
  oCorreo->clear();
  buttons();
}

bool TCorreos::TakeTyped() {
  if (oCorreo->text().trimmed().isEmpty()) return true;
  // buttons() runs first so the enabled state matches the text as it stands now, even if it was
  // set without an edit signal.
  buttons();
  if (!oBtnAnadir->isEnabled()) return false;
  Add();
  return true;
}

std::string TCorreos::Correos() const {
  std::vector<std::string> mails;
  for (int i = 0; i < oLstCorreos->count(); ++i) mails.push_back(oLstCorreos->item(i)->text().toStdString());
  return emailsJoined(mails);
}

void TCorreos::SetCorreos(const std::string& correos) {
  oLstCorreos->clear();
  for (const auto& a : emailsSplit(correos)) oLstCorreos->addItem(QString::fromStdString(a));
  buttons();
}

}  // namespace noravik::catalogs
