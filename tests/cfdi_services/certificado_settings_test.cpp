#include "cfdi_services/certificado_settings.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace noravik::cfdi {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

TEST(CertificadoSettings, PlainPasswordIsAcceptedAndProtectedAtTheNextSave) {
  TempDir tmp;
  fs::path sat = tmp / "sat";
  fs::create_directories(sat);
  crypto::SecretStore secrets(tmp / "config/installation.key");
  writeFile(sat / "SAT.VQ",
            "[CFD]\r\nVersionXML=CFDV4.0\r\nPAC=DEMO\r\n\r\n[SAT]\r\nCertificado=csd.cer\r\nLlave=csd.key\r\n"
            "Clave=12345678a\r\nDias=15\r\n\r\n[DEMO]\r\nURL33=https://example.invalid/\r\n");
  CertificadoSettings s = leerCertificadoSettings(sat, secrets);
  EXPECT_EQ(s.certificado, "csd.cer");
  EXPECT_EQ(s.llave, "csd.key");
  EXPECT_EQ(s.clave.reveal(), "12345678a");
  EXPECT_EQ(s.dias, 15);
  EXPECT_TRUE(s.claveEnClaro);
  EXPECT_FALSE(s.claveIlegible);

  s.dias = 30;
  grabarCertificadoSettings(sat, s, secrets);
  std::string file = readFile(sat / "SAT.VQ");
  EXPECT_EQ(file.find("12345678a"), std::string::npos) << file;
  EXPECT_NE(file.find("Clave=nvk1:"), std::string::npos);
  EXPECT_NE(file.find("Llave=csd.key"), std::string::npos);  // an existing key keeps its spelling
  EXPECT_NE(file.find("Dias=30"), std::string::npos);
  EXPECT_NE(file.find("VersionXML=CFDV4.0"), std::string::npos);  // the other sections stay
  EXPECT_NE(file.find("URL33=https://example.invalid/"), std::string::npos);

  std::string stored = file.substr(file.find("Clave=") + 6);
  stored = stored.substr(0, stored.find("\r\n"));
  EXPECT_EQ(abrirClaveSAT(stored, secrets).reveal(), "12345678a");  // as the settings store holds it
  CertificadoSettings again = leerCertificadoSettings(sat, secrets);
  EXPECT_EQ(again.clave.reveal(), "12345678a");
  EXPECT_FALSE(again.claveEnClaro);
  EXPECT_EQ(again.dias, 30);

  // Another installation (another key file) cannot read it: the password has to be typed again.
  CertificadoSettings elsewhere = leerCertificadoSettings(sat, crypto::SecretStore(tmp / "other.key"));
  EXPECT_TRUE(elsewhere.claveIlegible);
  EXPECT_TRUE(elsewhere.clave.empty());
  EXPECT_EQ(elsewhere.certificado, "csd.cer");
}

TEST(CertificadoSettings, MissingFileAndUnwritableKeyLeaveNothingHalfDone) {
  TempDir tmp;
  crypto::SecretStore secrets(tmp / "installation.key");
  CertificadoSettings empty = leerCertificadoSettings(tmp.path(), secrets);
  EXPECT_EQ(empty.certificado, "");
  EXPECT_TRUE(empty.clave.empty());
  EXPECT_EQ(empty.dias, 0);
  EXPECT_FALSE(empty.claveEnClaro);

  // A key file others can read is refused, and the settings file is not touched.
  writeFile(tmp / "SAT.VQ", "[SAT]\r\nCertificado=viejo.cer\r\n");
  secrets.protect("x");
  fs::permissions(secrets.keyFile(), fs::perms::others_read, fs::perm_options::add);
  CertificadoSettings s;
  s.certificado = "nuevo.cer";
  s.clave = crypto::Secret("12345678a");
  EXPECT_THROW(grabarCertificadoSettings(tmp.path(), s, secrets), core::Error);
  EXPECT_EQ(readFile(tmp / "SAT.VQ"), "[SAT]\r\nCertificado=viejo.cer\r\n");
}

}  // namespace
}  // namespace noravik::cfdi
