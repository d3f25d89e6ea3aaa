/*
 * Builds the WhatsApp send form: a mobile number field limited to 50 characters, a free message
 * box and a read-only list of the files given to the constructor. "&Enviar" runs Enviar and closes
 * the dialog with result 1 only when the handover succeeds. "&Descartar" closes it with 2. Enviar
 * trims both texts and passes the number, message and full file paths to foundation::ZWHATSAPP.
 */
#include "messaging/whatsapp_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "foundation/boxes/message_box.h"
#include "foundation/desktop/whatsapp_handover.h"
#include "ui/button_row.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"

namespace noravik::messaging {

zWhatsAppDialog::zWhatsAppDialog(std::vector<std::filesystem::path> files, QWidget* parent)
    : ui::TForm(parent), aArchivos(std::move(files)) {
  setWindowTitle(QStringLiteral("Enviar por WhatsApp"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  oCelular = new ui::TEdit(this);
  oCelular->setMaxLength(50);
  oMensaje = new QPlainTextEdit(this);
  oArchivos = new ui::TListBox(this);
  // The list shows only file names; the full paths stay in aArchivos, which is what Enviar passes
  // on.
  for (const auto& f : aArchivos) oArchivos->addItem(QString::fromStdString(f.filename().string()));
  form->addRow(QStringLiteral("Celular:"), oCelular);
  form->addRow(QStringLiteral("Mensaje:"), oMensaje);
  form->addRow(QStringLiteral("Archivos:"), oArchivos);
  layout->addLayout(form);
  oEnviar = new ui::TButton(QStringLiteral("&Enviar"), this);
  oEnviar->setDefault(true);
  oDescartar = new ui::TButton(QStringLiteral("&Descartar"), this);
  layout->addLayout(ui::buttonsAtRight({oEnviar, oDescartar}));
  connect(oEnviar, &QPushButton::clicked, this, [this] {
    // On failure the dialog stays open, so the user can correct the number and try again.
    if (Enviar()) done(1);
  });
  connect(oDescartar, &QPushButton::clicked, this, [this] { done(2); });
  resize(420, 360);
}

bool zWhatsAppDialog::Enviar() {
  // The number is only trimmed and checked for emptiness; its format is left to ZWHATSAPP.
  const std::string phone = oCelular->text().trimmed().toStdString();
  if (phone.empty()) {
    foundation::ZMSGSTOP("Indique el número de celular.");
    return false;
  }
  if (!foundation::ZWHATSAPP(phone, oMensaje->toPlainText().trimmed().toStdString(), aArchivos)) {
    foundation::ZMSGSTOP("No se pudo abrir WhatsApp en este equipo.");
    return false;
  }
  return true;
}

}  // namespace noravik::messaging
