/*
 * Fills a print form's records (oDocumento, oXML, oEmisor, oCliente, oAlmacen and line rows) for
 * CFDI vouchers, either from a database row read through RowReader or from the stamped XML file.
 * LEEDATOSXML reads the file, computes the stamp's cadena original through a stylesheet, then
 * hands off to LEEDATOSXML32 or LEEDATOSXML33 by the voucher's version; both go through
 * readVoucher and DATOSNODOTIMBREFISCAL. Catalog descriptions come from the caller's CatalogLookup
 * or, in lookupOr, from satCatalogLookup. A failed lookup is logged and leaves the description
 * empty. The other functions read cancellation acknowledgements, the INE complement, stamp
 * summaries and settings kept in appdata.
 */
#include "printing/cfdi/datos_cfdi.h"

#include <fstream>
#include <functional>
#include <sstream>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/cadena_original.h"
#include "cfdi_xml/legacy.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/decimal.h"
#include "platform/xslt/xml_document.h"
#include "printing/cfdi/cfdi_qr.h"
#include "printing/cfdi/xml_fields.h"

namespace noravik::printing {
namespace {

using core::Value;
using namespace xml_fields;

// Empty or whitespace-only input gives an empty string.
std::string trimmed(std::string s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Nil gives an empty string; values that are not text are trimmed in their display form.
std::string text(const Value& v) {
  if (v.isNil()) return {};
  return trimmed(v.isText() ? v.asText() : v.toDisplay());
}

// An empty key never reaches a catalog. Exceptions from either lookup are logged and turned into
// an empty description, so a missing catalog does not stop the form.
std::string lookupOr(const CatalogLookup& lookup, const std::string& catalog, const std::string& key) {
  if (key.empty()) return {};
  try {
    return lookup ? lookup(catalog, key) : satCatalogLookup()(catalog, key);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Catálogo ") + catalog + ": " + e.what());
    return {};
  }
}
std::string keyWith(const CatalogLookup& lookup, const std::string& catalog, const std::string& key,
                    const char* separator = "-") {
  if (key.empty()) return {};
  const std::string d = lookupOr(lookup, catalog, key);
  // Example: key "K" with description "D" and separator " - " gives "K - D"; with no description
  // the bare key is returned.
  return d.empty() ? key : key + separator + d;
}

// The CFDI key of a row field stored as "G03: Gastos en general" or "G03".
std::string keyOf(const Value& v) {
  std::string t = text(v);
  const size_t colon = t.find(':');
  // Example: "G03: Gastos en general" gives "G03", and ": x" gives an empty key.
  return colon == std::string::npos ? t : trimmed(t.substr(0, colon));
}

xml::Element stampOf(const xml::Document& doc) {
  return firstElement(doc.root(), cfdi_ns::kTfd, "TimbreFiscalDigital");
}

xml::Element voucherOf(const xml::Document& doc) {
  xml::Element root = doc.root();
  // The voucher may be the root itself; otherwise it is the first Comprobante found from the root.
  return isElement(root, kAnyCfdi, "Comprobante") ? root : firstElement(root, kAnyCfdi, "Comprobante");
}

// The members of `fields` from `e`'s attributes as a voucher of its version names them: 3.2 from a
// small letter ("serie"), 3.3 and 4.0 from a capital ("Serie").
void putNamed(core::Object& o, const xml::Element& e, bool v32,
              std::initializer_list<xml_fields::Field> fields) {
  for (const xml_fields::Field& f : fields) {
    std::string name(f.name);
    // Only the first character is lowered, so "SubTotal" becomes "subTotal".
    if (v32) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    putAll(o, e, {{f.member, name, f.as}});
  }
}

// The document's series, folio, totals and date.
void voucherFigures(core::Object& d, const xml::Element& c, bool v32) {
  putNamed(d, c, v32,
           {{"cSerie", "Serie"},
            {"cFolio", "Folio"},
            {"nSubtotal", "SubTotal", As::Number},
            {"nTotal", "Total", As::Number},
            {"dFecha", "Fecha"}});
}

// The issuer's or the receiver's RFC and name.
void partyOf(core::Object& o, const xml::Element& e, bool v32) {
  putNamed(o, e, v32, {{"cRFC", "Rfc"}, {"cNombre", "Nombre"}});
}

}  // namespace

// Returns an empty string when there is no TimbreFiscalDigital, its version has no stylesheet, or
// the copy fails to parse again. Errors thrown by the transform reach the caller.
std::string stampCadenaOriginal(const xml::Element& root, cfdi_services::CadenaOriginal& cadenas) {
  xml::Element tfd = firstElement(root, cfdi_ns::kTfd, "TimbreFiscalDigital");
  if (!tfd) return {};
  // The lowercase attribute is read first; without it, the capitalized one, or an empty string.
  const std::string version = tfd.attribute("version").value_or(tfd.attributeOr("Version"));
  const std::string sheet = cfdi_services::CadenaOriginal::stylesheetForStampVersion(version);
  if (sheet.empty()) return {};
  // The stamp is copied into its own document so the stylesheet transforms it alone, with it as
  // the root.
  xml::Document alone = xml::Document::copyOf(tfd);
  const char* xsi = "http://www.w3.org/2001/XMLSchema-instance";
  // An xsi declaration is added unless one is already in scope on the copy, so an xsi-prefixed
  // attribute keeps its prefix bound when the text is parsed again below.
  if (!alone.root().hasNamespaceInScope(xsi)) alone.root().declareNamespace("xsi", xsi);
  xslt::ParseError error;
  // Serializing and parsing again applies XmlDocument::parse's rules: a DOCTYPE or a missing root
  // gives an empty result.
  auto parsed = xslt::XmlDocument::parse(alone.toString(), error);
  if (!parsed) return {};
  // The lock from stylesheetLock is held for the whole transform, so transforms under it run one
  // at a time.
  std::lock_guard guard(stylesheetLock());
  return cadenas.transform(sheet, *parsed);
}

CfdPrintSettings cfdPrintSettings() {
  CfdPrintSettings s;
  s.versionXml = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV2");
  // Only the exact text "Si" turns electronic invoicing on.
  s.facturaElectronica = foundation::appdataGet<std::string>("CFD_FacturaElectronica", "") == "Si";
  s.regimenFiscal = foundation::appdataGet<std::string>("EMPRESA_RegimenFiscal", "");
  s.companyRfc = foundation::appdataGet<std::string>("EMPRESA_RFC", "");
  return s;
}

// Only these four settings count as CFDI; anything else, including the default "CFDV2", takes the
// paths for older vouchers.
bool isCfdiVersionSetting(const std::string& v) {
  return v == "CFDV4.0" || v == "CFDV3.3" || v == "CFDV3" || v == "CFDV3.2";
}

std::string countryName(const std::string& key, const CatalogLookup& lookup) {
  // With no lookup, an empty key, a failed lookup or an empty name, the key is returned as given.
  if (key.empty() || !lookup) return key;
  std::string name;
  try {
    name = lookup("catPais", key);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("catPais: ") + e.what());
  }
  return name.empty() ? key : name;
}

void companyIssuer(core::Object& o, const CatalogLookup& lookup) {
  const auto s = [](const char* name) { return foundation::appdataGet<std::string>(name, ""); };
  o.set("cNombre", s("EMPRESA_Nombre"));
  o.set("cRFC", s("EMPRESA_RFC"));
  o.set("cRegimenFiscal", s("EMPRESA_RegimenFiscal"));
  const std::string calle = s("EMPRESA_Direccion"), exterior = s("EMPRESA_NumExterior"),
                    interior = s("EMPRESA_NumInterior"), colonia = s("EMPRESA_Colonia"),
                    ciudad = s("EMPRESA_Ciudad"), cp = s("EMPRESA_CodigoPostal");
  // The state and the country by name; by their keys when only those are kept.
  const std::string estado = s("EMPRESA_Estado").empty() ? s("EMPRESA_ID_Estado") : s("EMPRESA_Estado");
  const std::string pais =
      countryName(s("EMPRESA_Pais").empty() ? s("EMPRESA_ID_Pais") : s("EMPRESA_Pais"), lookup);
  o.set("cCalle", calle);
  o.set("cNumExterior", exterior);
  o.set("cNumInterior", interior);
  o.set("cColonia", colonia);
  o.set("cLocalidad", s("EMPRESA_Localidad"));
  o.set("cCiudad", ciudad);
  o.set("cEstado", estado);
  o.set("cPais", pais);
  o.set("cCodPostal", cp);
  o.set("cTelefonos", s("EMPRESA_Telefonos"));
  o.set("ceCorreo", s("EMPRESA_eCorreo"));
  // Example: calle "Juárez", exterior "12", interior "B" gives "Juárez 12 Int. B"; with no calle
  // and no exterior the street is just "Int. B".
  std::string street = calle;
  if (!exterior.empty()) street += (street.empty() ? "" : " ") + exterior;
  if (!interior.empty()) street += (street.empty() ? "Int. " : " Int. ") + interior;
  std::string line;
  // Empty parts are skipped so no commas are doubled; the postal code gets its "C.P. " prefix only
  // when it is present.
  for (const std::string& part : {street, colonia, ciudad, estado, cp.empty() ? cp : "C.P. " + cp, pais})
    if (!part.empty()) line += (line.empty() ? "" : ", ") + part;
  o.set("cDireccion", line);
  // When either is empty the two are joined with no separator, which leaves only the one that is
  // set.
  o.set("cCiudadEdo", ciudad.empty() || estado.empty() ? ciudad + estado : ciudad + ", " + estado);
}

// Fills oXML from a database row, choosing by CFDTIPO. "2" takes the stamped data and "1" takes
// only the issue date. With electronic invoicing on, "1" and "0" also take the approval year and
// number.
void DATOSCFDDBF(FormatoDoctos& form, const RowReader& row, const DocumentDateTime& when,
                 const CfdPrintSettings& settings, const CatalogLookup& lookup) {
  core::Object& doc = form.record("oDocumento");
  core::Object& x = form.record("oXML");
  const Value branch = row("SUCURSAL");
  // The branch flag is copied only when the row holds a logical value; any other type leaves
  // lSucursal unset.
  if (branch.isLogical()) doc.set("lSucursal", branch);
  const std::string type = text(row("CFDTIPO"));
  // The ISO date, "T" and the trimmed time, or empty when the date is empty.
  const std::string issued =
      when.date.isEmpty() ? std::string() : when.date.toIso() + "T" + trimmed(when.time);
  if (type == "2") {
    x.set("cFolioFiscal", text(row("FOLFISCAL")));
    x.set("cVersion", text(row("CFDVERSION")));
    if (isCfdiVersionSetting(settings.versionXml)) {
      const std::string use = keyOf(row("USOCFDI"));
      // Version 4.0 joins key and description with "-", the earlier versions with " - ".
      if (settings.versionXml == "CFDV4.0")
        x.set("cUsoCFDi", keyWith(lookup, "catUsoCFDi", use));
      else
        x.set("cUsoCFDi", keyWith(lookup, "catUsoCFDi", use, " - "));
      x.set("cFolioFiscalRelacionado", text(row("FOLFISREL")));
      x.set("cFolioFiscalTipoRelacion", keyWith(lookup, "catTipoRelacion", keyOf(row("FOLFISTREL")), " - "));
      // The related document under its relation, as the stamped file's reader gives them.
      if (const std::string related = text(row("FOLFISREL")); !related.empty()) {
        const std::string kind = keyWith(lookup, "catTipoRelacion", keyOf(row("FOLFISTREL")), "-");
        // Example: relation key "K" described "D" gives "K-D:\n" followed by the related UUID;
        // with no relation key, only the UUID.
        x.set("cRelacionados", (kind.empty() ? "" : kind + ":\n") + related);
      }
      x.set("cCondicionesdeVenta", text(row("CONDIPAGO")));
      x.set("cTipoComprobante", cfdi_xml::TIPOCOMPROBANTE33(text(row("COMPROBANT")), true));
    }
    const std::string pac = text(row("RFCPROVCER"));
    x.set("cRFCProvCertificado", pac);
    x.set("cNombreProvCertificado", lookupOr(lookup, "catPACs", pac));
    const Value stampDate = row("TIMBRAFECH");
    // The stamp's time is appended only when the row holds a non-empty date.
    if (stampDate.isDate() && !stampDate.asDate().isEmpty())
      x.set("cTimbradoFecha", stampDate.asDate().toIso() + "T" + text(row("TIMBRAHORA")));
    x.set("cEmisionFecha", issued);
  } else if (type == "1") {
    x.set("cEmisionFecha", issued);
  }
  if (settings.facturaElectronica && (type == "1" || type == "0")) {
    x.set("cAprobacionAnio", row("APROBANO"));
    x.set("cAprobacionNum", row("APROBANUM"));
  }
}

// Sets how the voucher is paid before DATOSCFDDBF runs. CFDI settings take METODOPAGO from the row
// with its description; older settings take the form of payment the window passes in.
void LEEDATOSXMLDBF(FormatoDoctos& form, const RowReader& row, const DocumentDateTime& when,
                    const std::string& windowPaymentForm, const CfdPrintSettings& settings,
                    const CatalogLookup& lookup) {
  core::Object& x = form.record("oXML");
  if (isCfdiVersionSetting(settings.versionXml)) {
    x.set("cMetododePago", keyWith(lookup, "catMetodoPago", keyOf(row("METODOPAGO")), " - "));
    x.set("cTipoComprobante", cfdi_xml::TIPOCOMPROBANTE33(text(row("COMPROBANT")), true));
  } else {
    x.set("cFormadePago", windowPaymentForm);
  }
  x.set("cEmisorRegimenFiscal", settings.regimenFiscal);
  DATOSCFDDBF(form, row, when, settings, lookup);
}

// Returns false only when the file is missing, is not a regular file or fails to parse. A non-CFDI
// setting, a missing voucher or an unknown version still return true, with oXML partly filled or
// not at all.
bool LEEDATOSXML(FormatoDoctos& form, const std::filesystem::path& file, const CfdPrintSettings& settings,
                 const CatalogLookup& lookup) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return false;
  std::optional<xml::Document> doc;
  try {
    doc = xml::Document::parseFile(file);
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("LEEDATOSXML: " + e.description());
    return false;
  }
  if (!isCfdiVersionSetting(settings.versionXml)) return true;
  try {
    // Both oXML fields get the same text. A failure here is logged and the reading goes on.
    const std::string cadena = stampCadenaOriginal(doc->root(), settingsStylesheets());
    form.record("oXML").set("cCadenaOriginal", cadena);
    form.record("oXML").set("cCadenaTimbre", cadena);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("LEEDATOSXML: ") + e.what());
  }
  xml::Element voucher = voucherOf(*doc);
  if (!voucher) return true;
  const std::string version = voucher.attribute("version").value_or(voucher.attributeOr("Version"));
  // A lowercase "serie" attribute sends the voucher down the 3.2 path even when its version is not
  // "3.2".
  if (!voucher.attributeOr("serie").empty() || version == "3.2") {
    LEEDATOSXML32(form, *doc, lookup);
  } else if (version == "3.3" || version == "4.0") {
    form.record("oXML").set("cVersion", version);
    form.record("oXML").set("cTComprobante", voucher.attributeOr("TipoDeComprobante"));
    LEEDATOSXML33(form, *doc, lookup);
    // Carta Porte is read only for 3.3 and 4.0 vouchers, and only when the setting asks for it.
    if (settings.cartaPorte) XMLREPCOMPLEMENTOCARTAPORTE(form, *doc);
  }
  return true;
}

