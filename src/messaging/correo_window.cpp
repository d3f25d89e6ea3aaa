/*
 * Builds and drives the "Envío de Correo" window. The constructor lays out the message, recipient
 * and attachment groups and wires each edit so updateButtons keeps Añadir, Eliminar, Elimi&nar and
 * Enviar in step with what is typed. Initialize must run before setRecipients, because it settles
 * lMailSelect, which decides whether addresses go to the choice list or straight to the recipient
 * list. Enviar turns the window's contents back into a MailComposition and hands it to
 * sendComposed on a worker behind the busy box, then closes the window with done(1) or done(2), or
 * leaves it open. documentMailWindow runs these steps in order for one document.
 */
#include "messaging/correo_window.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "foundation/boxes/busy_call.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "platform/net/mime.h"
#include "ui/button_row.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/panels.h"

namespace noravik::messaging {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string s(const QString& q) {
  return q.toStdString();
}
std::string trimmed(const QString& text) {
  return text.trimmed().toStdString();
}

}  // namespace

ZeCorreo::ZeCorreo(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Envío de Correo"));
  auto* layout = new QVBoxLayout(this);

  auto* mensaje = new ui::TGroupBox(QStringLiteral("Mensaje"), this);
  auto* grid = new QGridLayout(mensaje);
  // Puts each caption in column 0 and its field in column 1; setBuddy lets the caption's "&"
  // shortcut move focus to the field.
  auto label = [&](const char* text, QWidget* buddy, int row) {
    auto* l = new QLabel(QString::fromUtf8(text), mensaje);
    l->setBuddy(buddy);
    grid->addWidget(l, row, 0);
    grid->addWidget(buddy, row, 1);
  };
  oNombre = new ui::TEdit(mensaje);
  oNombre->setReadOnly(true);
  oCorreo = new ui::TEdit(mensaje);
  oCorreo->setReadOnly(true);
  oAsunto = new ui::TEdit(mensaje);
  oMensaje = new QPlainTextEdit(mensaje);
  label("&Nombre:", oNombre, 0);
  label("&eCorreo:", oCorreo, 1);
  label("A&sunto:", oAsunto, 2);
  label("&Mensaje:", oMensaje, 3);
  layout->addWidget(mensaje);

  auto* destinatarios = new ui::TGroupBox(QStringLiteral("Destinatarios"), this);
  auto* dl = new QGridLayout(destinatarios);
  oPara = new ui::TEdit(destinatarios);
  // oParaLista shares oPara's grid cell; Initialize shows exactly one of the two, depending on
  // lMailSelect.
  oParaLista = new ui::TComboBox(destinatarios);
  oParaLista->hide();
  auto* paraLabel = new QLabel(QStringLiteral("&Para:"), destinatarios);
  paraLabel->setBuddy(oPara);
  oAnadir = new ui::TButton(QStringLiteral("&Añadir"), destinatarios);
  oEliminar = new ui::TButton(QStringLiteral("Eli&minar"), destinatarios);
  oDestinatarios = new ui::TListBox(destinatarios);
  dl->addWidget(paraLabel, 0, 0);
  dl->addWidget(oPara, 0, 1);
  dl->addWidget(oParaLista, 0, 1);
  dl->addWidget(oAnadir, 0, 2);
  dl->addWidget(oDestinatarios, 1, 1);
  dl->addWidget(oEliminar, 1, 2, Qt::AlignTop);
  layout->addWidget(destinatarios);

  auto* archivos = new ui::TGroupBox(QStringLiteral("Archivos Adjuntos"), this);
  auto* al = new QGridLayout(archivos);
  oAdjuntos = new ui::TListBox(archivos);
  oAdjuntar = new ui::TButton(QStringLiteral("A&djuntar"), archivos);
  oEliminarAdjunto = new ui::TButton(QStringLiteral("Elimi&nar"), archivos);
  al->addWidget(oAdjuntos, 0, 0, 2, 1);
  al->addWidget(oAdjuntar, 0, 1);
  al->addWidget(oEliminarAdjunto, 1, 1, Qt::AlignTop);
  layout->addWidget(archivos);

  oEnviar = new ui::TButton(QStringLiteral("&Enviar"), this);
  oEnviar->setDefault(true);
  oCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);
  layout->addLayout(ui::buttonsAtRight({oEnviar, oCerrar}));
  resize(560, 620);

  // Addresses are typed in lower case.
  connect(oPara, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Replacing the text moves the cursor to the end, so the position is saved and restored.
    // setText does not emit textEdited, so this handler does not run again.
    if (text != text.toLower()) {
      const int at = oPara->cursorPosition();
      oPara->setText(text.toLower());
      oPara->setCursorPosition(at);
    }
    updateButtons();
  });
  connect(oParaLista, &QComboBox::currentIndexChanged, this, [this] { updateButtons(); });
  connect(oAsunto, &QLineEdit::textChanged, this, [this] { updateButtons(); });
  connect(oMensaje, &QPlainTextEdit::textChanged, this, [this] { updateButtons(); });
  connect(oAnadir, &QPushButton::clicked, this, [this] {
    // Takes the address from whichever control is visible. An invalid address is ignored without a
    // message, and an address already in the list is added again.
    const std::string address = lMailSelect ? trimmed(oParaLista->currentText()) : trimmed(oPara->text());
    if (!net::isValidMailAddress(address)) return;
    oDestinatarios->addItem(q(address));
    oPara->clear();
    updateButtons();
  });
  connect(oEliminar, &QPushButton::clicked, this, [this] {
    // The taken row is deleted. The button is enabled only while the list has rows
    // (updateButtons).
    delete oDestinatarios->takeItem(oDestinatarios->currentRow());
    updateButtons();
  });
  connect(oAdjuntar, &QPushButton::clicked, this, [this] {
    std::filesystem::path file;
    // The chooseFile hook replaces the dialog. An empty path, which is what a cancelled dialog
    // returns, adds nothing.
    if (chooseFile) {
      file = chooseFile();
    } else {
      file = s(QFileDialog::getOpenFileName(this, QStringLiteral("Adjuntar archivo"),
                                            q(foundation::appdataGet<std::string>("Dir_Sistema", "")),
                                            QStringLiteral("Todos los archivos (*)")));
    }
    if (!file.empty()) addAttachment(file);
  });
  connect(oEliminarAdjunto, &QPushButton::clicked, this, [this] {
    delete oAdjuntos->takeItem(oAdjuntos->currentRow());
    updateButtons();
  });
  connect(oEnviar, &QPushButton::clicked, this, [this] { Enviar(); });
  connect(oCerrar, &QPushButton::clicked, this, [this] { reject(); });
  updateButtons();
}

