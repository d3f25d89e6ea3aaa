/*
 * Test fixtures that present a stored invoice of a test company folder as a CfdiSource, plus
 * helpers for the stamped folders and vouchers. FacturaSource moves its dataset to a record, finds
 * the matching CFDI row by SERIE+FOLIO, and from those rows fills the name tokens and the dated
 * folder that ArchivosPAC searches. setCfdiFolders writes the folder settings, voucherXml builds a
 * voucher's XML, and archivaTimbrado files that XML where the stamped folder keeps it.
 */
#include "cfdi_source_fixture.h"

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_dbf.h"
#include "foundation/files/helpers.h"
#include "foundation/settings/appdata.h"

namespace noravik::cfdi_services::testing {

namespace fs = std::filesystem;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;

FacturaSource::FacturaSource(cfdi_xml::testing::CfdiFolder& folder, const cfdi_xml::testing::Documento& doc)
    : folder_(folder), src_(folder.source(doc)) {}

// Returns false when the record number lands past the end. Otherwise the answer is whether the
// CFDI documents table has a row keyed by the raw, untrimmed SERIE followed by FOLIO.
bool FacturaSource::irADocumento(uint32_t recno) {
  src_.oDataSet->Goto(recno);
  if (src_.oDataSet->Eof()) return false;
  return src_.oDBFCFDDocumentos->Seek(
      core::Value(fieldRaw(src_.oDataSet.get(), "SERIE") + fieldRaw(src_.oDataSet.get(), "FOLIO")));
}

std::string FacturaSource::nombreArchivo(std::string_view pattern) {
  std::string name(pattern);
  const auto replace = [&](const std::string& token, const std::string& value) {
    // Replaces every occurrence of the token, not just the first.
    for (size_t at; (at = name.find(token)) != std::string::npos;) name.replace(at, token.size(), value);
  };
  // For example, "[Serie]_[Folio]" with SERIE "A" and FOLIO "000101" gives "A_000101". Tokens not
  // listed here stay as written.
  replace("[RFC]", foundation::appdataGet<std::string>("EMPRESA_RFC", ""));
  replace("[Serie]", fieldTrim(src_.oDataSet.get(), "SERIE"));
  replace("[Folio]", fieldTrim(src_.oDataSet.get(), "FOLIO"));
  replace("[FolioFiscal]", fieldTrim(src_.oDBFCFDDocumentos.get(), "FOLFISCAL"));
  return name;
}

fs::path FacturaSource::carpetaPorFecha(const fs::path& root, const core::Date& date) {
  char part[16];
  // Builds "yyyy/mm/dd" (10 characters plus the terminator, within 16). For example, 2021-06-05
  // gives "2021/06/05".
  std::snprintf(part, sizeof part, "%04d/%02d/%02d", date.year(), date.month(), date.day());
  const fs::path folder = root / part;
  // The folder is created so callers can list or write into it right away.
  fs::create_directories(folder);
  return folder;
}

std::vector<fs::path> FacturaSource::ArchivosPAC(bool, bool, bool) {
  // Lists the files in the folder of the invoice's FECHA whose names start with
  // "<RFC>_<Serie>_<Folio>_". The three flags are not used.
  std::vector<fs::path> out = foundation::ZDIRFILES(
      carpetaPorFecha(folder_.dir.path() / "XML", cfdi_xml::fieldDate(src_.oDataSet.get(), "FECHA")),
      nombreArchivo("[RFC]_[Serie]_[Folio]") + "_*");
  // Extra files are keyed by the trimmed FOLIO.
  const auto more = extra.find(fieldTrim(src_.oDataSet.get(), "FOLIO"));
  if (more != extra.end()) out.insert(out.end(), more->second.begin(), more->second.end());
  return out;
}

void setCfdiFolders(const fs::path& company) {
  fs::create_directories(company / "XML");
  fs::create_directories(company / "Temp");
  // Folder settings are stored with a trailing slash.
  foundation::ZSETAPPDATA("DIR_XML", (company / "XML").string() + "/");
  foundation::ZSETAPPDATA("DIR_TEMP", (company / "Temp").string() + "/");
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
}

std::string voucherXml(const Voucher& v) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
      "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"4.0\" Serie=\"" +
      v.serie + "\" Folio=\"" + v.folio + "\" Fecha=\"" + v.fecha + "\" SubTotal=\"100.00\" Total=\"" +
      v.total + "\" TipoDeComprobante=\"" + v.tipo + "\">\n";
  xml += " <cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\"/>\n";
  xml += " <cfdi:Receptor Rfc=\"" + v.rfc + "\" Nombre=\"" + v.nombre + "\"/>\n";
  // The stamp complement is added only for a stamped voucher, so an unstamped one carries no UUID.
  if (v.timbrado)
    xml += " <cfdi:Complemento><tfd:TimbreFiscalDigital Version=\"1.1\" UUID=\"" + v.uuid +
           "\" FechaTimbrado=\"" + v.fechaTimbrado + "\"/></cfdi:Complemento>\n";
  return xml + "</cfdi:Comprobante>\n";
}

fs::path archivaTimbrado(CfdiSource& doc, const Voucher& v, const core::Date& fecha) {
  // The folder comes from the stamped-folder root and the date, and is created before the file is
  // written into it. The file name follows the company's CFDI name pattern plus ".xml".
  const fs::path dir = ZDIRORGANIZA(carpetaTimbrados(), fecha);
  fs::create_directories(dir);
  const fs::path file = dir / (ARCHIVOCFD(doc, patronNombreCfd()) + ".xml");
  noravik::testing::writeFile(file, voucherXml(v));
  return file;
}

}  // namespace noravik::cfdi_services::testing
