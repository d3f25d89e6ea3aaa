/*
 * Sends one composed mail, either to an SMTP server or by handing it to the desktop's mail
 * program. sendDocumentMail reads the account for the request's kind, fills an empty subject or
 * message from that account's templates and checks that an outgoing server is set, then calls
 * sendComposed. sendComposed checks the attachments, fills the templates (with generated text when
 * they come out blank) and builds the bodies. It then passes them to handOverToMailProgram for the
 * desktop transport, or builds a net message and account for net::sendMail and copies the result
 * into the MailOutcome.
 */
#include "messaging/mail_service.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/desktop/whatsapp_handover.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/durable_file.h"
#include "platform/net/smtp_client.h"
#include "platform/process/process.h"

namespace noravik::messaging {

// Only the transport, the settings file and the company's name and address come from the program;
// the key store, caFile and stallTimeout keep the struct's defaults, and absent company keys read
// as empty.
MailEnvironment MailEnvironment::fromSettings() {
  MailEnvironment env;
  env.transport = mailTransport();
  env.blatIni = mailSettingsFile();
  env.companyName = foundation::appdataGet<std::string>("EMPRESA_Nombre", "");
  env.companyMail = foundation::appdataGet<std::string>("EMPRESA_eCorreo", "");
  return env;
}

// sent is tested before handedOver, so an outcome with both set reads as sent; any other outcome
// shows the error text, even an empty one.
std::string MailOutcome::userText() const {
  if (sent) return "Se ha enviado el correo con exito.";
  if (handedOver) return "El correo se entregó a su programa de correo; envíelo desde ahí.";
  return "Se produjo un error en el envío: " + error + "\r\nRevise su servidor de correo.";
}

// Answers the first file that is not a regular file or that this process cannot open for reading;
// the error_code makes a failed status check count as not regular instead of throwing. An empty
// list gives an empty string, read by callers as all files readable.
std::string unreadableAttachment(const std::vector<std::filesystem::path>& files) {
  for (const auto& f : files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(f, ec) || ::access(f.c_str(), R_OK) != 0) return f.string();
  }
  return {};
}

namespace {

std::string joined(const std::vector<std::string>& list, const char* separator) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : separator) + s;
  return out;
}

}  // namespace

MailOutcome handOverToMailProgram(const MailComposition& mail, const std::string& subject,
                                  const std::string& body) {
  MailOutcome out;
  // Every recipient is checked before anything runs: the recipients reach xdg-email as bare
  // arguments, so one starting with '-' would be read as an option.
  for (const auto* list : {&mail.to, &mail.cc, &mail.bcc})
    for (const auto& a : *list)
      if (!net::isValidMailAddress(a) || a.front() == '-') {
        out.error = "La dirección de correo \"" + a + "\" no es válida.";
        return out;
      }
  std::vector<std::string> argv = {"xdg-email", "--utf8", "--subject", subject, "--body", body};
  for (const auto& a : mail.cc) argv.insert(argv.end(), {"--cc", a});
  for (const auto& a : mail.bcc) argv.insert(argv.end(), {"--bcc", a});
  for (const auto& f : mail.attachments) argv.insert(argv.end(), {"--attach", f.string()});
  argv.insert(argv.end(), mail.to.begin(), mail.to.end());
  process::RunOptions options;
  // xdg-email may wait on the mail program it starts, so after 10 seconds it is left running and
  // the mail counts as handed over.
  options.timeout = std::chrono::seconds(10);
  options.killOnTimeout = false;
  try {
    const auto r = process::run(argv, options);
    // r.ok() or the timeout counts as handed over; exit code 3 and a ProcessError from run both
    // fall through to the mailto: address below.
    if (r.ok() || r.timedOut) {
      out.handedOver = true;
      return out;
    }
    if (r.exitCode != 3) {  // 3: xdg-email found no mail program to use; the address may still open one
      out.error =
          "El programa de correo no pudo abrir el mensaje (código " + std::to_string(r.exitCode) + ").";
      return out;
    }
  } catch (const process::ProcessError&) {
  }
  // A mailto: address cannot carry files: they are named in the body and their folders opened.
  std::string text = body;
  if (!mail.attachments.empty()) {
    text += "\n\nArchivos para adjuntar:";
    for (const auto& f : mail.attachments) text += "\n" + f.string();
  }
  // Recipients are joined with commas as written, while subject and body are percent-encoded; cc
  // and bcc are encoded whole, commas included.
  std::string address = "mailto:" + joined(mail.to, ",") + "?subject=" + foundation::percentEncode(subject) +
                        "&body=" + foundation::percentEncode(text);
  if (!mail.cc.empty()) address += "&cc=" + foundation::percentEncode(joined(mail.cc, ","));
  if (!mail.bcc.empty()) address += "&bcc=" + foundation::percentEncode(joined(mail.bcc, ","));
  if (!process::openWithDesktop(address)) {
    out.error = "No hay un programa de correo configurado en el escritorio.";
    return out;
  }
  // Each attachment's folder is opened once, in first-seen order; a bare file name has no folder
  // and is skipped, and a folder that fails to open is not reported.
  std::vector<std::filesystem::path> shown;
  for (const auto& f : mail.attachments) {
    const auto folder = f.parent_path();
    if (folder.empty() || std::find(shown.begin(), shown.end(), folder) != shown.end()) continue;
    shown.push_back(folder);
    process::openWithDesktop(folder.string());
  }
  out.handedOver = true;
  return out;
}

