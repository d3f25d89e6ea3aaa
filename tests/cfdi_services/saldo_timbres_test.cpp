// The stamp balance asked of tests/fakes/pac_server.py through the provider's real connector.
#include <gtest/gtest.h>

#include "../fakes/pac_fake_server.h"
#include "../fakes/test_tls.h"
#include "cfdi_services/pac_config.h"

namespace noravik::cfdi_services {
namespace {

TEST(SaldoTimbres, TheProvidersBalanceOrUnknownWhenTheCallFails) {
  if (!noravik::testing::pacToolsPresent()) GTEST_SKIP() << "openssl or python3-cryptography not found";
  noravik::testing::TempDir tmp;
  noravik::testing::TlsCertificates certs;
  noravik::testing::PacFakeServer server(tmp / "pac", certs.server.string(), certs.serverKey.string());
  auto secrets = std::make_shared<crypto::SecretStore>(tmp / "instalacion.key");
  auto conector = [&](const std::string& script) -> FabricaConector {
    return [&, script] {
      DatosPAC d;
      d.id = kFacturaLOPlus;
      d.url = server.endpoint(script);
      d.archivoCA = certs.ca.string();
      d.apiKey = secrets->protect("clave-api-9f3k", "FacturaLOPlus/ApiKey");
      return crearConector(d, secrets);
    };
  };
  EXPECT_EQ(SALDOTIMBRES(conector("")), 1000);
  EXPECT_EQ(SALDOTIMBRES(conector("falla")), std::nullopt);
  EXPECT_EQ(SALDOTIMBRES(conector("500")), std::nullopt);
  // A query broken off (the program closing) ends at once, even against a provider that stalls.
  std::atomic<bool> cancelar{true};
  EXPECT_EQ(SALDOTIMBRES(conector("pausa"), &cancelar), std::nullopt);
  server.release();
}

}  // namespace
}  // namespace noravik::cfdi_services
