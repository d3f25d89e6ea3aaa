#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "messaging/mail_account.h"
#include "messaging/mail_text.h"
#include "platform/net/https_client.h"

namespace noravik::messaging {

// What a mail is sent with besides its account: the transport, the settings, the key store and the
// company's identity. `fromSettings` takes them from the running program.
struct MailEnvironment {
  MailTransport transport = MailTransport::SmtpFull;
  std::filesystem::path blatIni;
  crypto::SecretStore secrets{crypto::SecretStore::defaultKeyFile()};
  std::string companyName;  // EMPRESA_Nombre
  std::string companyMail;  // EMPRESA_eCorreo: the sender when the account names none
  std::string caFile;       // extra trusted certificates of the mail server (a company's own, tests)
  std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);
  static MailEnvironment fromSettings();
};

// One mail as the caller composed it: templates still holding their tags.
struct MailComposition {
  std::vector<std::string> to, cc, bcc;
  std::string subject;  // template
  std::string message;  // template, decoded text ("\n" line breaks; may hold HTML markup)
  std::vector<MailVariable> variables;
  std::vector<std::filesystem::path> attachments;
  std::filesystem::path logo;  // embedded when the account sends the logo; empty: none
};

struct MailOutcome {
  bool sent = false;        // the server accepted the message
  bool handedOver = false;  // given to the desktop's mail program: whether it went out is unknown
  int replyCode = 0;        // the server's reply
  std::string replyText;
  std::string error;        // the program's words for a failure (server reply included)
  std::string missingFile;  // the attachment that could not be read
  std::string refused;      // the recipient the server refused
  bool cancelled = false;

  // The text the user is shown: "Se ha enviado el correo con exito.", or "Se produjo un error en el
  // envío: " + the reason + line break + "Revise su servidor de correo.".
  std::string userText() const;
};

// An attachment that cannot be read, or nothing.
std::string unreadableAttachment(const std::vector<std::filesystem::path>& files);

// Sends a composed mail over the account: variables filled on subject and message (HTML-escaped in
// the HTML body), the logo embedded by Content-ID when the account sends it, every attachment or
// nothing (a missing or unreadable file stops the send naming it). Over the desktop's mail program
// the mail is handed over, never counted as sent. Blocks: call it off the GUI thread.
MailOutcome sendComposed(const MailAccount& account, const MailComposition& mail, const MailEnvironment& env,
                         const net::CancelFlag* cancel = nullptr);

// The entry point of the document registers: the account of `cMailTo` (falling back to
// `cMailDefault`), its subject and message templates unless the request gives its own, the
// recipients, the variables and the attachments. Answers whether the server accepted the mail, with
// its reply.
struct DocumentMail {
  std::string cMailTo = "Gral";
  std::string cMailDefault = "Gral";
  MailPath path = MailPath::Silent;
  MailComposition mail;  // empty subject or message: the kind's templates
};
MailOutcome sendDocumentMail(const DocumentMail& request, const MailEnvironment& env,
                             const net::CancelFlag* cancel = nullptr);

// Hands a mail to the desktop's mail program through xdg-email (--subject, --body, --cc, --bcc,
// --attach for each file, then the recipients), run without a shell. Where xdg-email is missing, a
// "mailto:" address opens the mail program instead; it cannot carry files, so they are named in the
// body and their folders opened. Answers handed over or the error.
MailOutcome handOverToMailProgram(const MailComposition& mail, const std::string& subject,
                                  const std::string& body);

}  // namespace noravik::messaging
