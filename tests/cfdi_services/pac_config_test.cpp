// SAT.VQ's [CFD] options and provider sections, the provider list, and the stamp balance with its
// alert.
#include "cfdi_services/pac_config.h"

#include <gtest/gtest.h>

#include "conector_saldo.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/letter_case.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Each call of the returned factory builds a new fake connector that answers the balance with `s`,
// or fails with `error` when that is non-zero.
FabricaConector saldo(std::string s, int error = 0) {
  return [s, error] { return std::make_unique<testing::ConectorSaldo>(s, error); };
}

// LEEPACS lists FacturaLOPlus and Nuevo only. SAT, CFD and SATWS are left out, and so is ServiSim,
// although its key is still protected in the file.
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
  // Reading the list also rewrites SAT.VQ with the credentials protected, which is why the file
  // checked below no longer holds them.
  const std::vector<PACInfo> pacs = LEEPACS(tmp.path(), secrets);
  ASSERT_EQ(pacs.size(), 2u);
  EXPECT_EQ(pacs[0].id, "FacturaLOPlus");
  EXPECT_EQ(pacs[0].nombre, "Factura LO Plus");
  // The CSD value is split at commas, with the space after each comma dropped. An empty "CSD="
  // gives an empty list.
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
  // A protected value is bound to its section/key label, so opening the FacturaLOPlus key under
  // "ServiSim/ApiKey" throws.
  EXPECT_TRUE(crypto::SecretStore::isProtected(apiKey));
  EXPECT_EQ(secrets.unprotect(apiKey, "FacturaLOPlus/ApiKey").reveal(), "clave-api-9f3k");
  EXPECT_EQ(
      secrets.unprotect(ini.entry("FacturaLOPlus", "Usuario").value_or(""), "FacturaLOPlus/Usuario").reveal(),
      "usuario-demo");
  EXPECT_THROW(secrets.unprotect(apiKey, "ServiSim/ApiKey"), crypto::CryptoError);
  // The status service URL is not a credential and stays readable.
  EXPECT_EQ(ini.entry("SATWS", "URL"), "https://consulta.example.mx/ConsultaCFDIService.svc");

  // Protected values are left alone: a second reading changes nothing.
  EXPECT_EQ(protegerCredencialesPAC(tmp.path(), secrets), 0);
  EXPECT_EQ(readFile(tmp / "SAT.VQ"), file);
}

// A new company's file names no provider this program speaks to (only the section its set-up writes);
// the configuration offers the one it speaks to, named from the file when the file has it.
TEST(PacConfig, TheOfferedProvidersAreTheOnesThisProgramSpeaksTo) {
  TempDir tmp;
  crypto::SecretStore secrets(tmp / "config/installation.key");
  const struct {
    const char* file;
    const char* nombre;
  } cases[] = {
      {"[SAT]\r\nCertificado=\r\nDias=15\r\n[CFD]\r\n[ProFACT]\r\nDirCFDi=XML/CFDi/\r\n", "FacturaLOPlus"},
      {"[CFD]\r\nPAC=facturaloplus\r\n[facturaloplus]\r\nNombrePAC=Factura LO Plus\r\n", "Factura LO Plus"},
  };
  // In the first case the file has no PAC key and only a ProFACT section, so the offered provider
  // falls back to the id as its name. In the second case the lower-case id is matched without
  // regard to case, and the name comes from the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(tmp / "SAT.VQ", c.file);
    const std::vector<PACInfo> pacs = PACSOFRECIDOS(tmp.path(), secrets);
    ASSERT_EQ(pacs.size(), 1u);
    EXPECT_EQ(core::asciiUpper(pacs[0].id), "FACTURALOPLUS");
    EXPECT_EQ(pacs[0].nombre, c.nombre);
  }
}

