// The SMTP client against a real local server (tests/fakes/smtp_server.py): what arrives, and how
// every failure the server can give is reported.

#include "platform/net/smtp_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "../../fakes/smtp_fake_server.h"
#include "../../fakes/test_tls.h"
#include "platform/crypto/crypto.h"
#include "test_support.h"

namespace noravik::net {
namespace {

using noravik::testing::SmtpFakeServer;
using noravik::testing::SmtpServerOptions;
using noravik::testing::TempDir;
using noravik::testing::TlsCertificates;
using ::testing::HasSubstr;

// Deterministic bytes that differ by seed. The (i >> 7) term shifts the pattern every 128 bytes;
// for seed 1, i=0 gives 7 and i=1 gives 138.
std::string bytesOfSize(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 7)) & 0xff);
  return s;
}

// Hex SHA-256 of the file's contents, compared with the digest the fake server reports for each
// received part.
std::string sha256(const std::filesystem::path& file) {
  return crypto::digestHex(crypto::Digest::Sha256, noravik::testing::readFile(file));
}

// Each instance has a fresh folder and certificate set. The PDF (307217 bytes) and the accented
// file (1001 bytes) both leave a remainder of 2 when divided by 3, so their base64 ends with
// padding.
struct Fixture {
  TempDir dir;
  TlsCertificates tls;
  std::filesystem::path xml = dir / "A15.xml", pdf = dir / "A15.pdf", accented = dir / "Constancia ó.pdf",
                        logo = dir / "logo.png";
  Fixture() {
    noravik::testing::writeFile(
        xml, "<?xml version=\"1.0\"?><cfdi:Comprobante Folio=\"15\"/>\n" + std::string(60000, 'x'));
    noravik::testing::writeFile(pdf, bytesOfSize(300 * 1024 + 17, 1));
    noravik::testing::writeFile(accented, bytesOfSize(1001, 2));
    noravik::testing::writeFile(logo, bytesOfSize(4000, 3));
  }
  SmtpServerOptions server(SmtpServerOptions::Tls mode = SmtpServerOptions::Tls::StartTls) const {
    SmtpServerOptions o;
    o.tls = mode;
    o.cert = tls.server.string();
    o.key = tls.serverKey.string();
    return o;
  }
  // Port 1 in the refusal tests is never reached, because those refusals happen before any
  // connection. The password "12.50" is later checked never to appear in an error, and the
  // 2-second stall timeout keeps stall cases short.
  SmtpAccount account(int port, SmtpSecurity security, std::string_view password = "12.50") const {
    SmtpAccount a;
    a.server = "127.0.0.1";
    a.port = port;
    a.security = security;
    a.user = "ventas@empresa.mx";
    a.password = password;
    a.caFile = tls.ca.string();
    a.stallTimeout = std::chrono::seconds(2);
    return a;
  }
  // Non-ASCII text in the sender name and the subject, a Bcc, an inline image the HTML refers to
  // as cid:logo.png, and three attachments, one of them with an accented name.
  MailMessage message() const {
    MailMessage m;
    m.from = "ventas@empresa.mx";
    m.fromName = "Comercializadora Peña";
    m.to = {"cliente@ejemplo.com.mx", "compras@cliente.example"};
    m.cc = {"contador@despacho.mx"};
    m.bcc = {"archivo@empresa.mx"};
    m.subject = "Factura A15 — Año fiscal: acción y opción";
    m.text = "Estimado cliente:\nSe anexa su factura.";
    m.html = "<p>Estimado cliente:<br>Se anexa su factura.</p><img src=\"cid:logo.png\">";
    m.inlineImages = {{logo, "", "logo.png"}};
    m.attachments = {{xml, "", ""}, {pdf, "", ""}, {accented, "", ""}};
    return m;
  }
};

