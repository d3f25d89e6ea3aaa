// Documents mailed through the service, as the registers call it, against the local SMTP server.

#include "messaging/mail_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../fakes/smtp_fake_server.h"
#include "../fakes/test_tls.h"
#include "foundation/desktop/whatsapp_handover.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/loaders.h"
#include "platform/crypto/crypto.h"
#include "test_support.h"

namespace noravik::messaging {
namespace {

using noravik::testing::readFile;
using noravik::testing::SmtpFakeServer;
using noravik::testing::SmtpServerOptions;
using noravik::testing::TempDir;
using noravik::testing::TlsCertificates;
using noravik::testing::writeFile;
using ::testing::HasSubstr;

// Per-test fixture holding a temporary folder, test certificates, sample XML, PDF and logo files,
// and a Blat.ini with [Gral] and [CFD] followed by whatever text the caller passes.
struct Company {
  TempDir dir;
  TlsCertificates tls;
  std::filesystem::path blat = dir / "Blat.ini", xml = dir / "FACTURA_A15.xml", pdf = dir / "FACTURA_A15.pdf",
                        logo = dir / "logo.png";
  // resetAppData clears values loaded by an earlier test before this file is written. DATAFROMINI
  // then loads the new file, so it must run after writeFile.
  explicit Company(const std::string& cfdfc) {
    foundation::resetAppData();
    writeFile(xml, "<cfdi:Comprobante Serie=\"A\" Folio=\"15\"/>");
    writeFile(pdf, std::string(20000, '%'));
    writeFile(logo, std::string(500, 'L'));
    writeFile(blat,
              "[Gral]\r\nServidor=gral.invalid\r\nCorreo=gral@empresa.mx\r\n[CFD]\r\nAsunto=CFD\r\n" + cfdfc);
    foundation::DATAFROMINI(blat);
  }
  MailEnvironment env() const {
    MailEnvironment e;
    e.blatIni = blat;
    e.secrets = crypto::SecretStore(dir / "llave" / "installation.key");
    e.companyName = "Comercializadora Peña";
    // Pointing the client at the test CA lets it verify the fake server's certificate.
    e.caFile = tls.ca.string();
    e.stallTimeout = std::chrono::seconds(2);
    return e;
  }
  // A CFDFC mail with CFD as fallback that carries both files. The "&" in the client name shows
  // whether HTML escaping took place.
  DocumentMail invoice() const {
    DocumentMail d;
    d.cMailTo = "CFDFC";
    d.cMailDefault = "CFD";
    d.mail.to = {"cliente@ejemplo.com"};
    d.mail.attachments = {xml, pdf};
    d.mail.logo = logo;
    d.mail.variables = {
        {"CFDi.Tipo", "Factura"}, {"CFDi.SerieFolio", "A15"}, {"Cliente.Nombre", "Ruiz & Hijos"}};
    return d;
  }
  // The fake server presents the server certificate and key from the same TlsCertificates that
  // issued the CA given to the client.
  SmtpServerOptions server() const {
    SmtpServerOptions o;
    o.cert = tls.server.string();
    o.key = tls.serverKey.string();
    return o;
  }
};

std::string cfdfcSection(
    int port, const std::string& extra = {}, const std::string& asunto = "<CFDi.Tipo> <CFDi.SerieFolio>",
    const std::string& mensaje = "Estimado <Cliente.Nombre>:\\r\\nSe anexa su <CFDi.Tipo>.") {
  return "[CFDFC]\r\nServidor=127.0.0.1\r\nPuerto=" + std::to_string(port) +
         "\r\nCorreo=ventas@empresa.mx\r\nUsuario=ventas@empresa.mx\r\nClave=12.50\r\nAutenticado=.T.\r\nSSL="
         ".T.\r\n"
         "EnviarLogo=S\xED\r\nAsunto=" +  // Windows-1252 on disk
         asunto +
         "\r\nMensaje=" + mensaje + "\r\n" + extra;
}

TEST(DocumentMail, TheSilentMailerFillsTheTemplatesAndProtectsAPlainPassword) {
  TempDir work;
  Company company("");
  // The server starts first because the section written next needs its port. The file is then
  // reloaded so the mailer sees the appended section.
  SmtpFakeServer server(work.path(), company.server());
  writeFile(company.blat, readFile(company.blat) + cfdfcSection(server.port()));
  foundation::DATAFROMINI(company.blat);

  const MailOutcome out = sendDocumentMail(company.invoice(), company.env());
  ASSERT_TRUE(out.sent) << out.error;
  EXPECT_EQ(out.userText(), "Se ha enviado el correo con exito.");
  EXPECT_EQ(out.replyCode, 250);
  auto captures = server.captures();
  ASSERT_EQ(captures.size(), 1u);
  const auto mail = noravik::testing::readMail(captures[0]);
  // A missing key comes back as "(falta)", so the failure message shows which part is absent.
  auto one = [&](const char* key) {
    return mail.count(key) ? mail.find(key)->second : std::string("(falta)");
  };
  EXPECT_EQ(one("subject"), "Factura A15");
  EXPECT_THAT(one("html"), HasSubstr("Estimado Ruiz &amp; Hijos:<br>"));
  EXPECT_EQ(one("html-cid"), "logo.png");
  EXPECT_EQ(mail.count("attachment"), 2u);
  // The password was "12.50" as typed (not the number 12.5), and the file now keeps it protected.
  const std::string file = readFile(company.blat);
  // After sending, the plain password is gone from the file and stored with the "nvk1:" prefix.
  EXPECT_EQ(file.find("Clave=12.50"), std::string::npos);
  EXPECT_THAT(file, HasSubstr("Clave=nvk1:"));
  // A second send reads the rewritten, protected password and must still succeed.
  EXPECT_TRUE(sendDocumentMail(company.invoice(), company.env()).sent);
}

// The templates name the PDF beside the XML; a mail that carries the XML alone (the PDF switched off)
// says so in the same words, and one with both keeps them as written.
TEST(DocumentMail, TheTextNamesTheFilesTheMailCarries) {
  TempDir work;
  Company company("");
  SmtpFakeServer server(work.path(), company.server());
  writeFile(
      company.blat,
      readFile(company.blat) +
          cfdfcSection(server.port(), {}, "<CFDi.Tipo> <CFDi.SerieFolio> en XML y PDF",
                       "Estimado Cliente.\\r\\nSe anexa Archivo XML y representaci\xF3n impresa en formato "
                       "PDF. \\r\\n"));
  foundation::DATAFROMINI(company.blat);
  DocumentMail xmlOnly = company.invoice();
  // Only the XML is attached. The subject must lose " y PDF" and the message must lose the phrase
  // naming the PDF.
  xmlOnly.mail.attachments = {company.xml};
  ASSERT_TRUE(sendDocumentMail(xmlOnly, company.env()).sent);
  ASSERT_TRUE(sendDocumentMail(company.invoice(), company.env()).sent);
  const auto captures = server.captures();
  ASSERT_EQ(captures.size(), 2u);
  const auto one = [](const std::multimap<std::string, std::string>& mail, const char* key) {
    return mail.count(key) ? mail.find(key)->second : std::string("(falta)");
  };
  const auto alone = noravik::testing::readMail(captures[0]);
  EXPECT_EQ(one(alone, "subject"), "Factura A15 en XML");
  EXPECT_THAT(one(alone, "text"), HasSubstr("\\nSe anexa Archivo XML. \\n"));
  EXPECT_EQ(one(alone, "text").find("PDF"), std::string::npos) << one(alone, "text");
  EXPECT_EQ(alone.count("attachment"), 1u);
  const auto both = noravik::testing::readMail(captures[1]);
  EXPECT_EQ(one(both, "subject"), "Factura A15 en XML y PDF");
  // The message was written to the file with a single 0xF3 byte and must come back in the mail as
  // UTF-8 "ó".
  EXPECT_THAT(one(both, "text"), HasSubstr("Se anexa Archivo XML y representación impresa en formato PDF. "));
  EXPECT_EQ(both.count("attachment"), 2u);
}

TEST(DocumentMail, FailuresAreNeverCountedAsSent) {
  struct Case {
    const char* name;
    bool failAuth;
    bool dropData;
    bool missingXml;
    std::string extra;  // settings appended to [CFDFC]
    const char* words;
  };
  // Each row sets one failure: the fake server rejects authentication (reply 535), the server
  // drops the data, or the XML is deleted before sending. Each row also gives words the user's
  // text must contain.
  const Case cases[] = {
      {"wrong password", true, false, false, "", "535"},
      {"cut before the reply", false, true, false, "", "Se produjo un error en el envío: "},
      {"missing XML", false, false, true, "", "FACTURA_A15.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, company and server, so one case's files or captures cannot
    // affect another's.
    TempDir work;
    Company company("");
    SmtpServerOptions o = company.server();
    o.failAuth = c.failAuth;
    o.dropData = c.dropData;
    SmtpFakeServer server(work.path(), o);
    writeFile(company.blat, readFile(company.blat) + cfdfcSection(server.port(), c.extra));
    foundation::DATAFROMINI(company.blat);
    if (c.missingXml) std::filesystem::remove(company.xml);
    const MailOutcome out = sendDocumentMail(company.invoice(), company.env());
    EXPECT_FALSE(out.sent);
    EXPECT_FALSE(out.handedOver);
    EXPECT_THAT(out.userText(), HasSubstr("Se produjo un error en el envío: "));
    EXPECT_THAT(out.userText(), HasSubstr("Revise su servidor de correo."));
    EXPECT_THAT(out.userText(), HasSubstr(c.words));
    // With the XML missing, the outcome names that file, and the server must have received
    // nothing.
    if (c.missingXml) {
      EXPECT_EQ(out.missingFile, company.xml.string());
      EXPECT_TRUE(server.captures().empty()) << "nothing may go out without the XML";
    }
  }
}

// No server runs here. The section asks for authentication with SSL off, so the send is refused.
// The error must name SSL and must never contain the password.
TEST(DocumentMail, APasswordIsNeverSentOverAPlainConnection) {
  Company company(
      "[CFDFC]\r\nServidor=127.0.0.1\r\nPuerto=25\r\nCorreo=v@empresa.mx\r\nClave=secreta\r\n"
      "Autenticado=.T.\r\nSSL=.F.\r\n");
  const MailOutcome out = sendDocumentMail(company.invoice(), company.env());
  EXPECT_FALSE(out.sent);
  EXPECT_THAT(out.error, HasSubstr("SSL"));
  EXPECT_THAT(out.error, ::testing::Not(HasSubstr("secreta")));
}

// Stand-ins for xdg-email and the desktop opener that note their arguments, one per line.
struct FakeDesktop {
  TempDir bin;
  // Members are initialized before the constructor body runs, so PATH is saved before it is
  // replaced. An unset PATH is restored as an empty string rather than left unset.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Each script appends its arguments one per line, then a "fin" line, to <name>.args. Several
  // calls to the same program therefore stay apart in one file.
  FakeDesktop(bool withXdgEmail) {
    auto script = [&](const char* name) {
      writeFile(bin / name, std::string("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '") +
                                (bin / name).string() + ".args'\necho fin >> '" + (bin / name).string() +
                                ".args'\nexit 0\n");
      ::chmod((bin / name).c_str(), 0755);
    };
    if (withXdgEmail) script("xdg-email");
    script("xdg-open");
    // Only the stand-ins: a real mail program must not open during the tests.
    ::setenv("PATH", bin.path().c_str(), 1);
  }
  ~FakeDesktop() { ::setenv("PATH", oldPath.c_str(), 1); }
  // Gives an empty string when the program never ran.
  std::string args(const char* name) const {
    return std::filesystem::exists(bin / (std::string(name) + ".args"))
               ? readFile(bin / (std::string(name) + ".args"))
               : "";
  }
};

// With the DesktopClient transport, the mail is only handed to a desktop program: handedOver is
// set and sent is not.
TEST(DocumentMail, TheDesktopMailProgramGetsTheMailButItIsNotCountedAsSent) {
  Company company(
      "[CFDFC]\r\nServidor=no.se.usa\r\nCorreo=v@empresa.mx\r\nAsunto=<CFDi.Tipo> "
      "<CFDi.SerieFolio>\r\nMensaje=Hola\r\n");
  MailEnvironment env = company.env();
  env.transport = MailTransport::DesktopClient;
  DocumentMail d = company.invoice();
  d.mail.cc = {"contador@despacho.mx"};
  d.mail.bcc = {"archivo@empresa.mx"};
  {
    FakeDesktop desktop(true);
    const MailOutcome out = sendDocumentMail(d, env);
    EXPECT_TRUE(out.handedOver);
    EXPECT_FALSE(out.sent);
    // The expected argument order is subject, body, cc, bcc, each attachment, then the recipient.
    EXPECT_EQ(desktop.args("xdg-email"),
              "--utf8\n--subject\nFactura A15\n--body\nHola\n--cc\ncontador@despacho.mx\n"
              "--bcc\narchivo@empresa.mx\n--attach\n" +
                  company.xml.string() + "\n--attach\n" + company.pdf.string() +
                  "\ncliente@ejemplo.com\nfin\n");
  }
  {
    // Without xdg-email, xdg-open runs twice, shown by the two "fin" lines: first with a mailto:
    // URL whose body names the percent-encoded files, then with the files' folder.
    FakeDesktop desktop(false);
    const MailOutcome out = sendDocumentMail(d, env);
    EXPECT_TRUE(out.handedOver);
    // A mailto: address, naming the files in its body, then the files' folder.
    const std::string opened = desktop.args("xdg-open");
    EXPECT_THAT(opened, ::testing::StartsWith("mailto:cliente@ejemplo.com?subject=Factura%20A15&body=Hola"));
    EXPECT_THAT(opened, HasSubstr(foundation::percentEncode(company.pdf.string())));
    EXPECT_THAT(opened, ::testing::EndsWith("\nfin\n" + company.dir.path().string() + "\nfin\n"));
  }
}

}  // namespace
}  // namespace noravik::messaging
