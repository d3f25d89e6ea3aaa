// "Blat.ini" as the settings window reads and writes it.

#include "messaging/mail_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/settings/appdata.h"
#include "messaging/mail_account.h"
#include "test_support.h"

namespace noravik::messaging {
namespace {

using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;
using ::testing::HasSubstr;

// The file has only [Gral] and [CFD]. Each other page is read with CFD as fallback and must show
// CFD's values.
TEST(MailSettings, MissingSectionsShowTheFallbackAndAreCreatedOnSave) {
  foundation::resetAppData();
  TempDir dir;
  const auto blat = dir / "Blat.ini";
  const crypto::SecretStore secrets(dir / "llave" / "installation.key");
  writeFile(
      blat,
      "; BLAT.Ini\r\n[Gral]\r\nServidor=smtp.gral.mx\r\nTipoEnvio=Normal\r\nClave=0.5\r\n"
      "[CFD]\r\nServidor=smtp.cfd.mx\r\nPuerto=587\r\nSSL=.F.\r\nAutenticado=.T.\r\nClave=12.50\r\n"
      "Asunto=Factura <CFDi.SerieFolio>\r\nMensaje=Estimado Cliente. \\r\\nLe enviamos su factura.\r\n");

  // Pages keep the order of mailPages(). The test relies on pages[0] being Gral and pages[3] being
  // the page saved as [CFDFC], which is read back further down.
  std::vector<std::pair<std::string, MailPageValues>> pages;
  for (const MailPage& p : mailPages())
    pages.emplace_back(p.section, readMailPage(blat, p.section, "CFD", secrets));
  for (const auto& [section, v] : pages) {
    if (section == "Gral") continue;
    SCOPED_TRACE(section);
    EXPECT_EQ(v.servidor, "smtp.cfd.mx");
    EXPECT_EQ(v.puerto, "587");
    EXPECT_FALSE(v.ssl);
    // "12.50" comes back as typed text, not as the number 12.5.
    EXPECT_EQ(v.clave, "12.50");
    EXPECT_EQ(v.mensaje, "Estimado Cliente. \nLe enviamos su factura.");
  }
  EXPECT_EQ(pages[0].second.servidor, "smtp.gral.mx");
  EXPECT_EQ(pages[0].second.clave, "0.5");
  // TipoEnvio=Normal reads as not direct.
  EXPECT_FALSE(pages[0].second.envioDirecto);

  pages[0].second.envioDirecto = true;
  pages[3].second.mensaje = "Línea uno\n\nLínea \"tres\" con \\ barra\n";
  pages[3].second.clave = " 007 ";
  saveMailPages(blat, pages, secrets);

  const std::string file = readFile(blat);
  for (const char* section : {"[CFDFC]", "[CFDPG]", "[CFDNC]", "[CFDTR]", "[Cotizaciones]", "[NVta]"})
    EXPECT_THAT(file, HasSubstr(section));
  EXPECT_THAT(file, HasSubstr("TipoEnvio=Directo"));
  // Every password in the file is protected, the fallback's included.
  size_t at = 0, claves = 0;
  while ((at = file.find("Clave=", at)) != std::string::npos) {
    ++claves;
    EXPECT_EQ(file.compare(at + 6, 5, "nvk1:"), 0) << file.substr(at, 20);
    // Moving past the match keeps find from returning the same "Clave=" again.
    at += 6;
  }
  EXPECT_EQ(claves, mailPages().size() + 1);

  const MailPageValues facturas = readMailPage(blat, "CFDFC", "CFD", secrets);
  EXPECT_EQ(facturas.mensaje, "Línea uno\n\nLínea \"tres\" con \\ barra\n");
  // The blanks around " 007 " survive saving and reading.
  EXPECT_EQ(facturas.clave, " 007 ");
  // CFDNC was saved from the CFD values it displayed, so its password reads back as "12.50".
  EXPECT_EQ(readMailPage(blat, "CFDNC", "CFD", secrets).clave, "12.50");

  // Saved and loaded again: the mailers see the new values at once, the password read as written.
  EXPECT_EQ(foundation::appdataGet<std::string>("GRAL_TIPOENVIO", ""), "Directo");
  const MailAccount account =
      readMailAccount(MailPath::Silent, MailTransport::SmtpFull, "CFDNC", "CFD", blat, secrets);
  EXPECT_EQ(account.clave.reveal(), "12.50");
  EXPECT_EQ(account.puerto, 587);

  // Switching direct sending off writes "Opciones", not the "Normal" the file first had.
  pages[0].second.envioDirecto = false;
  saveMailPages(blat, pages, secrets);
  EXPECT_THAT(readFile(blat), HasSubstr("TipoEnvio=Opciones"));
}

// The folder holds no Blat.ini. The Gral page shows the first preset with port 465 and SSL on.
// Every other page shows an empty server.
TEST(MailSettings, ServerPresetsShipWithTheProgramForTheGeneralPageOnly) {
  ASSERT_EQ(mailServerPresets().size(), 4u);
  TempDir dir;
  const crypto::SecretStore secrets(dir / "k" / "installation.key");
  EXPECT_EQ(readMailPage(dir / "Blat.ini", "Gral", "CFD", secrets).servidor, mailServerPresets().front());
  EXPECT_EQ(readMailPage(dir / "Blat.ini", "Gral", "CFD", secrets).puerto, "465");
  EXPECT_TRUE(readMailPage(dir / "Blat.ini", "Gral", "CFD", secrets).ssl);
  // A document kind's page starts without a server of its own: it sends through the general one.
  for (const MailPage& p : mailPages()) {
    if (std::string(p.section) == "Gral") continue;
    EXPECT_EQ(readMailPage(dir / "Blat.ini", p.section, "CFD", secrets).servidor, "") << p.section;
  }
}

}  // namespace
}  // namespace noravik::messaging
