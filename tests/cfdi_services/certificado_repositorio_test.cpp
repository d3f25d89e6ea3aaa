// A certificate fetched from a local repository served over TLS as the SAT's: only the certificate of
// the number asked for is saved, and only over a verified connection.
#include "cfdi_services/certificado_repositorio.h"

#include <gtest/gtest.h>

#include "../fakes/sat_status_fake_server.h"
#include "../fakes/test_tls.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::writeFile;

const char* const kSerie = "30001000000400002434";  // eku9003173c9_csd.cer
const char* const kOtra = "30001000000400002451";   // cacx7605101p8_csd.cer

TEST(CertificadoRepositorio, ThePathSplitsTheNumber) {
  // Worked from this case: the 20 digits split into 300010, 000004, 00, 00 and 24, each followed
  // by a slash, with the last two digits left out of the path. The bad numbers (19 or 21
  // characters, a slash with dots, or a letter) each give an empty path.
  EXPECT_EQ(ZCERTPATHSAT(kSerie), "300010/000004/00/00/24/");
  for (const char* malo :
       {"", "3000100000040000243", "300010000004000024345", "30001000000400002/..", "3000100000040000243a"})
    EXPECT_EQ(ZCERTPATHSAT(malo), "") << malo;
}

TEST(CertificadoRepositorio, FetchesTheCertificateOfTheNumberOverVerifiedHttps) {
  // The certificates are copied from the shared test data read through sharedDir below.
  NORAVIK_REQUIRE_SHARED();
  noravik::testing::TempDir tmp;
  noravik::testing::TlsCertificates certs;
  const fs::path csd = noravik::testing::sharedDir() / "sat" / "csd";
  const fs::path repo = tmp / "repo";
  fs::create_directories(repo / ZCERTPATHSAT(kSerie));
  fs::copy_file(csd / "eku9003173c9_csd.cer", repo / ZCERTPATHSAT(kSerie) / (std::string(kSerie) + ".cer"));
  // Under the other number's path the repository serves the wrong certificate.
  fs::create_directories(repo / ZCERTPATHSAT(kOtra));
  fs::copy_file(csd / "eku9003173c9_csd.cer", repo / ZCERTPATHSAT(kOtra) / (std::string(kOtra) + ".cer"));
  writeFile(tmp / "escenarios.json", "{}");
  // The fake server serves the repository directory over TLS with the test server certificate and
  // key. Its scenario file is an empty JSON object.
  noravik::testing::SatStatusFakeServer server(tmp / "log", tmp / "escenarios.json", certs.server.string(),
                                               certs.serverKey.string(), repo);
  const fs::path sat = tmp / "SAT";
  fs::create_directories(sat);
  net::HttpsEndpoint e;
  e.url = server.url("https", "/");
  // Only the test CA is given, so the server's certificate verifies against it.
  e.caFile = certs.ca.string();

  const ResultadoCertificadoSAT ok = GETCERTISAT(kSerie, sat, e);
  ASSERT_EQ(ok.nError, 0) << ok.cError;
  EXPECT_EQ(ok.archivo, sat / (std::string(kSerie) + ".cer"));
  EXPECT_EQ(readFile(ok.archivo), readFile(csd / "eku9003173c9_csd.cer"));

  // A file already saved under the other number, so the final check can show that a failed fetch
  // leaves it unchanged.
  writeFile(sat / (std::string(kOtra) + ".cer"), "anterior");
  struct Caso {
    const char* nombre;
    const char* serie;
    bool confiable;
    int nError;
  };
  // Error 2 when the served certificate is not the one for the number asked, -1 when the file is
  // absent or the server cannot be verified, and 1 when the text is not a certificate number.
  const Caso casos[] = {
      {"another certificate served", kOtra, true, 2},
      {"not in the repository", "30001000000400009999", true, -1},
      {"untrusted server", kSerie, false, -1},
      {"no number", "../../etc/passwd", true, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    net::HttpsEndpoint x = e;
    // Clearing the CA file drops trust in the test CA, so the connection is not verified.
    if (!c.confiable) x.caFile.clear();
    const ResultadoCertificadoSAT r = GETCERTISAT(c.serie, sat, x);
    EXPECT_EQ(r.nError, c.nError) << r.cError;
    EXPECT_FALSE(r.cError.empty());
    EXPECT_TRUE(r.archivo.empty());
  }
  EXPECT_EQ(readFile(sat / (std::string(kOtra) + ".cer")), "anterior");
  EXPECT_FALSE(fs::exists(sat / "30001000000400009999.cer"));
  // An endpoint with no URL gives error 1, the same code as a malformed number.
  EXPECT_EQ(GETCERTISAT(kSerie, sat, net::HttpsEndpoint{}).nError, 1);  // no address configured
}

}  // namespace
}  // namespace noravik::cfdi_services