bool LEEDATOSXML(FormatoDoctos& form, cfdi_services::CfdiSource& document, const CfdPrintSettings& settings,
                 const CatalogLookup& lookup) {
  const cfdi_services::ArchivoCfdi file = cfdi_services::CFDXMLTIMBRADO(document);
  // Returns false when no stamped file is found for the document, without reading anything.
  return file.found && LEEDATOSXML(form, file.path, settings, lookup);
}

namespace {

// Runs `read` over the voucher of `doc` with the form's document and XML records, after the
// voucher's figures; a voucher that cannot be read is logged under `what` and leaves the form so.
void readVoucher(FormatoDoctos& form, const xml::Document& doc, bool v32, const char* what,
                 const std::function<void(const xml::Element&, core::Object&, core::Object&)>& read) {
  // An exception anywhere in read is logged and skips the rest; whatever was set before it stays
  // on the form.
  try {
    xml::Element c = voucherOf(doc);
    if (!c) return;
    core::Object& d = form.record("oDocumento");
    core::Object& x = form.record("oXML");
    voucherFigures(d, c, v32);
    read(c, d, x);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string(what) + ": " + e.what());
  }
}

}  // namespace

void LEEDATOSXML33(FormatoDoctos& form, const xml::Document& doc, const CatalogLookup& lookup) {
  readVoucher(
      form, doc, false, "LEEDATOSXML33", [&](const xml::Element& c, core::Object& d, core::Object& x) {
        // The voucher's own transferred IVA at 16 %; other rates leave the document's figures.
        for (const xml::Element& t :
             childElements(childElement(childElement(c, kAnyCfdi, "Impuestos"), kAnyCfdi, "Traslados"),
                           kAnyCfdi, "Traslado")) {
          // Only Impuesto "002" with TasaOCuota written exactly "0.160000" counts. Each match
          // overwrites nIVA, so the last one wins.
          if (attr(t, "Impuesto") != "002" || attr(t, "TasaOCuota") != "0.160000") continue;
          d.set("nTasaIVA", number("0.16"));
          d.set("nPorcientoIVA", number("16"));
          putNumber(d, "nIVA", t, "Importe");
        }
        const std::string type = attr(c, "TipoDeComprobante");
        put(x, "cVersion", c, "Version");
        x.set("cTipoComprobante", cfdi_xml::TIPOCOMPROBANTE33(type, true));
        put(x, "cEmisionFecha", c, "Fecha");
        x.set("cTComprobante", keyWith(lookup, "catTipoComprobante", type));
        // Written as "key description" with a space. A missing attribute leaves the member unset;
        // a key with no description leaves a trailing space.
        if (auto f = c.attribute("FormaPago"))
          x.set("cFormadePago", *f + " " + lookupOr(lookup, "catFormaPago", *f));
        if (auto m = c.attribute("MetodoPago"))
          x.set("cMetododePago", *m + " " + lookupOr(lookup, "catMetodoPago", *m));
        putAll(x, c,
               {{"cLugardeExpedicion", "LugarExpedicion"},
                {"cCuentadePago", "CuentaPago"},
                {"cSelloDigital", "Sello"},
                {"cNoCertificado", "NoCertificado"}});
        // The stamp's fields are read before the parties and the QR text.
        DATOSNODOTIMBREFISCAL(form, doc, lookup);
        xml::Element e = childElement(c, kAnyCfdi, "Emisor");
        xml::Element r = childElement(c, kAnyCfdi, "Receptor");
        partyOf(form.record("oEmisor"), e, false);
        partyOf(form.record("oCliente"), r, false);
        xml::Element tfd = stampOf(doc);
        // The QR text takes the UUID from the stamp, the Rfc of Emisor and Receptor, the voucher's
        // Total and its Sello.
        x.set("cCBBInfo", cfdiQrText(attr(tfd, "UUID"), attr(e, "Rfc"), attr(r, "Rfc"), attr(c, "Total"),
                                     attr(c, "Sello")));
      });
}

