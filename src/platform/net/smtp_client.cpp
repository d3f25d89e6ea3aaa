/*
 * Sends one MIME message over SMTP through libcurl. sendMail checks the account, builds a
 * MimeStream (which checks the headers and opens the files) before any connection, then sets up
 * one curl handle whose read, progress and debug callbacks all share one Session. onRead feeds the
 * stream's bytes to curl, onProgress turns the cancel flag into an abort, and onDebug parses the
 * server's replies, keeping the first refusal and the RCPT it answered. After curl_easy_perform
 * returns, the curl code and the Session's reply state are mapped into an SmtpResult.
 */
#include "platform/net/smtp_client.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "platform/crypto/crypto.h"
#include "platform/net/curl_common.h"

namespace noravik::net {

namespace {

// State of one transfer. Its address is handed to curl for all three callbacks, so it must live
// until curl_easy_perform returns.
struct Session {
  MimeStream* body = nullptr;
  const CancelFlag* cancel = nullptr;
  // An exception must not cross curl's C code, so a MailError from the stream is parked here and
  // rethrown by sendMail after the handle is freed.
  std::exception_ptr readFailure;
  std::string partialReply;  // lines of a multi-line reply read so far
  int replyCode = 0;
  std::string replyText;
  std::string lastRecipient;  // of the last RCPT command sent
  bool lastWasRcpt = false;
  // The first refusal (4xx or 5xx) the server gave, and the recipient it was about, if any.
  int failCode = 0;
  std::string failText, failRecipient;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Returning CURL_READFUNC_ABORT stops the upload; because readFailure is then set, sendMail
  // rethrows the stream's own error instead of reporting a curl code.
  static size_t onRead(char* buffer, size_t size, size_t n, void* self) {
    auto* s = static_cast<Session*>(self);
    try {
      return s->body->read(buffer, size * n);
    } catch (...) {
      s->readFailure = std::current_exception();
      return CURL_READFUNC_ABORT;
    }
  }
  // Runs only because CURLOPT_NOPROGRESS is 0. A nonzero return makes curl_easy_perform end with
  // CURLE_ABORTED_BY_CALLBACK, which sendMail reports as a cancel.
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<Session*>(self);
    return s->cancel && s->cancel->load() ? 1 : 0;
  }
  // Only the server's replies and the recipient of each RCPT are kept; what the client sends
  // otherwise (the login among it) is never looked at.
  static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* s = static_cast<Session*>(self);
    std::string_view text(data, size);
    // Every outgoing command resets lastWasRcpt, so a refusal is tied to a recipient only when the
    // command just before it was RCPT TO. The client's bytes are uppercased before comparing, so
    // "rcpt to:" also matches.
    if (type == CURLINFO_HEADER_OUT) {
      s->lastWasRcpt =
          text.size() > 8 && std::equal(text.begin(), text.begin() + 8,
                                        "RCPT TO:", [](char a, char b) { return std::toupper(a) == b; });
      if (s->lastWasRcpt) {
        std::string_view address = text.substr(8);
        const size_t open = address.find('<'), close = address.find('>');
        if (open != std::string_view::npos && close != std::string_view::npos && close > open)
          address = address.substr(open + 1, close - open - 1);
        s->lastRecipient = std::string(address);
      }
    } else if (type == CURLINFO_HEADER_IN) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      // Lines not starting with three digits are ignored. "250-mail" continues a reply and "250
      // OK" (or a bare "250") ends it, so these two give code 250 with the text "mail OK".
      if (text.size() >= 3 &&
          std::all_of(text.begin(), text.begin() + 3, [](char c) { return std::isdigit(c); })) {
        const bool last = text.size() == 3 || text[3] == ' ';
        std::string line(text.size() > 4 ? text.substr(4) : std::string_view());
        s->partialReply += (s->partialReply.empty() ? "" : " ") + line;
        if (last) {
          s->replyCode = std::stoi(std::string(text.substr(0, 3)));
          s->replyText = std::move(s->partialReply);
          s->partialReply.clear();
          // Only the first refusal is kept, so replies to later commands cannot hide what failed
          // first.
          if (s->replyCode >= 400 && !s->failCode) {
            s->failCode = s->replyCode;
            s->failText = s->replyText;
            if (s->lastWasRcpt) s->failRecipient = s->lastRecipient;
          }
        }
      }
    }
    return 0;
  }
};

// The first refusal wins over the last reply; empty when the server's replies held no code.
std::string replyOf(const Session& s) {
  if (s.failCode) return std::to_string(s.failCode) + " " + s.failText;
  return s.replyCode ? std::to_string(s.replyCode) + " " + s.replyText : std::string();
}

}  // namespace

