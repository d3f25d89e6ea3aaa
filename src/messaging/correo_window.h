#pragma once

#include <QPointer>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messaging/mail_service.h"
#include "ui/tform.h"

class QPlainTextEdit;

namespace noravik::ui {
class TButton;
class TComboBox;
class TEdit;
class TListBox;
}  // namespace noravik::ui

namespace noravik::messaging {

// "Envío de Correo": the user sees and edits the recipients, subject, message and attachments of a
// document's mail and sends it. The send runs on a worker behind the busy box. After a success the
// window closes with result 1 (lError false: the caller records the mailing); after a failure it
// stays open with lError true. Handed to the desktop's mail program, the mail is not counted as sent.
class ZeCorreo : public ui::TForm {
  Q_OBJECT
 public:
  explicit ZeCorreo(QWidget* parent = nullptr);

  std::vector<MailVariable> aDefVars;
  std::string cMailTo = "Gral";
  std::string cMailDefault = "Gral";
  std::filesystem::path cImagenLogo;
  bool lMailSelect = false;
  bool lError = false;
  bool lEntregado = false;  // handed to the desktop's mail program
  MailEnvironment oEnvironment = MailEnvironment::fromSettings();
  MailOutcome oOutcome;  // of the last send

  // Reads the account and fills the window; false (the window is not to be shown) after
  // "No ha definido un correo saliente.".
  bool Initialize();
  void setRecipients(const std::vector<std::string>& addresses);  // the typed list or the choice list
  void addAttachment(const std::filesystem::path& file);
  std::vector<std::string> recipients() const;
  std::vector<std::filesystem::path> attachments() const;

  // Sends what the window shows; true when the server accepted it.
  bool Enviar();

  // Tests choose the file "A&djuntar" adds.
  std::function<std::filesystem::path()> chooseFile;

  QPointer<ui::TEdit> oNombre, oCorreo, oAsunto, oPara;
  QPointer<ui::TComboBox> oParaLista;
  QPointer<QPlainTextEdit> oMensaje;
  QPointer<ui::TListBox> oDestinatarios, oAdjuntos;
  QPointer<ui::TButton> oAnadir, oEliminar, oAdjuntar, oEliminarAdjunto, oEnviar, oCerrar;

 private:
  void updateButtons();
  MailAccount account_;
};

// The mail window over a document's mail (account kind and fallback, recipients, attachments, logo,
// variables), shown modally: the addresses the mail went to, nothing when it was not sent. Only a
// mail the server accepted counts: a closed window, a failure or a hand-over to the desktop's mail
// program is no send.
std::optional<std::vector<std::string>> documentMailWindow(QWidget* parent, const DocumentMail& request);

}  // namespace noravik::messaging