// A null element leaves o untouched. "calle" fills both cDireccion and cCalle.
void DATOSNODOXML(core::Object& o, const xml::Element& a) {
  if (!a) return;
  putAll(o, a,
         {{"cColonia", "colonia"},
          {"cDireccion", "calle"},
          {"cCodPostal", "codigoPostal"},
          {"cCalle", "calle"},
          {"cLocalidad", "localidad"},
          {"cCiudad", "ciudad"},
          {"cEstado", "estado"},
          {"cPais", "pais"},
          {"cReferencia", "Referencia"},
          {"cNumExterior", "noExterior"},
          {"cNumInterior", "noInterior"}});
}

void LEEDATOSXML32(FormatoDoctos& form, const xml::Document& doc, const CatalogLookup& lookup) {
  readVoucher(form, doc, true, "LEEDATOSXML32", [&](const xml::Element& c, core::Object& d, core::Object& x) {
    for (const xml::Element& t : allElements(c, kAnyCfdi, "Traslado")) {
      // Every IVA Traslado anywhere below the voucher sets the rate, the percentage and the
      // amount; the last one found wins.
      if (attr(t, "impuesto") != "IVA") continue;
      const core::Decimal rate = number(attr(t, "tasa")).asNumber();
      // The 3.2 tasa is a percentage: "16.00" gives nPorcientoIVA 16.00 and nTasaIVA 0.16, at six
      // decimals.
      d.set("nTasaIVA", Value(core::Decimal::divide(rate, core::Decimal(100), 6)));
      d.set("nPorcientoIVA", Value(rate));
      putNumber(d, "nIVA", t, "importe");
    }
    putAll(x, c,
           {{"cTipoComprobante", "TipoDeComprobante"},
            {"cFormadePago", "formaDePago"},
            {"cMetododePago", "metodoPago"},
            {"cLugardeExpedicion", "LugarExpedicion"},
            {"cVersion", "version"},
            {"cSelloDigital", "sello"},
            {"cNoCertificado", "noCertificado"}});
    DATOSNODOTIMBREFISCAL(form, doc, lookup);
    xml::Element e = childElement(c, kAnyCfdi, "Emisor");
    core::Object& emisor = form.record("oEmisor");
    partyOf(emisor, e, true);
    DATOSNODOXML(emisor, childElement(e, kAnyCfdi, "DomicilioFiscal"));
    DATOSNODOXML(form.record("oAlmacen"), childElement(e, kAnyCfdi, "ExpedidoEn"));
    xml::Element r = childElement(c, kAnyCfdi, "Receptor");
    core::Object& cliente = form.record("oCliente");
    partyOf(cliente, r, true);
    DATOSNODOXML(cliente, childElement(r, kAnyCfdi, "Domicilio"));
    // Each Concepto adds one detail row through AddData(1), numbered from 1 in document order.
    int n = 0;
    for (const xml::Element& k :
         childElements(childElement(c, kAnyCfdi, "Conceptos"), kAnyCfdi, "Concepto")) {
      Value row = form.AddData(1);
      core::Object& line = row.asObject();
      line.set("nPartida", ++n);
      putAll(line, k,
             {{"nCantidad", "cantidad"},
              {"cUniMedida", "unidad"},
              {"cCodigo", "noIdentificacion"},
              {"cDescrip", "descripcion"},
              {"nPrecio", "valorUnitario", As::Number},
              {"nImporte", "importe", As::Number}});
    }
    xml::Element tfd = stampOf(doc);
    x.set("cCBBInfo", cfdiQrText32(attr(tfd, "UUID"), attr(e, "rfc"), attr(r, "rfc"), attr(c, "total")));
  });
}