// The Bcc address must appear in the SMTP envelope but never in a header. The envelope also shows
// that login took place.
TEST(SmtpClient, DeliversOverStartTlsAndImplicitTlsWithBccOnlyInTheEnvelope) {
  for (auto mode : {SmtpServerOptions::Tls::StartTls, SmtpServerOptions::Tls::Implicit}) {
    SCOPED_TRACE(mode == SmtpServerOptions::Tls::StartTls ? "STARTTLS" : "implicit TLS");
    Fixture f;
    SmtpFakeServer server(f.dir.path(), f.server(mode));
    SmtpResult r =
        sendMail(f.account(server.port(), mode == SmtpServerOptions::Tls::StartTls ? SmtpSecurity::StartTls
                                                                                   : SmtpSecurity::Implicit),
                 f.message());
    ASSERT_TRUE(r.sent) << r.error;
    EXPECT_EQ(r.replyCode, 250);
    EXPECT_THAT(r.replyText, HasSubstr("queued"));
    auto captures = server.captures();
    ASSERT_EQ(captures.size(), 1u);
    const std::string envelope = SmtpFakeServer::envelope(captures[0]);
    EXPECT_THAT(envelope, HasSubstr("archivo@empresa.mx"));
    EXPECT_THAT(envelope, HasSubstr("\"login\": true"));
    const auto mail = noravik::testing::readMail(captures[0]);
    auto one = [&](const std::string& key) {
      auto it = mail.find(key);
      return it == mail.end() ? std::string("(falta)") : it->second;
    };
    EXPECT_EQ(one("to"), "cliente@ejemplo.com.mx, compras@cliente.example");
    EXPECT_EQ(one("cc"), "contador@despacho.mx");
    EXPECT_EQ(mail.count("bcc"), 0u);
    EXPECT_EQ(one("subject"), "Factura A15 — Año fiscal: acción y opción");
    EXPECT_EQ(one("from"), "Comercializadora Peña <ventas@empresa.mx>");
    EXPECT_EQ(one("html-cid"), "logo.png");
    EXPECT_EQ(one("inline"), "<logo.png> " + sha256(f.logo));
    // The reader reports the newline escaped as "\n".
    EXPECT_EQ(one("text"), "Estimado cliente:\\nSe anexa su factura.");
    EXPECT_EQ(one("defects"), "0");
    std::vector<std::string> attachments;
    for (auto [it, end] = mail.equal_range("attachment"); it != end; ++it) attachments.push_back(it->second);
    EXPECT_THAT(attachments, ::testing::ElementsAre("A15.xml " + sha256(f.xml), "A15.pdf " + sha256(f.pdf),
                                                    "Constancia ó.pdf " + sha256(f.accented)));
  }
}

