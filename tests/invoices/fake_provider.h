#pragma once

// The fake provider (tests/fakes/pac_server.py) for the invoice tests: the SAT's test CSD in a SAT
// folder, the provider's settings (endpoint, trusted CA, protected API key) and a life-cycle context
// over them whose stop boxes are recorded. The test certificate was valid in June 2021: the clock
// stands there.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../fakes/pac_fake_server.h"
#include "../fakes/sat_status_fake_server.h"
#include "../fakes/test_tls.h"
#include "cfdi_services/cadena_original.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_source_fixture.h"
#include "foundation/settings/appdata.h"
#include "invoices/invoice_cancel.h"
#include "platform/core/date.h"
#include "platform/crypto/secret_store.h"
#include "test_support.h"

namespace noravik::invoices::testing {

class FakeProvider {
 protected:
  // Starts the provider and points the settings of the company folder and `ctx` at it.
  void startProvider(const std::filesystem::path& company) {
    namespace fs = std::filesystem;
    using noravik::testing::sharedDir;
    foundation::ZSETAPPDATA("DIR_XSLT", (sharedDir() / "sat").string() + "/");
    certs = std::make_unique<noravik::testing::TlsCertificates>();
    cadenas = std::make_unique<cfdi_services::CadenaOriginal>(sharedDir() / "sat");
    fs::create_directories(sat);
    for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key"})
      fs::copy_file(sharedDir() / "sat" / "csd" / f, sat / f);
    pac = std::make_unique<noravik::testing::PacFakeServer>(log, certs->server.string(),
                                                            certs->serverKey.string());
    cfdi_services::testing::setCfdiFolders(company);
    foundation::ZSETAPPDATA("CFD_PAC", cfdi_services::kFacturaLOPlus);
    foundation::ZSETAPPDATA("FacturaLOPlus_ArchivoCA", certs->ca.string());
    foundation::ZSETAPPDATA("FacturaLOPlus_ApiKey",
                            secrets->protect("clave-api-9f3k", "FacturaLOPlus/ApiKey"));
    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint(""));

    ctx.config.satDir = sat;
    ctx.config.cadenas = cadenas.get();
    ctx.config.versionXml = "CFDV4.0";
    ctx.config.pac = cfdi_services::kFacturaLOPlus;
    ctx.certificado = "eku9003173c9_csd.cer";
    ctx.llave = "eku9003173c9_csd.key";
    ctx.clave = [] { return crypto::Secret("12345678a"); };
    ctx.conector = [this](const cfdi_services::DatosPAC& d) {
      return cfdi_services::crearConector(d, secrets);
    };
    ctx.dialogos.alto = [this](const std::string& text, const std::string& title) {
      messages.push_back(title + ": " + text);
    };
  }

  // The test CSD as the company's settings name it (the provider's cancellation reads it there).
  void certificateInSettings() {
    cfdi_services::CertificadoSettings cs;
    cs.certificado = "eku9003173c9_csd.cer";
    cs.llave = "eku9003173c9_csd.key";
    cs.clave = crypto::Secret("12345678a");
    cfdi_services::grabarCertificadoSettings(sat, cs, *secrets);
    foundation::ZSETAPPDATA("DIR_SAT", sat.string() + "/");
  }
  // A one-step cancellation's services on `day` for a user holding `right` only, asking the fake SAT
  // status service `satServer`: the boxes answer yes and record what they say, and the SAT cancel
  // dialog gives the motive "02".
  documents::CancelServices providerCancelServices(std::shared_ptr<data::TDataSource> source,
                                                   noravik::testing::SatStatusFakeServer& satServer,
                                                   int right, const core::Date& day) {
    ctx.dialogos.pregunta = [](const std::string&, const std::string&) { return true; };
    ctx.dialogos.informa = [this](const std::string& text, const std::string&) { messages.push_back(text); };
    ctx.dialogos.opciones = [this](const std::vector<std::string>&, const std::string& text,
                                   const std::string&, int) {
      messages.push_back(text);
      return 3;
    };
    documents::CancelServices s;
    s.source = std::move(source);
    s.user.nombre = "CAJERO";
    s.user.derecho = [right](int r) { return r == right; };
    s.workingDate = day;
    s.cfdi = &ctx;
    s.sat = [&satServer] {
      cfdi_services::DatosPAC datos;
      datos.id = cfdi_services::kSATWS;
      datos.url = satServer.url("http", "/ConsultaCFDIService.svc");
      return std::make_unique<cfdi_services::WS_SAT>(datos);
    };
    s.solicitud = [](cfdi_services::CfdiSource&, const std::string&) {
      return std::optional<cfdi_services::PeticionCancelacion>({"02", ""});
    };
    return s;
  }
  // The requests the provider got, in their order.
  std::vector<std::filesystem::path> providerRequests() const {
    std::vector<std::filesystem::path> out;
    for (int n = 1; std::filesystem::exists(pac->request(n)); ++n) out.push_back(pac->request(n));
    return out;
  }
  // The issuer of the test CSD, working on a day its certificate was valid.
  static void useTestIssuer() {
    foundation::ZSETAPPDATA("dFechadeTrabajo", core::Value(core::Date(2021, 6, 5)));
    foundation::ZSETAPPDATA("EMPRESA_Nombre", "ESCUELA KEMPER URGATE");
    foundation::ZSETAPPDATA("EMPRESA_RFC", "EKU9003173C9");
    foundation::ZSETAPPDATA("EMPRESA_RegimenFiscal", "601 General de Ley Personas Morales");
    foundation::ZSETAPPDATA("EMPRESA_CodigoPostal", "42501");
  }

  noravik::testing::TempDir tmp;
  std::filesystem::path sat = tmp / "SAT", log = tmp / "pac";
  std::shared_ptr<crypto::SecretStore> secrets =
      std::make_shared<crypto::SecretStore>(tmp / "instalacion.key");
  std::unique_ptr<noravik::testing::TlsCertificates> certs;
  std::unique_ptr<cfdi_services::CadenaOriginal> cadenas;
  std::unique_ptr<noravik::testing::PacFakeServer> pac;
  cfdi_services::ContextoCfdi ctx;
  std::vector<std::string> messages;  // the stop boxes ("title: text") and what the test adds
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};
};

}  // namespace noravik::invoices::testing