// Stamps with a lowercase "version" attribute are read by lowercase names and give no provider
// RFC. Other stamps use capitalized names and also give the provider RFC and its catalog name.
// FechaTimbrado and UUID are read the same way in both cases.
void DATOSNODOTIMBREFISCAL(FormatoDoctos& form, const xml::Document& doc, const CatalogLookup& lookup) {
  xml::Element t = stampOf(doc);
  if (!t) return;
  core::Object& x = form.record("oXML");
  if (t.attribute("version")) {
    put(x, "cCertificadoSAT", t, "noCertificadoSAT");
    put(x, "cSellodigitalSAT", t, "selloSAT");
  } else {
    put(x, "cCertificadoSAT", t, "NoCertificadoSAT");
    put(x, "cRFCProvCertificado", t, "RfcProvCertif");
    x.set("cNombreProvCertificado", lookupOr(lookup, "catPACs", attr(t, "RfcProvCertif")));
    put(x, "cSellodigitalSAT", t, "SelloSAT");
  }
  put(x, "cTimbradoFecha", t, "FechaTimbrado");
  put(x, "cFolioFiscal", t, "UUID");
}

// Reads a cancellation acknowledgement of either shape into a; a parse failure is logged and
// leaves a unchanged. Later reads override earlier ones, so the second shape's estatus, date and
// cancelacion text replace the first shape's values.
void LEEACUSE(core::Object& a, const std::filesystem::path& file, const std::string& companyRfc,
              const std::string& rowFolioFiscal) {
  std::optional<xml::Document> doc;
  try {
    doc = xml::Document::parseFile(file);
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("LEEACUSE: " + e.description());
    return;
  }
  xml::Element root = doc->root();
  // The root counts as a match first, then the first element findFirst returns under it.
  auto first = [&](std::string_view local) -> xml::Element {
    if (root.localName() == local) return root;
    return root.findFirst(local);
  };
  // The provider's answer: CancelaCFDResult, UUID, SignatureValue, EstatusUUID.
  if (xml::Element r = first("CancelaCFDResult")) {
    put(a, "cFechaCancelacion", r, "Fecha");
    put(a, "cRFCEmisor", r, "RfcEmisor");
  }
  if (xml::Element u = first("UUID")) a.set("cFolioFiscal", trimmed(u.text()));
  if (xml::Element s = first("SignatureValue")) a.set("cSelloSAT", trimmed(s.text()));
  if (xml::Element s = first("EstatusUUID")) a.set("cStatusCFDI", trimmed(s.text()));
  // The other shape: acuse (fecha_cancelacion_sat, estatus) and cancelacion's text.
  if (xml::Element r = first("acuse")) {
    put(a, "cFechaCancelacion", r, "fecha_cancelacion_sat");
    put(a, "cStatusCFDI", r, "estatus");
  }
  if (xml::Element c = first("cancelacion")) a.set("cSelloSAT", trimmed(c.text()));

  std::string status = text(a.get("cStatusCFDI", Value()));
  for (char& ch : status) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // A status of "Cancelado" in any letter case becomes "201"; other statuses are kept as written.
  if (status == "cancelado") a.set("cStatusCFDI", "201");
  // The company RFC and the row's folio fill in only what the file left empty.
  if (text(a.get("cRFCEmisor", Value())).empty()) a.set("cRFCEmisor", companyRfc);
  if (text(a.get("cFolioFiscal", Value())).empty()) a.set("cFolioFiscal", trimmed(rowFolioFiscal));
}