bool ZeCorreo::Initialize() {
  account_ = readMailAccount(MailPath::Window, oEnvironment.transport, cMailTo, cMailDefault,
                             oEnvironment.blatIni, oEnvironment.secrets);
  // The sender is the account's address, else the company's. Without a sender, or, outside the
  // desktop client, without a server, the window is refused.
  const std::string sender = account_.correo.empty() ? oEnvironment.companyMail : account_.correo;
  if (sender.empty() ||
      (oEnvironment.transport != MailTransport::DesktopClient && account_.servidor.empty())) {
    foundation::ZMSGSTOP("No ha definido un correo saliente.");
    return false;
  }
  oNombre->setText(q(oEnvironment.companyName));
  oCorreo->setText(q(sender));
  oAsunto->setText(q(fillTemplate(account_.asunto, aDefVars, false)));
  oMensaje->setPlainText(q(fillTemplate(account_.mensaje, aDefVars, false)));
  // A caller that set lMailSelect keeps it even when the account's SelecCorreo is off.
  lMailSelect = lMailSelect || account_.selecCorreo;
  oPara->setVisible(!lMailSelect);
  oParaLista->setVisible(lMailSelect);
  updateButtons();
  return true;
}

void ZeCorreo::setRecipients(const std::vector<std::string>& addresses) {
  if (lMailSelect) {
    // In choice mode the offered addresses are sorted and replace the combo's items, and nothing
    // goes into the recipient list until Añadir. In typed mode they are appended to the recipient
    // list.
    std::vector<std::string> sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    oParaLista->clear();
    for (const auto& a : sorted) oParaLista->addItem(q(a));
  } else {
    for (const auto& a : addresses) oDestinatarios->addItem(q(a));
  }
  updateButtons();
}

void ZeCorreo::addAttachment(const std::filesystem::path& file) {
  oAdjuntos->addItem(q(file.string()));
  updateButtons();
}

std::vector<std::string> ZeCorreo::recipients() const {
  std::vector<std::string> out;
  for (int i = 0; i < oDestinatarios->count(); ++i) out.push_back(s(oDestinatarios->item(i)->text()));
  return out;
}

std::vector<std::filesystem::path> ZeCorreo::attachments() const {
  std::vector<std::filesystem::path> out;
  for (int i = 0; i < oAdjuntos->count(); ++i) out.emplace_back(s(oAdjuntos->item(i)->text()));
  return out;
}

void ZeCorreo::updateButtons() {
  const std::string typed = lMailSelect ? trimmed(oParaLista->currentText()) : trimmed(oPara->text());
  oAnadir->setEnabled(net::isValidMailAddress(typed));
  oEliminar->setEnabled(oDestinatarios->count() > 0);
  oEliminarAdjunto->setEnabled(oAdjuntos->count() > 0);
  // Enviar needs a non-blank name, subject and message.
  oEnviar->setEnabled(!oNombre->text().trimmed().isEmpty() && !oAsunto->text().trimmed().isEmpty() &&
                      !oMensaje->toPlainText().trimmed().isEmpty());
}