// A code of -1 skips the reply-code check, and empty words always match, so those cases check only
// that the send failed with a message.
TEST(SmtpClient, EveryServerFailureIsAFailureWithTheServersWords) {
  struct Case {
    const char* name;
    void (*shape)(SmtpServerOptions&);
    bool untrustedCa;
    int code;
    const char* words;
  };
  const Case cases[] = {
      {"535 at AUTH", [](SmtpServerOptions& o) { o.failAuth = true; }, false, 535, "usuario o la contraseña"},
      {"550 at RCPT", [](SmtpServerOptions& o) { o.refuseRcpt = "compras@cliente.example"; }, false, 550,
       "compras@cliente.example"},
      {"drop before the DATA reply", [](SmtpServerOptions& o) { o.dropData = true; }, false, -1, ""},
      {"stall after DATA", [](SmtpServerOptions& o) { o.stall = true; }, false, -1, ""},
      {"untrusted CA", [](SmtpServerOptions&) {}, true, -1, "conexión segura"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SmtpServerOptions options = f.server();
    c.shape(options);
    SmtpFakeServer server(f.dir.path(), options);
    SmtpAccount account = f.account(server.port(), SmtpSecurity::StartTls);
    if (c.untrustedCa) account.caFile = f.tls.otherCa.string();
    SmtpResult r = sendMail(account, f.message());
    EXPECT_FALSE(r.sent);
    EXPECT_FALSE(r.error.empty());
    if (c.code > 0) {
      EXPECT_EQ(r.replyCode, c.code) << r.error;
    }
    EXPECT_THAT(r.error, HasSubstr(c.words));
    // The password must never leak into an error text.
    EXPECT_THAT(r.error, ::testing::Not(HasSubstr("12.50")));
    if (c.code == 550) {
      EXPECT_EQ(r.refused, "compras@cliente.example");
    }
    if (c.untrustedCa) {
      // A reply code of 220 shows that only the greeting was read before the certificate check
      // failed.
      EXPECT_EQ(r.replyCode, 220) << "nothing but the greeting may be read before the certificate check";
      EXPECT_TRUE(server.captures().empty());
    }
  }
}

// Each refusal here happens before any connection is made. The unencrypted account is reported as
// an SmtpResult with replyCode 0, while CRLF in a header or address and a missing file throw
// MailError.
TEST(SmtpClient, RefusesBeforeConnectingWhatMustNotBeSent) {
  Fixture f;
  // A password over a connection without encryption.
  SmtpResult clear = sendMail(f.account(1, SmtpSecurity::None), f.message());
  EXPECT_FALSE(clear.sent);
  EXPECT_THAT(clear.error, HasSubstr("SSL"));
  EXPECT_EQ(clear.replyCode, 0);

  auto refused = [&](MailMessage m) -> std::string {
    try {
      sendMail(f.account(1, SmtpSecurity::StartTls), m);
    } catch (const MailError& e) {
      return e.what();
    }
    return "(enviado)";
  };
  MailMessage injected = f.message();
  injected.subject = "Factura\r\nBcc: todos@ejemplo.com";
  EXPECT_THAT(refused(injected), HasSubstr("saltos de línea"));
  MailMessage badTo = f.message();
  badTo.to.push_back("cliente@ejemplo.com\nBcc: x@y.com");
  EXPECT_THAT(refused(badTo), HasSubstr("saltos de línea"));
  MailMessage missing = f.message();
  // The missing file is inserted first, and the error must name exactly that path.
  missing.attachments.insert(missing.attachments.begin(), {f.dir / "no-existe.xml", "", ""});
  try {
    sendMail(f.account(1, SmtpSecurity::StartTls), missing);
    ADD_FAILURE() << "a missing attachment was not refused";
  } catch (const MailError& e) {
    EXPECT_EQ(e.file(), (f.dir / "no-existe.xml").string());
  }
}

TEST(SmtpClient, CancelStopsTheSend) {
  Fixture f;
  SmtpServerOptions options = f.server();
  options.stall = true;
  SmtpFakeServer server(f.dir.path(), options);
  // The flag is already true before sending, so against the stalling server the send ends as
  // cancelled instead of waiting out the stall.
  std::atomic<bool> cancel{true};
  SmtpResult r = sendMail(f.account(server.port(), SmtpSecurity::StartTls), f.message(), &cancel);
  EXPECT_FALSE(r.sent);
  EXPECT_TRUE(r.cancelled);
}

// The top-level domain may be any alphabetic label of two or more letters, while a one-letter or
// numeric ending is refused.
TEST(MailAddress, LabelsAndLengthDecideNotTheEnding) {
  const std::pair<const char*, bool> cases[] = {
      {"cliente@ejemplo.com", true},
      {"ventas@empresa.com.mx", true},
      {"facturas@tienda.online", true},
      {"a.b+c_d-e%f@sub.dominio.consulting", true},
      {"x@xn--espaa-rta.xn--p1ai", true},
      {"CLIENTE@EJEMPLO.MX", true},
      {"sinarroba.com", false},
      {"@ejemplo.com", false},
      {"cliente@", false},
      {"cliente@localhost", false},
      {".cliente@ejemplo.com", false},
      {"cli..ente@ejemplo.com", false},
      {"cliente@-ejemplo.com", false},
      {"cliente@ejemplo..com", false},
      {"cliente@ejemplo.c", false},
      {"cliente@ejemplo.123", false},
      {"cliente ejemplo@ejemplo.com", false},
      {"cliente@ejem_plo.com", false},
  };
  for (auto [address, valid] : cases) EXPECT_EQ(isValidMailAddress(address), valid) << address;
  // A 64-character local part passes and 65 fails, and a single 64-character domain label fails.
  EXPECT_TRUE(isValidMailAddress(std::string(64, 'a') + "@ejemplo.com"));
  EXPECT_FALSE(isValidMailAddress(std::string(65, 'a') + "@ejemplo.com"));
  EXPECT_FALSE(isValidMailAddress("a@" + std::string(64, 'b') + ".com"));
  std::string longDomain;
  // Five 60-character labels, each with its dot, plus "mx" make a 307-character domain, which
  // fails on total length alone.
  for (int i = 0; i < 5; ++i) longDomain += std::string(60, 'd') + ".";
  EXPECT_FALSE(isValidMailAddress("a@" + longDomain + "mx"));
}

// A 3 MiB + 5 file is read through a 1000-byte buffer. Every CRLF-ended line must stay within
// SMTP's 998-character limit, and the parsed message must match the file's digest with zero
// defects.
TEST(MimeStream, StreamsALargeAttachmentInWholeBase64Lines) {
  TempDir dir;
  const auto big = dir / "grande.bin";
  noravik::testing::writeFile(big, bytesOfSize(3 * 1024 * 1024 + 5, 9));
  MailMessage m;
  m.from = "a@ejemplo.com";
  m.to = {"b@ejemplo.com"};
  m.subject = "Archivo";
  m.text = "ver adjunto";
  m.attachments = {{big, "", ""}};
  MimeStream stream(m);
  std::string all;
  char small[1000];  // an odd buffer size, as the client library may ask
  while (size_t n = stream.read(small, sizeof small)) all.append(small, n);
  size_t longest = 0, start = 0;
  // Measures each line up to its CRLF; any text after the last CRLF is not measured.
  for (size_t at; (at = all.find("\r\n", start)) != std::string::npos; start = at + 2)
    longest = std::max(longest, at - start);
  EXPECT_LE(longest, 998u);
  const auto eml = dir / "m.eml";
  noravik::testing::writeFile(eml, all);
  const auto mail = noravik::testing::readMail(eml);
  EXPECT_EQ(mail.find("attachment")->second, "grande.bin " + sha256(big));
  EXPECT_EQ(mail.find("defects")->second, "0");
}

}  // namespace
}  // namespace noravik::net