// SSL on port 587 gives StartTls, on 465 Implicit; without SSL the port does not matter.
SmtpSecurity securityFor(bool ssl, long port) {
  if (!ssl) return SmtpSecurity::None;
  return port == 465 ? SmtpSecurity::Implicit : SmtpSecurity::StartTls;
}

SmtpResult sendMail(const SmtpAccount& account, const MailMessage& message, const CancelFlag* cancel) {
  SmtpResult result;
  // Checked before anything connects, so the password is never offered on a plain connection.
  if (account.authenticate && account.security == SmtpSecurity::None) {
    result.error =
        "El servidor de correo pide autentificación y la conexión no está cifrada: active SSL para no "
        "enviar la contraseña sin protección.";
    return result;
  }
  const std::string server = account.server;
  // The name goes straight into the URL; these characters would let it carry a path, user, port or
  // extra line.
  if (server.empty() || server.find_first_of("/@:\\ \r\n\t") != std::string::npos) {
    result.error = "El nombre del servidor de correo no es válido: \"" + server + "\".";
    return result;
  }
  if (account.port <= 0 || account.port > 65535) {
    result.error = "El puerto del servidor de correo no es válido.";
    return result;
  }
  // A MailError thrown here leaves before curl is set up, so a bad message never reaches the
  // server.
  MimeStream body(message);  // checks the headers and opens the files before connecting

  globalInit();
  Session s;
  s.body = &body;
  s.cancel = cancel;
  CURL* c = curl_easy_init();
  if (!c) {
    result.error = "No se pudo iniciar el cliente de correo.";
    return result;
  }
  const std::string url = std::string(account.security == SmtpSecurity::Implicit ? "smtps://" : "smtp://") +
                          server + ":" + std::to_string(account.port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s.errbuf);
  applyVerifiedTls(c, account.caFile);
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   account.security == SmtpSecurity::None ? static_cast<long>(CURLUSESSL_NONE)
                                                          : static_cast<long>(CURLUSESSL_ALL));
  if (account.authenticate) {
    curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
    // The string_view need not end in a NUL, hence the copy; it is wiped as soon as curl has taken
    // its own.
    std::string password(account.password);  // the client library keeps its own copy
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    crypto::cleanse(password);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(account.connectTimeout.count()));
  // Milliseconds round up to whole seconds, at least 1: 1500 ms gives 2 s and 0 ms gives 1 s. The
  // same value limits an unanswered command and a transfer below 1 byte per second.
  const long stallSeconds = std::max<long>(1, static_cast<long>((account.stallTimeout.count() + 999) / 1000));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
  const std::string from = "<" + message.from + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_slist* recipients = nullptr;
  // Bcc addresses appear only here, in the envelope.
  for (const auto& r : envelopeRecipients(message))
    recipients = curl_slist_append(recipients, ("<" + r + ">").c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &Session::onRead);
  curl_easy_setopt(c, CURLOPT_READDATA, &s);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Session::onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &s);
  // Verbose mode is what makes curl call onDebug, the only source of the server's reply codes.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Session::onDebug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &s);

  const CURLcode rc = curl_easy_perform(c);
  // The list and the handle are freed before the rethrow, so a failed file read leaks neither.
  curl_slist_free_all(recipients);
  curl_easy_cleanup(c);
  if (s.readFailure) std::rethrow_exception(s.readFailure);

  result.replyCode = s.failCode ? s.failCode : s.replyCode;
  result.replyText = s.failCode ? s.failText : s.replyText;
  // Sent means the server answered the message itself with 250.
  if (rc == CURLE_OK && !s.failCode && s.replyCode == 250) {
    result.sent = true;
    return result;
  }
  // The order sets which cause is reported: cancel, then a refused recipient, then a refused
  // login, then a missing 250, then the curl error.
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    result.cancelled = true;
    result.error = "Envío cancelado.";
    return result;
  }
  if (!s.failRecipient.empty()) {
    result.refused = s.failRecipient;
    result.error = "El servidor rechazó el destinatario " + s.failRecipient + ": " + replyOf(s);
    return result;
  }
  if (rc == CURLE_LOGIN_DENIED) {
    result.error = "El servidor rechazó el usuario o la contraseña: " + replyOf(s);
    return result;
  }
  if (rc == CURLE_OK) {
    result.error = "El servidor no confirmó el correo: " + replyOf(s);
    return result;
  }
  const std::string reply = replyOf(s);
  // The server's reply is appended only when it refused something; otherwise the curl text stands
  // alone.
  result.error = describe(rc, s.errbuf);
  if (s.failCode) result.error += ": " + reply;
  return result;
}

}  // namespace noravik::net
