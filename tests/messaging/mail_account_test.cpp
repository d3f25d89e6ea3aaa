// Which account a mail goes out from, and how templates and messages are filled and kept.

#include "messaging/mail_account.h"

#include <gtest/gtest.h>

#include <map>

#include "messaging/mail_text.h"
#include "test_support.h"

namespace noravik::messaging {
namespace {

// Each lookup scans every stored pair and compares the key with the member through core::Value
// equality, so matching follows that type's comparison rules, not plain std::string equality. The
// map is moved into the lambda, so the returned lookup owns its entries. A member that no key
// matches gives std::nullopt.
SettingLookup settingsOf(std::map<std::string, core::Value> values) {
  return [values = std::move(values)](std::string_view member) -> std::optional<core::Value> {
    for (const auto& [k, v] : values)
      if (core::Value(k) == core::Value(std::string(member))) return v;
    return std::nullopt;
  };
}

// Runs a table of cases through chooseAccount. Every case uses "CFD" as the fallback section and
// checks two results: the kind section whose settings are used and the section whose account
// sends.
TEST(MailAccountChoice, GlobalSwitchesAndFallbacksFollowTheirPath) {
  using M = std::map<std::string, core::Value>;
  // In the base settings each of CFD, CFDFC, CFDNC and Gral has a server. A case therefore reaches
  // a fallback only through a switch, or by blanking a server itself, as the last two cases do.
  const M kinds = {{"CFD_Servidor", "cfd.mx"},
                   {"CFDFC_Servidor", "fc.mx"},
                   {"CFDNC_Servidor", "nc.mx"},
                   {"Gral_Servidor", "gral.mx"}};
  // Copies the base settings and overwrites or adds the given entries. For example,
  // with({{"CFDNC_Servidor", " "}}) replaces the CFDNC server with a single blank.
  auto with = [&](M extra) {
    M all = kinds;
    for (auto& [k, v] : extra) all[k] = v;
    return all;
  };
  struct Case {
    const char* name;
    M settings;
    MailPath path;
    MailTransport transport;
    const char* mailTo;
    const char* kind;
    const char* account;
  };
  const auto S = MailPath::Silent, W = MailPath::Window;
  const auto full = MailTransport::SmtpFull, blat = MailTransport::Smtp;
  // Trace of "missing section falls back": CFDPG has no entry in kinds, so both the kind and the
  // account become the fallback "CFD". With an empty map on the Window path, the kind is "CFD" and
  // the account is "Gral".
  const Case cases[] = {
      {"own section", kinds, S, full, "CFDNC", "CFDNC", "CFDNC"},
      {"missing section falls back", kinds, S, full, "CFDPG", "CFD", "CFD"},
      {"general account for everything", with({{"GRAL_CORREOCFDGLOBAL", "Sí"}}), S, full, "CFDNC", "CFDNC",
       "Gral"},
      {"general switch off", with({{"GRAL_CORREOCFDGLOBAL", "No"}}), S, full, "CFDNC", "CFDNC", "CFDNC"},
      {"silent: the kind's own CFD switch", with({{"CFDNC_CorreoCFDGlobal", "Sí"}}), S, full, "CFDNC",
       "CFDNC", "CFDFC"},
      {"silent: the invoices' switch does not reach a credit note", with({{"CFDFC_CORREOCFDGLOBAL", "Sí"}}),
       S, full, "CFDNC", "CFDNC", "CFDNC"},
      {"silent: the CFD switch only for CFD sections",
       with({{"Cotizaciones_Servidor", "c.mx"}, {"Cotizaciones_CorreoCFDGlobal", "Si"}}), S, full,
       "Cotizaciones", "Cotizaciones", "Cotizaciones"},
      {"silent over transport 2: always the own account", with({{"GRAL_CORREOCFDGLOBAL", "Sí"}}), S, blat,
       "CFDNC", "CFDNC", "CFDNC"},
      {"window: general switch", with({{"GRAL_CORREOCFDGLOBAL", "Sí"}}), W, blat, "CFDNC", "CFDNC", "Gral"},
      {"window: invoices' switch when the general one is absent", with({{"CFDFC_CORREOCFDGLOBAL", "Sí"}}), W,
       full, "CFDNC", "CFDNC", "CFDFC"},
      {"window: invoices' switch ignored when the general one says No",
       with({{"GRAL_CORREOCFDGLOBAL", "No"}, {"CFDFC_CORREOCFDGLOBAL", "Sí"}}), W, full, "CFDNC", "CFDNC",
       "CFDNC"},
      {"window: invoices' switch for any section", with({{"CFDFC_CORREOCFDGLOBAL", "SI"}}), W, full, "Gral",
       "Gral", "CFDFC"},
      {"nothing set: the fallback section", M{}, W, full, "CFDNC", "CFD", "Gral"},
      {"a kind's page without a server: the fallback's", with({{"CFDNC_Servidor", " "}}), S, full, "CFDNC",
       "CFDNC", "CFD"},
      {"no server on the page nor the fallback: the general one",
       with({{"CFDNC_Servidor", ""}, {"CFD_Servidor", ""}}), S, blat, "CFDNC", "CFDNC", "Gral"},
  };
  // The case name is streamed into each expectation, so a failure names its row.
  for (const Case& c : cases) {
    const AccountChoice r = chooseAccount(c.path, c.transport, c.mailTo, "CFD", settingsOf(c.settings));
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.account, c.account) << c.name;
  }
}

// A document kind mailed through the general account connects as that account's server asks: its
// encryption is the account's, not the kind's section's (made for another server).
TEST(MailAccount, TheSharedAccountKeepsItsOwnEncryption) {
  noravik::testing::TempDir dir;
  const crypto::SecretStore secrets(dir / "llave" / "installation.key");
  const auto blat = dir / "Blat.ini";
  // The CFDFC section always carries the opposite SSL flag to [Gral]. If the kind's setting leaked
  // into the result, one of the two passes would fail.
  for (const bool generalSsl : {false, true}) {
    SCOPED_TRACE(generalSsl);
    noravik::testing::writeFile(
        blat, std::string("[Gral]\r\nCorreoCFDGlobal=Si\r\nServidor=127.0.0.1\r\nPuerto=2525\r\nSSL=") +
                  (generalSsl ? ".T." : ".F.") +
                  "\r\nAutenticado=.F.\r\n[CFDFC]\r\nServidor=smtp.gmail.com\r\n" +
                  "Puerto=465\r\nSSL=" + (generalSsl ? ".F." : ".T.") + "\r\n");
    // Gral has CorreoCFDGlobal=Si, so the general account is chosen. Its port 2525, not the kind's
    // 465, and its SSL flag must come back.
    const MailAccount a =
        readMailAccount(MailPath::Silent, MailTransport::SmtpFull, "CFDFC", "CFD", blat, secrets);
    EXPECT_EQ(a.choice.account, "Gral");
    EXPECT_EQ(a.servidor, "127.0.0.1");
    EXPECT_EQ(a.puerto, 2525);
    EXPECT_EQ(a.ssl, generalSsl);
  }
}

// Each text must round-trip exactly, the empty string included. Its stored form must hold no CR or
// LF, so it fits on one line of the settings file.
TEST(MailText, MessagesKeepLineBreaksAndBackslashesThroughTheFile) {
  // The second text holds a real backslash before "n1". Decoding must not turn it into a line
  // break.
  const std::string texts[] = {"Estimado cliente:\nSe anexa su factura.\n\n  Saludos",
                               "Ruta C:\\facturas\\n1", "Tab\tcomillas \"dobles\" y 'simples'", ""};
  for (const auto& t : texts) {
    const std::string stored = encodeMailText(t);
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos) << t;
    // The literal that follows shows the older stored form: "\r\n" written as four characters and
    // \x escapes, which decode to a newline and to the bytes given in the expected string.
    EXPECT_EQ(decodeMailText(stored), t);
  }
  // What earlier versions wrote: "\r\n" as four characters, and escapes of other programs.
  EXPECT_EQ(decodeMailText("Estimado Cliente. \\r\\nLe enviamos\\r\\n\\r\\n Fin \\x41\\xf3"),
            "Estimado Cliente. \nLe enviamos\n\n Fin A\xC3\xB3");
}