bool ZeCorreo::Enviar() {
  MailComposition mail;
  mail.to = recipients();
  mail.subject = s(oAsunto->text());
  // The window shows the message filled in; a value that HTML would take for markup ("<S.A.>",
  // "&") goes back to its tag, so the HTML body gets it escaped.
  mail.message = s(oMensaje->toPlainText());
  // Example: variable "Empresa" shown as "Pérez <S.A.>" contains "<", so each occurrence of that
  // text is put back as "<Empresa>". A value with no "<", ">" or "&", or one the template left as
  // its tag, is skipped.
  for (const auto& [name, value] : aDefVars) {
    const std::string shown = fillTemplate("<" + name + ">", {{name, value}}, false);
    if (shown.find_first_of("<>&") == std::string::npos || shown == "<" + name + ">") continue;
    // The search resumes name.size() + 2 characters on, which is the length of the inserted tag
    // ("Empresa" gives 9). A value that contains its own tag therefore cannot be matched again.
    for (size_t at = 0; (at = mail.message.find(shown, at)) != std::string::npos; at += name.size() + 2)
      mail.message.replace(at, shown.size(), "<" + name + ">");
  }
  mail.attachments = attachments();
  mail.logo = cImagenLogo;
  mail.variables = aDefVars;

  const std::string missing = unreadableAttachment(mail.attachments);
  if (!missing.empty()) {
    // On No, the window stays open with lError set.
    if (!foundation::ZMSGYESNO("No se encontró o no se puede leer el archivo adjunto:\r\n" + missing +
                                   "\r\n¿Desea enviar el correo sin él?",
                               foundation::kMsgTitle, 2)) {
      lError = true;
      return false;
    }
    // Removes every row holding the unreadable path, then rebuilds the mail from the window. Each
    // further unreadable file is asked about in turn until none is left or the user declines.
    for (int i = oAdjuntos->count() - 1; i >= 0; --i)
      if (s(oAdjuntos->item(i)->text()) == missing) delete oAdjuntos->takeItem(i);
    return Enviar();
  }

  // The outcome starts with a failure text, which is kept when the worker does not replace it.
  auto outcome = std::make_shared<MailOutcome>();
  outcome->error = "No se pudo completar el envío.";
  // A copy, so the worker reads a snapshot of oEnvironment.
  const MailEnvironment env = oEnvironment;
  const MailAccount& account = account_;
  foundation::runBehindBusyBox(
      "Correos", "Enlazando Servidor de Correo Electrónico.\r\n" + s(oCorreo->text()) + "\r\nEspere...",
      [&, outcome](const std::atomic<bool>& cancel) {
        *outcome = sendComposed(account, mail, env, &cancel);
        return core::Value(true);
      });
  oOutcome = *outcome;
  // A hand-over to the desktop's mail program closes the window with 2 and returns false, so
  // documentMailWindow reports no send.
  if (oOutcome.handedOver) {
    lEntregado = true;
    lError = false;
    foundation::ZMSGINFO(oOutcome.userText());
    done(2);
    return false;
  }
  // On failure the window stays open, so the user can correct it and press Enviar again.
  if (!oOutcome.sent) {
    lError = true;
    foundation::ZMSGSTOP(oOutcome.userText());
    return false;
  }
  lError = false;
  foundation::ZMSGINFO(oOutcome.userText());
  done(1);
  return true;
}

// The template fields are set before Initialize, because Initialize fills the subject and message
// from them.
std::optional<std::vector<std::string>> documentMailWindow(QWidget* parent, const DocumentMail& request) {
  ZeCorreo w(parent);
  w.cMailTo = request.cMailTo;
  w.cMailDefault = request.cMailDefault;
  w.cImagenLogo = request.mail.logo;
  w.aDefVars = request.mail.variables;
  if (!w.Initialize()) return std::nullopt;
  // The attached-file text is applied to the filled templates first. The fallbacks are used only
  // when the result is still blank.
  w.oAsunto->setText(q(attachedFilesText(s(w.oAsunto->text()), request.mail.attachments)));
  w.oMensaje->setPlainText(q(attachedFilesText(s(w.oMensaje->toPlainText()), request.mail.attachments)));
  // A blank template leaves no blank subject or message to send.
  if (w.oAsunto->text().trimmed().isEmpty())
    w.oAsunto->setText(q(fallbackSubject(w.aDefVars, request.mail.attachments, w.oEnvironment.companyName)));
  if (w.oMensaje->toPlainText().trimmed().isEmpty())
    w.oMensaje->setPlainText(q(fallbackMessage(w.aDefVars, request.mail.attachments)));
  // Must follow Initialize, which fixes lMailSelect.
  w.setRecipients(request.mail.to);
  for (const std::filesystem::path& file : request.mail.attachments) w.addAttachment(file);
  // Only a window closed by a successful Enviar (result 1 with oOutcome.sent) returns addresses.
  if (w.Activate() != 1 || !w.oOutcome.sent) return std::nullopt;
  // In choice mode these are only the addresses added with Añadir.
  return w.recipients();
}

}  // namespace noravik::messaging