// The provider's account: the address must be one the program may call, a trusted-certificates file
// must exist, the key is written only protected and kept when none is typed.
TEST(PacConfig, TheAccountIsCheckedAndItsKeyStoredOnlyProtected) {
  TempDir tmp;
  crypto::SecretStore secrets(tmp / "config/installation.key");
  writeFile(tmp / "SAT.VQ", "[CFD]\r\nPAC=FacturaLOPlus\r\n");
  writeFile(tmp / "ca.pem", "-----BEGIN CERTIFICATE-----\n");
  const struct {
    const char* url;
    const char* ca;
    const char* problem;  // the start of the message, or null
  } cases[] = {
      {"https://timbrado.example.mx/ws", "", nullptr},
      {"http://127.0.0.1:8443/ws/timbrado", "ca.pem", nullptr},
      {"http://timbrado.example.mx/ws", "",
       "La dirección del servicio de timbrado debe comenzar con https://"},
      {"https://", "", "La dirección del servicio de timbrado debe comenzar con https://"},
      {"", "", "La dirección del servicio de timbrado debe comenzar con https://"},
      {"https://timbrado.example.mx/ws", "no-existe.pem",
       "No existe el archivo de certificados de confianza"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // An empty `ca` gives an empty path, and any other value is joined to the temporary folder.
    CuentaPAC cuenta{"FacturaLOPlus", "", c.url, *c.ca ? (tmp / c.ca).string() : "", false, false};
    const std::optional<std::string> problem = revisarCuentaPAC(cuenta);
    if (c.problem) {
      ASSERT_TRUE(problem);
      EXPECT_TRUE(problem->starts_with(c.problem)) << *problem;
      // When the account has a problem, saving throws before writing anything, and SAT.VQ keeps
      // its earlier bytes.
      const std::string before = readFile(tmp / "SAT.VQ");
      const crypto::Secret key("clave-api-9f3k");
      EXPECT_THROW(grabarCuentaPAC(tmp.path(), cuenta, &key, secrets), core::Error);
      EXPECT_EQ(readFile(tmp / "SAT.VQ"), before);
    } else {
      EXPECT_FALSE(problem) << *problem;
    }
  }

  const crypto::Secret key("clave-api-9f3k");
  grabarCuentaPAC(tmp.path(), {"FacturaLOPlus", "", "https://timbrado.example.mx/ws", "", false, false}, &key,
                  secrets);
  // Saving with a null key changes the URL and flags but keeps the stored ApiKey, as the unprotect
  // below shows.
  grabarCuentaPAC(tmp.path(), {"FacturaLOPlus", "", "https://otro.example.mx/ws", "", true, true}, nullptr,
                  secrets);
  const std::string file = readFile(tmp / "SAT.VQ");
  EXPECT_EQ(file.find("clave-api-9f3k"), std::string::npos) << file;
  const CuentaPAC leida = leerCuentaPAC(tmp.path(), "FacturaLOPlus");
  EXPECT_EQ(leida.nombre, "FacturaLOPlus");
  EXPECT_EQ(leida.url, "https://otro.example.mx/ws");
  EXPECT_TRUE(leida.pruebas);
  EXPECT_TRUE(leida.conClave);
  foundation::TIni ini(tmp / "SAT.VQ");
  EXPECT_EQ(
      secrets.unprotect(ini.entry("FacturaLOPlus", "ApiKey").value_or(""), "FacturaLOPlus/ApiKey").reveal(),
      "clave-api-9f3k");
  // Saving an account also makes it the [CFD] PAC.
  EXPECT_EQ(ini.entry("CFD", "PAC"), "FacturaLOPlus");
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
    // This splits the four comma-separated values. For example, "No,Si,Si,No" gives v = {No, Si,
    // Si, No}, and ",,," gives four empty strings.
    for (int i = 0, at = 0; i < 4; ++i) {
      const size_t coma = text.find(',', size_t(at));
      v[i] = text.substr(size_t(at), coma == std::string::npos ? std::string::npos : coma - size_t(at));
      at = int(coma) + 1;
    }
    writeFile(tmp / "SAT.VQ", "[CFD]\r\nPAC=FacturaLOPlus\r\nVersionXML=CFDV4.0\r\nCancelaCFD=" + v[0] +
                                  "\r\nNotasCredito=" + v[1] + "\r\nFoliosSAT=" + v[2] + "\r\nFoliosPAC=" +
                                  v[3] + "\r\nReintentos=5\r\nAlertaTimbres=20\r\nCBB=Si\r\n");
    // Whatever the file holds, reading turns cancellation and credit notes on and both folio
    // schemes off.
    OpcionesCFD o = leerOpcionesCFD(tmp.path());
    EXPECT_TRUE(o.cancelaCfd && o.notasCredito);
    EXPECT_FALSE(o.foliosSat || o.foliosPac);
    EXPECT_EQ(o.reintentos, 5);
    EXPECT_EQ(o.alertaTimbres, 20);
    EXPECT_TRUE(o.cbb);
    // Setting foliosPac shows that saving forces it off again. Saving also writes Tipo=CFD and
    // keeps PAC, CBB and Reintentos.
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
  // With no SAT.VQ the fallbacks are 15 retries, PDF on and CBB off.
  const OpcionesCFD o = leerOpcionesCFD(vacio.path());
  EXPECT_TRUE(o.crearXml && o.test && o.reintentar && o.organizaCfd && o.cancelaCfd && o.notasCredito);
  EXPECT_FALSE(o.cbb || o.foliosSat || o.foliosPac);
  EXPECT_TRUE(o.pdf);
  EXPECT_EQ(o.reintentos, 15);
}

// The PDF the mail promises is made unless the provider page turned it off.
TEST(PacConfig, ThePdfIsOnUnlessTurnedOff) {
  struct Caso {
    const char* valor;  // [CFD] PDF; nullptr: missing
    bool pdf;
  };
  // A missing or empty value, "Si" and "SI" keep the PDF on. "No" and " no " turn it off, so the
  // value is compared trimmed and without regard to case.
  for (const Caso& c : {Caso{nullptr, true}, Caso{"", true}, Caso{"Si", true}, Caso{"SI", true},
                        Caso{"No", false}, Caso{" no ", false}}) {
    SCOPED_TRACE(c.valor ? c.valor : "(missing)");
    TempDir tmp;
    writeFile(tmp / "SAT.VQ", std::string("[CFD]\r\nPAC=FacturaLOPlus\r\n") +
                                  (c.valor ? "PDF=" + std::string(c.valor) + "\r\n" : std::string()));
    EXPECT_EQ(leerOpcionesCFD(tmp.path()).pdf, c.pdf);
    // `generarPdf` reads CFD_PDF from the settings store rather than the file. The store is reset
    // each round so an earlier value cannot leak, and once more after the loop.
    foundation::resetAppData();
    if (c.valor) foundation::ZSETAPPDATA("CFD_PDF", std::string(c.valor));
    EXPECT_EQ(generarPdf(), c.pdf);
  }
  foundation::resetAppData();
}

TEST(PacConfig, TheBalanceIsAskedOnlyWhenKnownAndAlertsAtTheThreshold) {
  struct Formato {
    long long n;
    const char* texto;
  };
  // Thousands are grouped with commas: 7654321 becomes "7,654,321".
  for (const Formato& f : {Formato{0, "0"}, Formato{999, "999"}, Formato{1000, "1,000"},
                           Formato{7654321, "7,654,321"}, Formato{123456789012, "123,456,789,012"}})
    EXPECT_EQ(formatoSaldo(f.n), f.texto);

  // The balance text is trimmed before it is read. A connector error, text that is not a number, a
  // negative count or no connector at all gives no balance, never 0.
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
  // An alert appears when the balance is at or below the threshold. A threshold of 0 never alerts,
  // even at a balance of 0. A missing threshold behaves as 10 (10 alerts and 11 does not), and "x"
  // alerts at 3.
  const Alerta alertas[] = {{"0", 0, false},  {"0", 5, false},   {nullptr, 10, true}, {nullptr, 11, false},
                            {"25", 25, true}, {"25", 26, false}, {"x", 3, true},      {"25.0", 25, true}};
  for (const Alerta& a : alertas) {
    SCOPED_TRACE(std::string(a.umbral ? a.umbral : "(missing)") + " " + std::to_string(a.saldo));
    foundation::resetAppData();
    if (a.umbral) foundation::ZSETAPPDATA("CFD_AlertaTimbres", std::string(a.umbral));
    // The "25.0" case replaces the text with the Decimal 25, and it must behave like "25".
    if (a.umbral && std::string(a.umbral) == "25.0")  // as the settings store loads it: a number
      foundation::ZSETAPPDATA("CFD_AlertaTimbres", core::Decimal(25));
    const auto texto = ZTIMBREVALIDA(a.saldo);
    EXPECT_EQ(texto.has_value(), a.alerta);
    if (texto) {
      EXPECT_EQ(*texto, "Disponibles: " + formatoSaldo(a.saldo));
    }
  }

  // After a stamping: nothing while control is off; a failed query shows no alert.
  foundation::resetAppData();
  // While control is off, or active for another provider, nothing is reported after stamping. Only
  // kFacturaLOPlus turns it on.
  ZFX_DEACTIVATED();
  EXPECT_FALSE(ZFX_REMAINING(saldo("3"), true).saldo);
  ZFX_ACTIVATED("Otro");
  EXPECT_FALSE(ZFX_ACTIVE());
  ZFX_ACTIVATED(kFacturaLOPlus);
  ASSERT_TRUE(ZFX_ACTIVE());
  const Remanente bajo = ZFX_REMAINING(saldo("3"), true);
  EXPECT_EQ(bajo.saldo, 3);
  EXPECT_EQ(bajo.alerta, "Disponibles: 3");
  // When the second argument is false there is no alert, even at a balance of 3 under the default
  // threshold.
  EXPECT_FALSE(ZFX_REMAINING(saldo("3"), false).alerta);
  const Remanente fallido = ZFX_REMAINING(saldo("", -1), true);
  EXPECT_FALSE(fallido.saldo);
  EXPECT_FALSE(fallido.alerta);
  // Control is switched off again so the setting does not reach other tests.
  ZFX_DEACTIVATED();
}

}  // namespace
}  // namespace noravik::cfdi_services