// Returns the first PAC file whose name contains "_Acuse", in the order ARCHIVOS_PAC lists them.
std::optional<std::filesystem::path> acuseFileOf(cfdi_services::CfdiSource& document) {
  for (const auto& f : cfdi_services::ARCHIVOS_PAC(document, false, true, false)) {
    const std::string name = f.filename().string();
    if (name.find("_Acuse") != std::string::npos) return f;
  }
  return std::nullopt;
}

// Every row overwrites the same members, so the last row wins. The entity fields are set only by
// rows that have a CVENTIDAD. With no rows, lComplemento is never set.
core::Object& REPCOMPLEMENTOINE(const std::vector<RowReader>& rows, core::Object& ine) {
  for (const RowReader& row : rows) {
    ine.set("lComplemento", true);
    ine.set("cTipoProceso", text(row("TIPPROCESO")));
    ine.set("cTipoComite", text(row("TIPCOMITE")));
    ine.set("cIdContabNal", text(row("IDCONTNAL")));
    if (!text(row("CVENTIDAD")).empty()) {
      ine.set("cAmbito", text(row("TIPAMBITO")));
      ine.set("cClaveEntidad", text(row("CVENTIDAD")));
      ine.set("cIdContabilidad", text(row("IDCONTENT")));
    }
  }
  return ine;
}

