// SAT.VQ's [CFD] options and provider sections, the provider list, and the stamp balance with its
// alert.
#include "cfdi_services/pac_config.h"

#include <gtest/gtest.h>

#include "conector_saldo.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

FabricaConector saldo(std::string s, int error = 0) {
  return [s, error] { return std::make_unique<testing::ConectorSaldo>(s, error); };
}

TEST(PacConfig, TheProviderListLeavesOutTheSatTheStatusServiceAndRetiredProvidersAndProtectsCredentials) {
  TempDir tmp;
  crypto::SecretStore secrets(tmp / "config/installation.key");
  writeFile(
      tmp / "SAT.VQ",
      "[SAT]\r\nCertificado=a.cer\r\n[CFD]\r\nPAC=FacturaLOPlus\r\n"
      "[FacturaLOPlus]\r\nNombrePAC=Factura LO Plus\r\nCSD=30001000000400002434, 30001000000400002435\r\n"
      "ApiKey=clave-api-9f3k\r\nUsuario=usuario-demo\r\n"
      "[ServiSim]\r\nNombrePAC=Servicios\r\nApiKey=otra-clave\r\n"
      "[SATWS]\r\nURL=https://consulta.example.mx/ConsultaCFDIService.svc\r\n"
      "[Nuevo]\r\nCSD=\r\n");
  const std::vector<PACInfo> pacs = LEEPACS(tmp.path(), secrets);
  ASSERT_EQ(pacs.size(), 2u);
  EXPECT_EQ(pacs[0].id, "FacturaLOPlus");
  EXPECT_EQ(pacs[0].nombre, "Factura LO Plus");
  EXPECT_EQ(pacs[0].csd, (std::vector<std::string>{"30001000000400002434", "30001000000400002435"}));
  EXPECT_EQ(pacs[1].id, "Nuevo");
  EXPECT_EQ(pacs[1].nombre, "");
  EXPECT_TRUE(pacs[1].csd.empty());

  // No credential stays in plain, the retired provider's included, and each opens for its own key.
  const std::string file = readFile(tmp / "SAT.VQ");
  for (const char* plain : {"clave-api-9f3k", "usuario-demo", "otra-clave"})
    EXPECT_EQ(file.find(plain), std::string::npos) << plain;
  foundation::TIni ini(tmp / "SAT.VQ");
  const std::string apiKey = ini.entry("FacturaLOPlus", "ApiKey").value_or("");
  EXPECT_TRUE(crypto::SecretStore::isProtected(apiKey));
  EXPECT_EQ(secrets.unprotect(apiKey, "FacturaLOPlus/ApiKey").reveal(), "clave-api-9f3k");
  EXPECT_EQ(
      secrets.unprotect(ini.entry("FacturaLOPlus", "Usuario").value_or(""), "FacturaLOPlus/Usuario").reveal(),
      "usuario-demo");
  EXPECT_THROW(secrets.unprotect(apiKey, "ServiSim/ApiKey"), crypto::CryptoError);
  EXPECT_EQ(ini.entry("SATWS", "URL"), "https://consulta.example.mx/ConsultaCFDIService.svc");

  // Protected values are left alone: a second reading changes nothing.
  EXPECT_EQ(protegerCredencialesPAC(tmp.path(), secrets), 0);
  EXPECT_EQ(readFile(tmp / "SAT.VQ"), file);
}

TEST(PacConfig, EverySaveForcesCancellationAndCreditNotesOnAndTheFolioSchemesOff) {
  struct Caso {
    const char* enArchivo;  // CancelaCFD, NotasCredito, FoliosSAT, FoliosPAC as the file holds them
  };
  const Caso casos[] = {{"No,No,Si,Si"}, {"Si,Si,No,No"}, {"No,Si,Si,No"}, {",,,"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.enArchivo);
    TempDir tmp;
    std::string v[4];
    std::string text = c.enArchivo;
    for (int i = 0, at = 0; i < 4; ++i) {
      const size_t coma = text.find(',', size_t(at));
      v[i] = text.substr(size_t(at), coma == std::string::npos ? std::string::npos : coma - size_t(at));
      at = int(coma) + 1;
    }
    writeFile(tmp / "SAT.VQ", "[CFD]\r\nPAC=FacturaLOPlus\r\nVersionXML=CFDV4.0\r\nCancelaCFD=" + v[0] +
                                  "\r\nNotasCredito=" + v[1] + "\r\nFoliosSAT=" + v[2] + "\r\nFoliosPAC=" +
                                  v[3] + "\r\nReintentos=5\r\nAlertaTimbres=20\r\nCBB=Si\r\n");
    OpcionesCFD o = leerOpcionesCFD(tmp.path());
    EXPECT_TRUE(o.cancelaCfd && o.notasCredito);
    EXPECT_FALSE(o.foliosSat || o.foliosPac);
    EXPECT_EQ(o.reintentos, 5);
    EXPECT_EQ(o.alertaTimbres, 20);
    EXPECT_TRUE(o.cbb);
    o.foliosPac = true;  // whatever the caller sets
    grabarOpcionesCFD(tmp.path(), o);
    foundation::TIni ini(tmp / "SAT.VQ");
    EXPECT_EQ(ini.entry("CFD", "Tipo"), "CFD");
    EXPECT_EQ(ini.entry("CFD", "CancelaCFD"), "Si");
    EXPECT_EQ(ini.entry("CFD", "NotasCredito"), "Si");
    EXPECT_EQ(ini.entry("CFD", "FoliosSAT"), "No");
    EXPECT_EQ(ini.entry("CFD", "FoliosPAC"), "No");
    EXPECT_EQ(ini.entry("CFD", "PAC"), "FacturaLOPlus");
    EXPECT_EQ(ini.entry("CFD", "CBB"), "Si");
    EXPECT_EQ(ini.entry("CFD", "Reintentos"), "5");
  }

  // An unreadable or missing file gives the fallbacks, forced the same way.
  TempDir vacio;
  const OpcionesCFD o = leerOpcionesCFD(vacio.path());
  EXPECT_TRUE(o.crearXml && o.test && o.reintentar && o.organizaCfd && o.cancelaCfd && o.notasCredito);
  EXPECT_FALSE(o.cbb || o.pdf || o.foliosSat || o.foliosPac);
  EXPECT_EQ(o.reintentos, 15);
}

