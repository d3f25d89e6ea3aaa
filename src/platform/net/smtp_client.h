#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/net/https_client.h"
#include "platform/net/mime.h"

namespace noravik::net {

enum class SmtpSecurity {
  Implicit,  // TLS from the first byte (smtps://, port 465)
  StartTls,  // plain connection that must switch to TLS before anything else is said
  None,      // no encryption: only without authentication (a relay of the local network)
};

// Port 465 speaks TLS at once; any other port with SSL switches to it with STARTTLS.
SmtpSecurity securityFor(bool ssl, long port);

struct SmtpAccount {
  std::string server;  // host name or address
  long port = 465;
  SmtpSecurity security = SmtpSecurity::Implicit;
  bool authenticate = true;
  std::string user;
  // The caller's secret, read during the call only; it is handed to the client library, never put
  // in an address, a log or an error text.
  std::string_view password;
  std::string caFile;  // extra trusted certificates (a company's own server, tests)
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(20);
  // A server that leaves a command unanswered, or a transfer that moves nothing, for this long.
  std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);
};

struct SmtpResult {
  bool sent = false;
  int replyCode = 0;      // the server's last reply code (0: none was read)
  std::string replyText;  // and its text
  std::string error;      // the program's words for a failure, the server's reply included
  std::string refused;    // the recipient the server refused, when that was the failure
  bool cancelled = false;
};

// Sends one message on a new connection: the certificate and host are verified (before any login),
// AUTH happens only inside TLS, and the message is streamed from its files. The answer is sent only
// when the server accepted the DATA; a refused login, a refused recipient, a connection cut before the
// server's reply, a time-out or a cancel are failures with the server's code and text. Throws
// MailError when the message itself cannot be built (nothing is sent then).
SmtpResult sendMail(const SmtpAccount& account, const MailMessage& message,
                    const CancelFlag* cancel = nullptr);

}  // namespace noravik::net
