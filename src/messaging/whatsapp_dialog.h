#pragma once

#include <QPointer>
#include <filesystem>
#include <vector>

#include "ui/tform.h"

class QPlainTextEdit;

namespace noravik::ui {
class TButton;
class TEdit;
class TListBox;
}  // namespace noravik::ui

namespace noravik::messaging {

// "Enviar por WhatsApp": the customer's mobile number, a message and the document's files. "&Enviar"
// opens the chat through the desktop (the web client unless the desktop has a WhatsApp program) and
// shows each file in the desktop's viewer, to be dragged into the chat; nothing is typed for the user.
class zWhatsAppDialog : public ui::TForm {
  Q_OBJECT
 public:
  explicit zWhatsAppDialog(std::vector<std::filesystem::path> files = {}, QWidget* parent = nullptr);

  std::vector<std::filesystem::path> aArchivos;
  // Hands over; true when the chat could be opened.
  bool Enviar();

  QPointer<ui::TEdit> oCelular;
  QPointer<QPlainTextEdit> oMensaje;
  QPointer<ui::TListBox> oArchivos;
  QPointer<ui::TButton> oEnviar, oDescartar;
};

}  // namespace noravik::messaging