TEST(PacConfig, TheBalanceIsAskedOnlyWhenKnownAndAlertsAtTheThreshold) {
  struct Formato {
    long long n;
    const char* texto;
  };
  for (const Formato& f : {Formato{0, "0"}, Formato{999, "999"}, Formato{1000, "1,000"},
                           Formato{7654321, "7,654,321"}, Formato{123456789012, "123,456,789,012"}})
    EXPECT_EQ(formatoSaldo(f.n), f.texto);

  EXPECT_EQ(SALDOTIMBRES(saldo("7654321")), 7654321);
  EXPECT_EQ(SALDOTIMBRES(saldo(" 12 ")), 12);
  EXPECT_EQ(SALDOTIMBRES(saldo("", -1)), std::nullopt);           // unreachable: unknown, never 0
  EXPECT_EQ(SALDOTIMBRES(saldo("abc")), std::nullopt);            // no number
  EXPECT_EQ(SALDOTIMBRES(saldo("-5")), std::nullopt);             // no count of credits
  EXPECT_EQ(SALDOTIMBRES([] { return nullptr; }), std::nullopt);  // no connector for the provider

  struct Alerta {
    const char* umbral;  // CFD_AlertaTimbres; nullptr: missing
    long long saldo;
    bool alerta;
  };
  const Alerta alertas[] = {{"0", 0, false},  {"0", 5, false},   {nullptr, 10, true}, {nullptr, 11, false},
                            {"25", 25, true}, {"25", 26, false}, {"x", 3, true},      {"25.0", 25, true}};
  for (const Alerta& a : alertas) {
    SCOPED_TRACE(std::string(a.umbral ? a.umbral : "(missing)") + " " + std::to_string(a.saldo));
    foundation::resetAppData();
    if (a.umbral) foundation::ZSETAPPDATA("CFD_AlertaTimbres", std::string(a.umbral));
    if (a.umbral && std::string(a.umbral) == "25.0")  // as the settings store loads it: a number
      foundation::ZSETAPPDATA("CFD_AlertaTimbres", core::Decimal(25));
    const auto texto = ZTIMBREVALIDA(a.saldo);
    EXPECT_EQ(texto.has_value(), a.alerta);
    if (texto) EXPECT_EQ(*texto, "Disponibles: " + formatoSaldo(a.saldo));
  }

  // After a stamping: nothing while control is off; a failed query shows no alert.
  foundation::resetAppData();
  ZFX_DEACTIVATED();
  EXPECT_FALSE(ZFX_REMAINING(saldo("3"), true).saldo);
  ZFX_ACTIVATED("Otro");
  EXPECT_FALSE(ZFX_ACTIVE());
  ZFX_ACTIVATED(kFacturaLOPlus);
  ASSERT_TRUE(ZFX_ACTIVE());
  const Remanente bajo = ZFX_REMAINING(saldo("3"), true);
  EXPECT_EQ(bajo.saldo, 3);
  EXPECT_EQ(bajo.alerta, "Disponibles: 3");
  EXPECT_FALSE(ZFX_REMAINING(saldo("3"), false).alerta);
  const Remanente fallido = ZFX_REMAINING(saldo("", -1), true);
  EXPECT_FALSE(fallido.saldo);
  EXPECT_FALSE(fallido.alerta);
  ZFX_DEACTIVATED();
}

}  // namespace
}  // namespace noravik::cfdi_services