// The placeholder <cfdi.seriefolio> is filled although its case differs from the variable's name.
// <Emisor.Nombre> has no variable and stays as written. A third argument of true HTML-escapes the
// filled values.
TEST(MailText, TemplatesAreFilledAndValuesCannotAddMarkup) {
  const std::vector<MailVariable> vars = {
      {"CFDi.SerieFolio", "A15"}, {"CFDi.Tipo", "Factura"}, {"Cliente.Nombre", "Peña & Hijos <S.A.>"}};
  EXPECT_EQ(fillTemplate("<CFDi.Tipo> <cfdi.seriefolio> de <Emisor.Nombre>", vars, false),
            "Factura A15 de <Emisor.Nombre>");
  EXPECT_EQ(fillTemplate("Para <Cliente.Nombre>", vars, true), "Para Peña &amp; Hijos &lt;S.A.&gt;");
  // The HTML body keeps the template's own markup but escapes the values, turns "\n" into "<br>"
  // and adds the logo as a cid image. The text body drops the tags and keeps the raw values.
  const MailBodies b =
      composeBodies("<b>Estimado</b> <Cliente.Nombre>:\nSu <CFDi.Tipo> <CFDi.SerieFolio>.", vars, "logo.png");
  EXPECT_NE(b.html.find("<b>Estimado</b> Peña &amp; Hijos &lt;S.A.&gt;:<br>"), std::string::npos) << b.html;
  EXPECT_NE(b.html.find("<img src=\"cid:logo.png\">"), std::string::npos);
  EXPECT_EQ(b.text, "Estimado Peña & Hijos <S.A.>:\nSu Factura A15.");
}

}  // namespace
}  // namespace noravik::messaging
