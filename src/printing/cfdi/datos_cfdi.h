#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/date.h"
#include "platform/core/value.h"
#include "platform/xml/document.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/print_forms.h"

namespace noravik::cfdi_services {
class CfdiSource;
class CadenaOriginal;
}  // namespace noravik::cfdi_services

// The fillers of a stamped document's CFDI print data: from its CFD bookkeeping row and from its
// stamped file, its stamp, its cancellation acknowledgement and its INE rows.
namespace noravik::printing {

// A row of a table read by field name (NIL for a field the row lacks).
using RowReader = std::function<core::Value(std::string_view field)>;

// The CFD settings the fillers follow: [CFD] VersionXML (default "CFDV2") and FacturaElectronica.
struct CfdPrintSettings {
  std::string versionXml = "CFDV2";
  bool facturaElectronica = false;
  std::string regimenFiscal;  // EMPRESA_RegimenFiscal
  std::string companyRfc;     // EMPRESA_RFC
  bool cartaPorte = false;    // the Carta Porte module is active
};
CfdPrintSettings cfdPrintSettings();
// Whether the version setting names a CFDI 3.x or 4.0 scheme ("CFDV4.0", "CFDV3.3", "CFDV3", "CFDV3.2").
bool isCfdiVersionSetting(const std::string& versionXml);

// The document the row belongs to: its date and time (FECHA, HORA).
struct DocumentDateTime {
  core::Date date;
  std::string time;
};

// The issuer as the company page keeps it: name, RFC, regime, address, phones and mail. cDireccion is
// the whole address on one line (street and numbers, neighbourhood, city, state, postal code, country
// by its name in the SAT catalog).
void companyIssuer(core::Object& oEmisor, const CatalogLookup& lookup);
// A country of the SAT catalog by its name ("USA" prints as "Estados Unidos (los)"); the key itself
// when the catalog lacks it.
std::string countryName(const std::string& key, const CatalogLookup& lookup);

// From the CFD row: branch flag, UUID, version, use, related UUID, conditions, type, provider, dates.
void DATOSCFDDBF(FormatoDoctos& form, const RowReader& cfdRow, const DocumentDateTime& when,
                 const CfdPrintSettings& settings, const CatalogLookup& lookup);
// The credit-note and transfer wrapper: payment method and type (or the window's payment form), the
// issuer's regime, then DATOSCFDDBF.
void LEEDATOSXMLDBF(FormatoDoctos& form, const RowReader& cfdRow, const DocumentDateTime& when,
                    const std::string& windowPaymentForm, const CfdPrintSettings& settings,
                    const CatalogLookup& lookup);

// From the stamped file: the stamp's cadena, then the voucher as 4.0/3.3 or 3.2. False when the file
// is missing or does not parse (nothing read).
bool LEEDATOSXML(FormatoDoctos& form, const std::filesystem::path& stampedFile,
                 const CfdPrintSettings& settings, const CatalogLookup& lookup);
bool LEEDATOSXML(FormatoDoctos& form, cfdi_services::CfdiSource& document, const CfdPrintSettings& settings,
                 const CatalogLookup& lookup);
void LEEDATOSXML33(FormatoDoctos& form, const xml::Document& doc, const CatalogLookup& lookup);
void LEEDATOSXML32(FormatoDoctos& form, const xml::Document& doc, const CatalogLookup& lookup);
// The stamp (tfd:TimbreFiscalDigital 1.0 or 1.1) into oXML; nothing when the document has none.
void DATOSNODOTIMBREFISCAL(FormatoDoctos& form, const xml::Document& doc, const CatalogLookup& lookup);
// The stamp's cadena original (tfd:TimbreFiscalDigital by the SAT's stylesheet of its version); empty
// when the document has no stamp. Throws when the stylesheet is missing.
std::string stampCadenaOriginal(const xml::Element& root, cfdi_services::CadenaOriginal& cadenas);
// A 3.2 address element into a record (nothing when the element is missing).
void DATOSNODOXML(core::Object& record, const xml::Element& address);

// The cancellation acknowledgement (either answer shape) into oAcuse; a file that does not parse
// leaves it as it was. "cancelado" prints as "201"; a missing RFC is the company's, a missing UUID
// the row's.
void LEEACUSE(core::Object& oAcuse, const std::filesystem::path& acuseFile, const std::string& companyRfc,
              const std::string& rowFolioFiscal);
// The document's acknowledgement among its stored files.
std::optional<std::filesystem::path> acuseFileOf(cfdi_services::CfdiSource& document);

// The INE rows of a document into oINE (the last row wins).
core::Object& REPCOMPLEMENTOINE(const std::vector<RowReader>& rows, core::Object& oINE);

// The stamp summary of a stamped file: Version, NoCertificadoSAT, RfcProvCertif, NombreProvCertif (when
// the provider is in the catalog), FechaTimbrado, UUID, CBBTimbrado; 1.0 stamps version and
// noCertificadoSAT. Nothing when the file does not parse or has no stamp.
std::optional<core::Value> TIMBREFISCALHASH(const std::filesystem::path& stampedFile,
                                            const CatalogLookup& lookup);

// The document's text laid out one element a line, or nothing when it does not parse.
std::optional<std::string> XMLIDENT(const std::filesystem::path& file);

// A Pagos 2.0 receipt: the full reading of the stamped file; false without a file.
bool LEEDATOSXMLPAGOS20(FormatoDoctos& form, const std::filesystem::path& stampedFile,
                        const CatalogLookup& lookup = {});

}  // namespace noravik::printing
