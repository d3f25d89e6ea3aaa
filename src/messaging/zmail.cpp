/*
 * Implements zMail's call sequence: New, then GetDatas or SetDatas, then Send, then End. New reads
 * the mail account and sets nError, which GetDatas and Send both check before doing anything. The
 * composition built by GetDatas sits in mail_ until Send copies it and runs sendComposed on a
 * worker behind a busy box. The result is kept in oOutcome and reported to the user in a message
 * box.
 */
#include "messaging/zmail.h"

#include <memory>

#include "foundation/boxes/busy_call.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/logs/debug.h"

namespace noravik::messaging {

namespace {

// Joins with ", ", for example {"a@x", "b@y"} gives "a@x, b@y"; an empty list gives "".
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

void zMail::New(QWidget* owner) {
  owner_ = owner;
  account_ = readMailAccount(MailPath::Silent, oEnvironment.transport, cMailTo, cMailDefault,
                             oEnvironment.blatIni, oEnvironment.secrets);
  // -1 only when the transport needs a server and the account names none; the desktop client
  // transport is ready even without one.
  nError = oEnvironment.transport != MailTransport::DesktopClient && account_.servidor.empty() ? -1 : 0;
  foundation::WAITON("Correos",
                     "Enlazando Servidor de Correo Electrónico.\r\n \r\n \r\n \r\n \r\n \r\nEspere...");
  foundation::WAITSAY("Enlazado Servidor de Correo Electrónico.\r\n" + account_.correo + "\r\nEspere...");
}

bool zMail::GetDatas() {
  if (nError != 0) return false;
  // The composition is reset first, so nothing from an earlier message is carried over.
  mail_ = {};
  mail_.to = aSendTo;
  mail_.attachments = aAttached;
  mail_.subject = account_.asunto;
  mail_.message = account_.mensaje;
  mail_.variables = aDefVars;
  if (lLogo) mail_.logo = cImagenLogo;
  return true;
}

bool zMail::SetDatas() {
  if (!GetDatas()) return false;
  if (!cFromMail.empty()) account_.correo = cFromMail;
  // Overwrites the environment's company name for every later Send of this mailer.
  if (!cUserName.empty()) oEnvironment.companyName = cUserName;
  // Subject and message always replace the account's templates, even when the caller left them
  // empty.
  mail_.subject = cSubject;
  mail_.message = cMessage;
  return true;
}

bool zMail::Send() {
  if (nError != 0) {
    foundation::WAITOFF();
    oOutcome = {};
    oOutcome.error = "No ha definido un correo saliente.";
    foundation::ZMSGSTOP(oOutcome.userText());
    return false;
  }
  foundation::WAITOFF();
  auto outcome = std::make_shared<MailOutcome>();
  // This preset text is what the outcome reports unless sendComposed's result replaces it.
  outcome->error = "No se pudo completar el envío.";
  // The mail and environment are copied for the worker, but the account is a reference to the
  // member, which must stay unchanged while the send runs.
  const MailComposition mail = mail_;
  const MailAccount& account = account_;
  const MailEnvironment env = oEnvironment;
  foundation::runBehindBusyBox("Correos",
                               "Enviando Correo Electrónico.\r\n" + account_.correo +
                                   "\r\n Enviando a: \r\n" + joined(aSendTo) + "\r\nEspere...",
                               [&, outcome](const std::atomic<bool>& cancel) {
                                 *outcome = sendComposed(account, mail, env, &cancel);
                                 return core::Value(true);
                               });
  oOutcome = *outcome;
  if (oOutcome.sent || oOutcome.handedOver) {
    foundation::ZMSGINFO(oOutcome.userText());
    // A handover counts as success for the message box only; the function still answers false
    // because nothing was confirmed sent.
    return oOutcome.sent;
  }
  foundation::LOGDEBUG("Error de envío de correo: " + oOutcome.error);
  foundation::ZMSGSTOP(oOutcome.userText());
  return false;
}

void zMail::End() {
  // Closes the wait box opened by New; Send also closes it, so End matters when Send was never
  // called.
  foundation::WAITOFF();
}

}  // namespace noravik::messaging