MailOutcome sendComposed(const MailAccount& account, const MailComposition& mail, const MailEnvironment& env,
                         const net::CancelFlag* cancel) {
  MailOutcome out;
  // A missing file stops the send before any text is composed or any program is run.
  if (const std::string missing = unreadableAttachment(mail.attachments); !missing.empty()) {
    out.missingFile = missing;
    out.error = "No se encontró o no se pudo leer el archivo adjunto " + missing + ".";
    return out;
  }
  // The logo is embedded only when the account sends it and the file exists; its file name is its
  // Content-ID, so "logo.png" is referred to as cid:logo.png.
  const bool withLogo = account.enviarLogo && !mail.logo.empty() && std::filesystem::exists(mail.logo);
  const std::string cid = withLogo ? mail.logo.filename().string() : std::string();
  // Nothing leaves without a subject or a message: blank templates say what the mail carries.
  std::string subject = fillTemplate(mail.subject, mail.variables, false);
  if (subject.find_first_not_of(" \t\r\n") == std::string::npos)
    subject = fallbackSubject(mail.variables, mail.attachments, env.companyName);
  // The filled message is only tested for blankness here; composeBodies gets the unfilled template
  // (or the generated text) and fills it itself.
  const bool noMessage =
      fillTemplate(mail.message, mail.variables, false).find_first_not_of(" \t\r\n") == std::string::npos;
  const MailBodies bodies = composeBodies(
      noMessage ? fallbackMessage(mail.variables, mail.attachments) : mail.message, mail.variables, cid);
  // The desktop program gets only the plain-text body: the HTML body and the logo are not passed
  // on.
  if (env.transport == MailTransport::DesktopClient) return handOverToMailProgram(mail, subject, bodies.text);

  net::MailMessage m;
  m.from = account.correo.empty() ? env.companyMail : account.correo;
  m.fromName = env.companyName;
  m.to = mail.to;
  m.cc = mail.cc;
  m.bcc = mail.bcc;
  m.subject = subject;
  m.text = bodies.text;
  m.html = bodies.html;
  if (withLogo) m.inlineImages.push_back({mail.logo, cid, cid});
  for (const auto& f : mail.attachments) m.attachments.push_back({f, "", ""});

  net::SmtpAccount smtp;
  smtp.server = account.servidor;
  smtp.port = account.puerto;
  smtp.security = net::securityFor(account.ssl, account.puerto);
  smtp.authenticate = account.autenticado;
  smtp.user = account.usuario.empty() ? account.correo : account.usuario;
  smtp.password = account.clave.reveal();
  smtp.caFile = env.caFile;
  smtp.stallTimeout = env.stallTimeout;
  // An authenticated account whose stored password could not be opened is refused here, before any
  // connection is made.
  if (account.autenticado && account.claveIlegible) {
    out.error =
        "La contraseña de la cuenta de correo no se puede leer en esta instalación; escríbala de nuevo "
        "en la configuración de correo.";
    return out;
  }
  try {
    const net::SmtpResult r = net::sendMail(smtp, m, cancel);
    out.sent = r.sent;
    out.replyCode = r.replyCode;
    out.replyText = r.replyText;
    out.error = r.error;
    out.refused = r.refused;
    out.cancelled = r.cancelled;
  } catch (const net::MailError& e) {
    out.error = e.description();
    out.missingFile = e.file();
  }
  if (!out.sent) foundation::LOGDEBUG("Correo no enviado: " + out.error);
  return out;
}

MailOutcome sendDocumentMail(const DocumentMail& request, const MailEnvironment& env,
                             const net::CancelFlag* cancel) {
  const MailAccount account = readMailAccount(request.path, env.transport, request.cMailTo,
                                              request.cMailDefault, env.blatIni, env.secrets);
  MailComposition mail = request.mail;
  // The kind's templates say what the mail carries: the XML alone when no PDF goes with it.
  if (mail.subject.empty()) mail.subject = attachedFilesText(account.asunto, mail.attachments);
  if (mail.message.empty()) mail.message = attachedFilesText(account.mensaje, mail.attachments);
  // A missing server is an error for every transport but the desktop program, which needs none.
  if (env.transport != MailTransport::DesktopClient && account.servidor.empty()) {
    MailOutcome out;
    out.error = "No ha definido un correo saliente.";
    return out;
  }
  return sendComposed(account, mail, env, cancel);
}

}  // namespace noravik::messaging