// Returns nothing when the file fails to parse or has no stamp. The member names follow the
// stamp's own casing, chosen by whether it has a lowercase "version".
std::optional<Value> TIMBREFISCALHASH(const std::filesystem::path& file, const CatalogLookup& lookup) {
  std::optional<xml::Document> doc;
  try {
    doc = xml::Document::parseFile(file);
  } catch (const core::Error&) {
    return std::nullopt;
  }
  xml::Element t = stampOf(*doc);
  if (!t) return std::nullopt;
  Value out = Value::object();
  core::Object& o = out.asObject();
  if (t.attribute("version")) {
    o.set("version", attr(t, "version"));
    o.set("noCertificadoSAT", attr(t, "noCertificadoSAT"));
  } else {
    o.set("Version", attr(t, "Version"));
    o.set("NoCertificadoSAT", attr(t, "NoCertificadoSAT"));
    o.set("RfcProvCertif", attr(t, "RfcProvCertif"));
    const std::string name = lookupOr(lookup, "catPACs", attr(t, "RfcProvCertif"));
    if (!name.empty()) o.set("NombreProvCertif", name);
  }
  o.set("FechaTimbrado", attr(t, "FechaTimbrado"));
  o.set("UUID", attr(t, "UUID"));
  // The image name is the UUID followed by ".jpg".
  o.set("CBBTimbrado", attr(t, "UUID") + ".jpg");
  return out;
}

// Returns the file's text as the parser writes it back, or nothing when the parse fails.
std::optional<std::string> XMLIDENT(const std::filesystem::path& file) {
  try {
    return xml::Document::parseFile(file).toString(true);
  } catch (const core::Error&) {
    return std::nullopt;
  }
}

// Returns false for a missing or non-regular file. Otherwise the reader's New, LeeCFD and End run
// in that order, and true is returned whatever they find.
bool LEEDATOSXMLPAGOS20(FormatoDoctos& form, const std::filesystem::path& file, const CatalogLookup& lookup) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return false;
  XMLReport reader;
  reader.lookup = lookup;
  reader.New(file.string(), form);
  reader.LeeCFD(form);
  reader.End();
  return true;
}

}  // namespace noravik::printing
