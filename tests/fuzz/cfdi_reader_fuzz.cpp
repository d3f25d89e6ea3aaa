// CFDI documents come from builders, files and providers: any text must give a document object with
// an error number and text, never a crash or a hang. Covers the safe parse, the attribute reads, the
// seal check (Base64, certificate, signature), the cadena with a small stylesheet, and filling the
// seal attributes into the root element's start tag.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cfdi_services/factura_electronica.h"
#include "foundation/logs/debug.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;

struct World {
  fs::path dir;
  std::unique_ptr<cfdi_services::CadenaOriginal> cadenas;
  cfdi_services::ConfiguracionCFD config;
  World() {
    char pattern[] = "/tmp/noravik-fuzz-cfdi-XXXXXX";
    dir = mkdtemp(pattern);
    fs::create_directories(dir / "XSLT");
    std::ofstream(dir / "XSLT/cadenaoriginal_4_0.xslt")
        << R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:cfdi="http://www.sat.gob.mx/cfd/4">
<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="/">||<xsl:for-each select="cfdi:Comprobante/@*"><xsl:value-of select="."/>|</xsl:for-each>|</xsl:template>
</xsl:stylesheet>)X";
    foundation::ZFILELOGDEBUG(dir / "bitacora.txt");
    cadenas = std::make_unique<cfdi_services::CadenaOriginal>(dir / "XSLT");
    config.satDir = dir;
    config.cadenas = cadenas.get();
    config.versionXml = "CFDV4.0";
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text.front() != '<') text.insert(0, "<");  // never read as a file name
  cfdi_services::TFacturaElectronica doc;
  doc.New(world.config, text);
  doc.BuildPipePAC(text);
  doc.cSello = "QUJD";
  doc.cNoCertificado = "30001000000400002434";
  doc.cCertificado = "QUJD";
  doc.SellaXML();
  return 0;
}
