// A new company seals with the stylesheets the program carries, installed where the seal reads them.
#include <gtest/gtest.h>

#include "cfdi_services/factura_electronica.h"
#include "data/catsat_shipped.h"
#include "foundation/logs/debug.h"
#include "test_certificates.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using core::FixedClock;
using core::ScopedClock;
using core::Timestamp;
using noravik::testing::makeTestCertificate;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeTestCertificate;

// Directory of the fixture invoices, set by the build.
const fs::path kData = NORAVIK_CFDI_TEST_DATA;

// Replaces the 19 characters after the first Fecha=" with the given date, the length of a
// YYYY-MM-DDTHH:MM:SS value.
std::string withDate(std::string xml, const std::string& date) {
  const size_t at = xml.find("Fecha=\"") + 7;
  return xml.replace(at, 19, date);
}

TEST(ShippedStylesheets, AFirstVoucherAndItsStampAreSealedWithNothingFromOutside) {
  TempDir tmp;
  const fs::path sat = tmp / "SAT", xslt = sat / "XSLT";
  // Installs the carried stylesheets and catalogs under SAT/XSLT and SAT/Catalogos; no errors may
  // be reported.
  ASSERT_TRUE(data::installShippedSatFiles(sat / "Catalogos", xslt).errors.empty());
  // A certificate generated with default options is written as csd.cer and csd.key, the names
  // passed to New below.
  writeTestCertificate(makeTestCertificate({}), sat, "csd");
  FixedClock clock{Timestamp(2025, 6, 1, 12, 0, 0)};
  ScopedClock scoped{clock};
  const fs::path previousLog = foundation::ZFILELOGDEBUG(tmp / "bitacora.txt");
  // The cadenas are read only from the installed directory, never from the shared site copy.
  CadenaOriginal cadenas(xslt);
  ConfiguracionCFD config;
  config.satDir = sat;
  config.cadenas = &cadenas;
  config.versionXml = "CFDV4.0";
  config.pac = "DEMO";

  // The cadenas the SAT's own stylesheets give, computed once with xsltproc over the SAT's site.
  const struct {
    const char* file;
    const char* cadena;
  } cases[] = {
      {"factura.xml",
       "||4.0|A|1024|2024-03-01T10:15:00|01|30001000000500003416|200.00|MXN|232.00|I|01|PUE|45079|"
       "EKU9003173C9|ESCUELA KEMPER URGATE|601|URE180429TM6|UNIVERSIDAD ROBOTICA ESPAÑOLA|86991|601|G01|"
       "50211503|C-001|1|H87|Pieza|Cuaderno profesional 100 hojas|200.00|200.00|02|200.00|002|Tasa|"
       "0.160000|32.00|200.00|002|Tasa|0.160000|32.00|32.00||"},
      {"pago.xml",
       "||4.0|P|77|2024-03-01T10:15:00|30001000000500003416|0|XXX|0|P|01|45079|EKU9003173C9|"
       "ESCUELA KEMPER URGATE|601|URE180429TM6|UNIVERSIDAD ROBOTICA ESPAÑOLA|86991|601|CP01|84111506|1|"
       "ACT|Pago|0|0|01|2.0|200.00|32.00|232.00|2021-06-02T08:30:00|03|MXN|1|232.00|SPEI 0042|"
       "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C|A|1024|MXN|1|1|232.00|232.00|0.00|02|200.00|002|Tasa|"
       "0.160000|32.00|200.00|002|Tasa|0.160000|32.00||"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TFacturaElectronica doc;
    // The date is fixed to 2024-03-01T10:15:00 so the sealed cadena can equal the strings computed
    // beforehand.
    doc.New(config, withDate(readFile(kData / c.file), "2024-03-01T10:15:00"), "csd.cer", "csd.key",
            crypto::Secret("12345678a"));
    ASSERT_EQ(doc.nError, 0) << doc.cError;
    // The expected cadena holds the generated certificate's number, 30001000000500003416, as its
    // sixth field.
    EXPECT_EQ(doc.cCadenaOriginalParaMd5, c.cadena);
    TFacturaElectronica checked;
    // Checking the sealed XML again shows the seal verifies with the same installed stylesheets.
    checked.New(config, doc.cXmlConFirma);
    EXPECT_EQ(checked.nError, 0) << checked.cError;
  }

  // The stamp's cadena, through the name the seal asks for in lower case.
  xslt::ParseError error;
  const auto stamp = xslt::XmlDocument::parse(
      R"(<tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" )"
      R"(UUID="8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C" FechaTimbrado="2024-03-01T10:16:00" )"
      R"(RfcProvCertif="SPR190613I52" SelloCFD="abc" NoCertificadoSAT="30001000000500003456" SelloSAT="def"/>)",
      error);
  ASSERT_TRUE(stamp);
  // The expected cadena holds Version, UUID, FechaTimbrado, RfcProvCertif, SelloCFD "abc" and
  // NoCertificadoSAT, but not SelloSAT "def".
  EXPECT_EQ(cadenas.transform(CadenaOriginal::stylesheetForStampVersion("1.1"), *stamp),
            "||1.1|8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C|2024-03-01T10:16:00|SPR190613I52|abc|"
            "30001000000500003456||");
  // Restores the log path saved when the test began.
  foundation::ZFILELOGDEBUG(previousLog);
}

}  // namespace
}  // namespace noravik::cfdi_services
