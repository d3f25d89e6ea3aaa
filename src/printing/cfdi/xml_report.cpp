/*
 * Reads a stamped CFDI voucher (4.0, 3.3 or 3.2) into the records and grids of a print form, and
 * provides the namespace-aware element searches and SAT catalog lookups that the reading uses.
 * XMLReport33 holds the parsed document, its text, its version and its type, and turns catalog
 * keys into "key-description" text through a lookup it makes on first use. XMLReport40::LeeCFD
 * runs the reading steps in a fixed order; each step fills its records (oDocumento, oXML, oEmisor,
 * oCliente and grids) from one part of the voucher and collects the verification expression's five
 * parts as it goes. The cadenas original come from a stylesheet set kept per XSLT folder, are
 * transformed under one process-wide lock and are remembered for the last eight documents. SetXML
 * (directly or through New) must come before LeeCFD, which does nothing without a parsed document,
 * and XMLReport::LeeCFD wraps the reading in an optional wait message.
 */
#include "printing/cfdi/xml_report.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "cfdi_services/cadena_original.h"
#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "foundation/logs/debug.h"
#include "foundation/text/picture.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/xslt/xml_document.h"
#include "printing/cfdi/cfdi_qr.h"
#include "printing/cfdi/datos_cfdi.h"
#include "printing/cfdi/joined_parts.h"
#include "printing/cfdi/xml_fields.h"

namespace noravik::printing {
namespace {

using core::Value;
using namespace xml_fields;

// The namespaces that kAnyCfdi accepts: CFDI 4.0 and CFDI 3.3.
bool cfdiUri(std::string_view uri) {
  return uri == cfdi_ns::kCfdi40 || uri == cfdi_ns::kCfdi33;
}

bool nsMatches(const xml::Element& e, std::string_view ns) {
  const std::string uri = e.namespaceUri();
  return ns == kAnyCfdi ? cfdiUri(uri) : uri == ns;
}

// One stylesheet set per XSLT folder, made on first use and held in the map for the life of the
// process, so the reference that settingsStylesheets hands out stays valid. One mutex guards both
// the map and the creation.
std::shared_ptr<cfdi_services::CadenaOriginal> settingsCadenas() {
  static std::mutex lock;
  static std::map<std::filesystem::path, std::shared_ptr<cfdi_services::CadenaOriginal>> byFolder;
  const std::filesystem::path folder = data::xsltFolder();
  std::lock_guard guard(lock);
  auto& c = byFolder[folder];
  if (!c) c = std::make_shared<cfdi_services::CadenaOriginal>(folder);
  return c;
}

}  // namespace

// A single process-wide lock that LeeCFD holds while it transforms a voucher with a stylesheet
// set.
std::mutex& stylesheetLock() {
  static std::mutex lock;
  return lock;
}

// The shared stylesheet set of the folder the settings name at the moment of the call; a different
// folder gets a set of its own.
cfdi_services::CadenaOriginal& settingsStylesheets() {
  return *settingsCadenas();
}

namespace {

// The process-wide hook that setWaitHook stores: given a title and a text, it shows a wait message
// and returns the call that closes it. It is empty until set.
std::function<std::function<void()>(const std::string&, const std::string&)>& waitHook() {
  static std::function<std::function<void()>(const std::string&, const std::string&)> hook;
  return hook;
}

// Depth-first, in document order: a child is tested before its own descendants, and a match's
// descendants are still searched. With firstOnly the search stops at the first match, so the
// output holds at most one element.
void walk(const xml::Element& under, std::string_view ns, std::string_view local,
          std::vector<xml::Element>& out, bool firstOnly) {
  for (xml::Element c = under.firstChild(); c; c = c.nextSibling()) {
    if (c.localName() == local && nsMatches(c, ns)) {
      out.push_back(c);
      if (firstOnly) return;
    }
    walk(c, ns, local, out, firstOnly);
    // A match found inside a child's subtree also ends the loop over the remaining siblings.
    if (firstOnly && !out.empty()) return;
  }
}

}  // namespace

// False for a null element, so callers may pass the result of a search that found nothing.
bool isElement(const xml::Element& e, std::string_view ns, std::string_view local) {
  return e && e.localName() == local && nsMatches(e, ns);
}

// Searches only the descendants of `under`, never `under` itself; a null element or no match gives
// a null element.
xml::Element firstElement(const xml::Element& under, std::string_view ns, std::string_view local) {
  if (!under) return {};
  std::vector<xml::Element> out;
  walk(under, ns, local, out, true);
  return out.empty() ? xml::Element() : out.front();
}

std::vector<xml::Element> allElements(const xml::Element& under, std::string_view ns,
                                      std::string_view local) {
  std::vector<xml::Element> out;
  if (under) walk(under, ns, local, out, false);
  return out;
}

// Looks at direct children only and returns the first that matches; deeper elements of the same
// name are not seen.
xml::Element childElement(const xml::Element& parent, std::string_view ns, std::string_view local) {
  if (!parent) return {};
  for (xml::Element c = parent.firstChild(); c; c = c.nextSibling())
    if (isElement(c, ns, local)) return c;
  return {};
}

std::vector<xml::Element> childElements(const xml::Element& parent, std::string_view ns,
                                        std::string_view local) {
  std::vector<xml::Element> out;
  if (!parent) return out;
  for (xml::Element c = parent.firstChild(); c; c = c.nextSibling())
    if (isElement(c, ns, local)) out.push_back(c);
  return out;
}

namespace {
// A catalog whose check throws counts as installed, so the search goes ahead. A missing catalog is
// logged once per folder and catalog, using a set of reported paths that is shared under its
// mutex.
bool catalogInstalled(const std::string& catalog) {
  static std::mutex guard;
  static std::set<std::string> missing;
  bool there = true;
  try {
    there = data::satCatalogInstalled(catalog);
  } catch (const std::exception&) {
  }
  if (there) return true;
  const std::filesystem::path folder = data::catalogFolder();
  std::lock_guard lock(guard);
  if (missing.insert((folder / catalog).string()).second)
    foundation::LOGDEBUG("No existe el catálogo " + catalog + " en " + folder.string() +
                         ": los documentos muestran la clave sin su descripción.");
  return false;
}
}  // namespace

// Each lookup made here has its own cache, keyed by catalog and key; separate lookups share only
// the log of missing catalogs.
CatalogLookup satCatalogLookup() {
  auto cache = std::make_shared<std::map<std::pair<std::string, std::string>, std::string>>();
  return [cache](const std::string& catalog, const std::string& key) {
    // The empty entry is made before the search. So a key the catalog lacks, a catalog that is not
    // installed, or a search that throws all answer empty from then on, without searching again.
    auto [it, added] = cache->try_emplace({catalog, key});
    if (!added) return it->second;
    // catPACs gives the provider's name from its "nombre" field and is keyed by RFC; the other
    // catalogs give "descripcion".
    const bool pacs = catalog == "catPACs";
    // A catalog that is not installed (the providers' names come with none) gives no name, and is
    // noted once, not at every document.
    if (!catalogInstalled(catalog)) return it->second;
    // Most catalogs keep their key in "clave"; these name it after what they list.
    static const std::map<std::string, std::string> keyFields = {
        {"catPais", "pais"}, {"catTipoComprobante", "tipo"}, {"catMeses", "mes"}, {"catPACs", "rfc"}};
    const auto keyField = keyFields.find(catalog);
    const Value found =
        data::SATSEEK(catalog, Value::array({Value(pacs ? "nombre" : "descripcion")}),
                      Value::array({Value(keyField == keyFields.end() ? "clave" : keyField->second)}),
                      Value::array({Value(key)}));
    // Only a result whose Found is a true logical counts; a description that is not text is kept
    // in its display form.
    if (found.isObject() && found.asObject().get("Found", Value(false)).isLogical() &&
        found.asObject().get("Found").asLogical()) {
      const Value d = found.asObject().get(pacs ? "nombre" : "descripcion", Value());
      it->second = d.isText() ? d.asText() : d.toDisplay();
    }
    return it->second;
  };
}

// ---------------------------------------------------------------------------------------------------
// XMLReport33

void XMLReport33::New(const std::string& xmlFileOrText, FormatoDoctos& printObject) {
  // The print object is kept by address, so it must outlive the report's reading.
  oDocFormat = &printObject;
  SetXML(xmlFileOrText);
}

// Reads a file or a text into oXMLDoc, then derives the version and type from it. A parse error is
// logged and leaves oXMLDoc empty, and the three derived fields then come out empty.
void XMLReport33::SetXML(const std::string& xmlFileOrText) {
  cXML = xmlFileOrText;
  cXmlText = xmlFileOrText;
  oXMLDoc.reset();
  std::string upperName = xmlFileOrText;
  for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::error_code ec;
  // The argument is taken as a file only when its upper-cased form holds ".XML", it has no '<',
  // and it names a regular file; any text with a tag is parsed as given. The error_code overload
  // keeps a bad path from throwing.
  if (upperName.find(".XML") != std::string::npos && xmlFileOrText.find('<') == std::string::npos &&
      std::filesystem::is_regular_file(xmlFileOrText, ec)) {
    try {
      std::ifstream in(xmlFileOrText, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      // cXmlText keeps the file's bytes, not its name: the cadenas are made from it, and the cache
      // of cadenas is keyed by it.
      cXmlText = std::move(bytes).str();
      oXMLDoc = xml::Document::parse(cXmlText, xmlFileOrText);
    } catch (const core::Error& e) {
      foundation::LOGDEBUG("XMLReport: " + e.description());
    }
  } else {
    try {
      oXMLDoc = xml::Document::parse(xmlFileOrText, "CFDI");
    } catch (const core::Error& e) {
      foundation::LOGDEBUG("XMLReport: " + e.description());
    }
  }
  // The order matters: GetTypeDoc reads the type again and looks up its description, both of which
  // need the parsed document.
  cVersionXML = GetVersion();
  cTipoComprobante = GetType();
  cTComprobante = GetTypeDoc();
}

xml::Element XMLReport33::complemento() const {
  return childElement(comprobante(), kAnyCfdi, "Complemento");
}

// Returns the root when it is the Comprobante, otherwise the first Comprobante below it in
// document order; null when there is no document.
xml::Element XMLReport33::comprobante() const {
  if (!oXMLDoc) return {};
  xml::Element root = oXMLDoc->root();
  if (isElement(root, kAnyCfdi, "Comprobante")) return root;
  return firstElement(root, kAnyCfdi, "Comprobante");
}

// Version 3.2 keeps its version in lower-case "version", while 3.3 and 4.0 use "Version"; the
// lower-case attribute wins when both exist.
std::string XMLReport33::GetVersion() const {
  xml::Element c = comprobante();
  if (!c) return {};
  if (auto v = c.attribute("version")) return *v;
  return c.attributeOr("Version");
}

std::string XMLReport33::GetType() const {
  return attr(comprobante(), "TipoDeComprobante");
}

// Gives the type as key-description, or the bare key when the catalog has no description for it.
std::string XMLReport33::GetTypeDoc() const {
  const std::string type = GetType();
  if (type.empty()) return {};
  // keyDescription may create the lookup on first use, hence the non-const call.
  auto* self = const_cast<XMLReport33*>(this);
  return self->keyDescription("catTipoComprobante", type);
}

void XMLReport33::End() {
  oXMLDoc.reset();
}

// An empty key never reaches the catalog. The lookup is made here when none was set, so the report
// keeps one cache for all its keys; a lookup that throws is logged and gives no description.
std::string XMLReport33::description(const std::string& catalog, const std::string& key) {
  if (key.empty()) return {};
  if (!lookup) lookup = satCatalogLookup();
  try {
    return lookup(catalog, key);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("XMLReport: ") + e.what());
    return {};
  }
}

// Gives "key-description", or the key alone when no description is found; an empty key stays
// empty.
std::string XMLReport33::keyDescription(const std::string& catalog, const std::string& key) {
  if (key.empty()) return {};
  const std::string d = description(catalog, key);
  return d.empty() ? key : key + "-" + d;
}

// ---------------------------------------------------------------------------------------------------
// XMLReport40

void XMLReport40::LeeCFD(FormatoDoctos& printObject) {
  // oDocFormat is set before the check, so even a report without a document points at this print
  // object.
  oDocFormat = &printObject;
  if (!oXMLDoc) return;
  // The cadenas, the voucher's and the stamp's, from the SAT's stylesheets.
  cfdi_services::CadenaOriginal* use = cadenas ? cadenas : &settingsStylesheets();
  // Parses the text again with the XSLT parser. The voucher's cadena is made only when the version
  // has a stylesheet; a failure is logged and keeps the voucher's cadena if it was already made.
  auto cadenasOf = [&]() {
    std::pair<std::optional<std::string>, std::optional<std::string>> out;
    try {
      xslt::ParseError error;
      auto parsed = xslt::XmlDocument::parse(cXmlText, error);
      if (!parsed) return out;
      const std::string sheet = cfdi_services::CadenaOriginal::stylesheetForVersion(cVersionXML);
      if (!sheet.empty()) {
        std::lock_guard guard(stylesheetLock());
        out.first = use->transform(sheet, *parsed);
      }
      out.second = stampCadenaOriginal(parsed->root(), *use);
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("XMLReport: cadena original: ") + e.what());
    }
    return out;
  };
  // A document printed again (its PDF, then its paper; a reprint) does not transform its voucher
  // again: the last documents' cadenas are kept, by their text and the stylesheets that made them.
  using Cadenas = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto rememberedCadenas = [&]() -> Cadenas {
    struct Kept {
      const cfdi_services::CadenaOriginal* sheets;
      std::string text;
      Cadenas cadenas;
    };
    static std::mutex lock;
    static std::deque<Kept> kept;
    {
      std::lock_guard guard(lock);
      for (const Kept& k : kept)
        if (k.sheets == use && k.text == cXmlText) return k.cadenas;
    }
    // The cadenas are made outside the lock, so a slow transform does not hold back other
    // documents. A result with neither cadena is not kept, so the next print tries again.
    Cadenas made = cadenasOf();
    if (!made.first && !made.second) return made;
    std::lock_guard guard(lock);
    kept.push_front({use, cXmlText, made});
    // Newest entries go first; past eight documents, the oldest is dropped.
    if (kept.size() > 8) kept.pop_back();
    return made;
  };
  // The voucher's cadena is set even when it is empty, but the stamp's only when it has text.
  auto takeCadenas = [&] {
    const auto [voucherCadena, stampCadena] = rememberedCadenas();
    if (voucherCadena) rec("oXML").set("cCadenaOriginal", *voucherCadena);
    if (stampCadena && !stampCadena->empty()) rec("oXML").set("cCadenaTimbre", *stampCadena);
  };
  // A 3.2 voucher runs only Comprobante and the 3.2 reader, and gets no verification expression.
  if (cVersionXML == "3.2") {
    // A 3.2 voucher has its own attribute names and addresses.
    Comprobante();
    LEEDATOSXML32(printObject, *oXMLDoc, lookup);
    takeCadenas();
    return;
  }
  // The QR parts are cleared first, so a report read again does not carry the previous document's
  // parts into this one's expression.
  qrUuid_.clear();
  qrIssuer_.clear();
  qrReceiver_.clear();
  qrTotal_.clear();
  qrSeal_.clear();
  // The order matters. Comprobante fills the total and seal, Emisor and Receptor the RFCs, and
  // Timbrado11 the UUID. Timbrado11 follows ComplementoCartaPorte because it appends the stamping
  // date to oCartaPorte's cQRInfo only when lComplemento is already set.
  const std::pair<const char*, void (XMLReport40::*)()> steps[] = {
      {"AddendasCheck", &XMLReport40::AddendasCheck},
      {"Comprobante", &XMLReport40::Comprobante},
      {"CFDiRelacionados", &XMLReport40::CFDiRelacionados},
      {"InformacionGlobal", &XMLReport40::InformacionGlobal},
      {"Emisor", &XMLReport40::Emisor},
      {"Receptor", &XMLReport40::Receptor},
      {"Conceptos", &XMLReport40::Conceptos},
      {"ComplementoCartaPorte", &XMLReport40::ComplementoCartaPorte},
      {"ComplementoPagos", &XMLReport40::ComplementoPagos},
      {"ComplementoINE11", &XMLReport40::ComplementoINE11},
      {"ComplementoImpuestosLocales", &XMLReport40::ComplementoImpuestosLocales},
      {"ComplementoLeyendas", &XMLReport40::ComplementoLeyendas},
      {"Timbrado11", &XMLReport40::Timbrado11},
      {"ComprobanteImpuestos", &XMLReport40::ComprobanteImpuestos},
  };
  // A step that throws is logged by name and the following steps still run, so one bad part still
  // leaves the others printed.
  for (const auto& [name, step] : steps) {
    try {
      (this->*step)();
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("XMLReport.") + name + ": " + e.what());
    }
  }
  takeCadenas();
  // The verification expression, once every part is known.
  const std::string qr = cfdiQrText(qrUuid_, qrIssuer_, qrReceiver_, qrTotal_, qrSeal_);
  rec("oXML").set("cCBBInfo", qr);
  rec("oDocumento").set("cQRFactura", qr);
}

void XMLReport40::AddendasCheck() {
  // Looks for an sw element anywhere under the Addenda, then for its numero; without either, the
  // addenda record is left untouched.
  xml::Element sw = firstElement(childElement(comprobante(), kAnyCfdi, "Addenda"), kAnyCfdi, "sw");
  if (!sw) return;
  xml::Element numero = firstElement(sw, kAnyCfdi, "numero");
  if (!numero) return;
  core::Object& a = rec("oAddendas");
  a.set("cTipo", "Willys");
  a.set("cOrdenCompra", Value(attr(numero, "orden_compra")));
}

// The currency goes as its raw key into oDocumento and as key-description into oXML.
void XMLReport40::Comprobante() {
  xml::Element c = comprobante();
  if (!c) return;
  core::Object& doc = rec("oDocumento");
  core::Object& x = rec("oXML");
  putAll(doc, c,
         {{"cSerie", "Serie"},
          {"cFolio", "Folio"},
          {"cFechaHora", "Fecha"},
          {"cMoneda", "Moneda"},
          {"nTipoCambio", "TipoCambio", As::Number}});
  if (auto m = c.attribute("Moneda")) rec("oXML").set("cMoneda", keyDescription("catMoneda", *m));
  putNumber(doc, "nSubtotal", c, "SubTotal");
  putNumber(doc, "nTotal", c, "Total");
  // The voucher's discount, zero when it has none: nothing from the stored rows shows instead.
  doc.set("nDescuentos", number(c.attributeOr("Descuento", "0")));
  // dFecha is set only when Fecha parses as an ISO date; otherwise only the text member cFechaHora
  // holds the date.
  if (auto f = c.attribute("Fecha"))
    if (auto d = core::Date::fromIso(*f)) doc.set("dFecha", Value(*d));
  if (cVersionXML == "4.0") {
    put(doc, "cExportacion", c, "Exportacion");
    if (auto e = c.attribute("Exportacion")) {
      // The SAT's key list of exports (c_Exportacion), short enough to keep here.
      static const std::map<std::string, std::string> exports = {
          {"01", "No aplica"},
          {"02", "Definitiva con clave A1"},
          {"03", "Temporal"},
          {"04", "Definitiva con clave distinta a A1 o cuando no existe enajenación en términos del CFF"}};
      const auto it = exports.find(*e);
      // Exportacion "02" prints as "02-Definitiva con clave A1"; a key outside the list prints
      // bare.
      rec("oXML").set("cExportacion", it == exports.end() ? *e : *e + "-" + it->second);
    }
  }

  // The total is kept as its text, not its number, for the verification expression.
  qrTotal_ = attr(c, "Total");
  x.set("cVersion", cVersionXML);
  putAll(x, c,
         {{"cNoCertificado", "NoCertificado"},
          {"cLugardeExpedicion", "LugarExpedicion"},
          {"cEmisionFecha", "Fecha"},
          {"cCondicionesdeVenta", "CondicionesDePago"}});
  // cTComprobante was derived when the XML was set.
  if (c.attribute("TipoDeComprobante")) x.set("cTipoComprobante", cTComprobante);
  const bool modern = cVersionXML == "4.0" || cVersionXML == "3.3";
  // In 3.3 and 4.0, payment receipts (P) and transfers (T) print no payment method or form; in 3.2
  // only P is skipped.
  if (modern && cTipoComprobante != "P" && cTipoComprobante != "T") {
    if (auto m = c.attribute("MetodoPago")) x.set("cMetododePago", keyDescription("catMetodoPago", *m));
    if (auto f = c.attribute("FormaPago")) x.set("cFormadePago", keyDescription("catFormaPago", *f));
  } else if (!modern && cTipoComprobante != "P") {
    if (auto m = c.attribute("metodoDePago")) x.set("cFormadePago", *m);
    if (auto f = c.attribute("formaDePago")) x.set("cMetododePago", *f);
  }
  put(x, "cSelloDigital", c, "Sello");
  qrSeal_ = attr(c, "Sello");
}

void XMLReport40::CFDiRelacionados() {
  xml::Element c = comprobante();
  std::string uuids, kinds, groups;
  // Example: two groups, "01-x" with UUIDs A and B and "04-y" with C, give the UUIDs "A, B, C",
  // the kinds "01-x, 04-y" and the groups "01-x:\nA   B\n04-y:\nC". A group with no UUID adds its
  // kind but no block.
  for (const xml::Element& group : childElements(c, kAnyCfdi, "CfdiRelacionados")) {
    const std::string kind = attr(group, "TipoRelacion");
    const std::string text = kind.empty() ? std::string() : keyDescription("catTipoRelacion", kind);
    // The check is by substring, so a relation text already contained in the list is not added
    // again.
    if (!text.empty() && kinds.find(text) == std::string::npos) kinds += (kinds.empty() ? "" : ", ") + text;
    std::string members;
    for (const xml::Element& r : childElements(group, kAnyCfdi, "CfdiRelacionado")) {
      const std::string uuid = attr(r, "UUID");
      if (uuid.empty()) continue;
      uuids += (uuids.empty() ? "" : ", ") + uuid;
      members += (members.empty() ? "" : "   ") + uuid;
    }
    // Each relation with its own documents under it, so that a reader tells which is which.
    if (!members.empty())
      groups += (groups.empty() ? "" : "\n") + (text.empty() ? "" : text + ":\n") + members;
  }
  if (!uuids.empty()) rec("oXML").set("cFolioFiscalRelacionado", uuids);
  if (!kinds.empty()) rec("oXML").set("cFolioFiscalTipoRelacion", kinds);
  if (!groups.empty()) rec("oXML").set("cRelacionados", groups);
}

void XMLReport40::InformacionGlobal() {
  xml::Element g = childElement(comprobante(), kAnyCfdi, "InformacionGlobal");
  if (!g) return;
  core::Object& x = rec("oXML");
  x.set("lGlobal", true);
  // Periodicity and month print as their description alone, and are set even when empty.
  x.set("cPeriodo", description("catPeriodicidad", attr(g, "Periodicidad")));
  x.set("cMes", description("catMeses", attr(g, "Meses")));
  put(x, "cAnno", g, "Año");
  // Either spelling of the year is read; when both exist, "Anno" wins because it is read last.
  put(x, "cAnno", g, "Anno");
}

void XMLReport40::Emisor() {
  xml::Element e = childElement(comprobante(), kAnyCfdi, "Emisor");
  if (!e) return;
  core::Object& o = rec("oEmisor");
  put(o, "cRFC", e, "Rfc");
  put(o, "cNombre", e, "Nombre");
  qrIssuer_ = attr(e, "Rfc");
  // Only 4.0 vouchers carry the issuer's regime.
  if (cVersionXML == "4.0")
    if (auto r = e.attribute("RegimenFiscal"))
      rec("oXML").set("cEmisorRegimenFiscal", keyDescription("catRegimenFiscal", *r));
}

void XMLReport40::Receptor() {
  xml::Element r = childElement(comprobante(), kAnyCfdi, "Receptor");
  if (!r) return;
  core::Object& o = rec("oCliente");
  put(o, "cRFC", r, "Rfc");
  put(o, "cNombre", r, "Nombre");
  qrReceiver_ = attr(r, "Rfc");
  put(o, "cUsoCFDI", r, "UsoCFDI");
  // A foreign receiver: its country of residence and its tax id there.
  if (auto country = r.attribute("ResidenciaFiscal"))
    o.set("cResidenciaFiscal", keyDescription("catPais", *country));
  put(o, "cNumRegIdTrib", r, "NumRegIdTrib");
  // In 4.0 the use prints as key-description, in 3.3 as its description alone; oCliente keeps the
  // raw key either way.
  if (cVersionXML == "4.0") {
    put(o, "cDomicilioFiscal", r, "DomicilioFiscalReceptor");
    if (auto rf = r.attribute("RegimenFiscalReceptor"))
      o.set("cRegimenFiscal", keyDescription("catRegimenFiscal", *rf));
    if (auto u = r.attribute("UsoCFDI")) rec("oXML").set("cUsoCFDi", keyDescription("catUsoCFDi", *u));
  } else if (auto u = r.attribute("UsoCFDI")) {
    rec("oXML").set("cUsoCFDi", description("catUsoCFDi", *u));
  }
}

namespace {

// What a concept carries besides its figures, each on a line of its own under its description: the
// third party it is billed for, its import declarations and its property tax accounts.
std::string conceptExtras(const xml::Element& c,
                          const std::function<std::string(const std::string&)>& regime) {
  // A line with no value is dropped along with its caption, so a concept with none of these gives
  // empty text.
  std::vector<std::pair<std::string, std::string>> lines;
  if (xml::Element t = childElement(c, kAnyCfdi, "ACuentaTerceros"))
    lines.push_back({"A cuenta de terceros: ",
                     joinedParts({{"RFC ", attr(t, "RfcACuentaTerceros")},
                                  {"", attr(t, "NombreACuentaTerceros")},
                                  {"Régimen fiscal ", regime(attr(t, "RegimenFiscalACuentaTerceros"))},
                                  {"C.P. ", attr(t, "DomicilioFiscalACuentaTerceros")}},
                                 "  ")});
  std::vector<std::pair<std::string, std::string>> customs, accounts;
  for (const xml::Element& i : childElements(c, kAnyCfdi, "InformacionAduanera"))
    customs.push_back({"", attr(i, "NumeroPedimento")});
  for (const xml::Element& a : childElements(c, kAnyCfdi, "CuentaPredial"))
    accounts.push_back({"", attr(a, "Numero")});
  if (auto a = c.attribute("CuentaPredial")) accounts.push_back({"", *a});  // 3.3 kept it on the concept
  // The caption is plural when the concept has more than one customs element: two numbers print as
  // "Pedimentos: 1, 2".
  lines.push_back({customs.size() > 1 ? "Pedimentos: " : "Pedimento: ", joinedParts(customs, ", ")});
  lines.push_back({"Cuenta predial: ", joinedParts(accounts, ", ")});
  return joinedParts(lines, "\n");
}

}  // namespace

void XMLReport40::Conceptos() {
  xml::Element list = childElement(comprobante(), kAnyCfdi, "Conceptos");
  int n = 0;
  for (const xml::Element& c : childElements(list, kAnyCfdi, "Concepto")) {
    // Each concept gets a tax grid of its own, opened before its row. The row keeps the grid's
    // number in nImpuestos, and Impuestos40 fills that grid, copying the concept's product and
    // unit keys into every tax row.
    const int taxGrid = form().AddStru();
    Value row = form().AddData(1);
    core::Object& r = row.asObject();
    // nPartida numbers the concepts from 1, in their order in the voucher.
    r.set("nPartida", ++n);
    putAll(r, c,
           {{"nCantidad", "Cantidad", As::Number},
            {"cCodigo", "NoIdentificacion"},
            {"cClaveProdServicio", "ClaveProdServ"},
            {"cUniMedida", "Unidad"},
            {"cClaveUniMedida", "ClaveUnidad"},
            {"cDescrip", "Descripcion"}});
    const std::string extras =
        conceptExtras(c, [this](const std::string& k) { return keyDescription("catRegimenFiscal", k); });
    // With extras, cDescrip becomes the description followed by them on new lines, and cDetalle
    // holds the extras alone.
    if (!extras.empty()) {
      r.set("cDetalle", extras);
      r.set("cDescrip", attr(c, "Descripcion") + "\n" + extras);
    }
    r.set("nDescuentoImporte", number(c.attributeOr("Descuento", "0")));
    putNumber(r, "nPrecio", c, "ValorUnitario");
    putNumber(r, "nImporte", c, "Importe");
    r.set("nImpuestos", taxGrid);
    Impuestos40(c, taxGrid, kAnyCfdi, "", true);
  }
}

namespace {

// A rate without the zeros after its last digit: "16", "26.5", "0.35".
std::string trimmedFigure(const core::Decimal& value, int places) {
  // Only text with a decimal point is trimmed, so "100" keeps its zeros; the point itself also
  // stops the loop.
  std::string t = value.toFixed(places);
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  return t;
}

// An amount with its cents and as many more decimals as it has: "0.35", "1.50", "0.123456".
std::string centsFigure(const core::Decimal& value) {
  std::string t = trimmedFigure(value, 6);
  const size_t point = t.find('.');
  // Pads to at least two decimals: "2" gives "2.00" and "1.5" gives "1.50"; three or more decimals
  // are kept.
  if (point == std::string::npos) return t + ".00";
  return t.size() - point < 3 ? t + "0" : t;
}

}  // namespace

// The catalog's name comes first; without it, the three federal tax codes get their usual short
// names and any other code prints as it is.
std::string XMLReport40::taxName(const std::string& code) {
  std::string name = description("catImpuestos", code);
  if (!name.empty()) return name;
  if (code == "001") return "ISR";
  if (code == "002") return "IVA";
  if (code == "003") return "IEPS";
  return code;
}

// Reads the Impuestos child of `node` into rows of `grid`, transfers first, then retentions.
// `suffix` is appended to every element and attribute name, so the same reading serves names that
// carry one; with "" the plain CFDI names are read.
void XMLReport40::Impuestos40(const xml::Element& node, int grid, std::string_view ns,
                              const std::string& suffix, bool lineKeys) {
  xml::Element taxes = childElement(node, ns, "Impuestos" + suffix);
  if (!taxes) return;
  const struct {
    const char* group;
    const char* item;
    bool retention;
  } kinds[] = {{"Traslados", "Traslado", false}, {"Retenciones", "Retencion", true}};
  for (const auto& kind : kinds) {
    xml::Element group = childElement(taxes, ns, kind.group + suffix);
    for (const xml::Element& t : childElements(group, ns, kind.item + suffix)) {
      Value row = form().AddData(18, grid);
      core::Object& r = row.asObject();
      if (lineKeys) {
        put(r, "cClaveProdServicio", node, "ClaveProdServ");
        put(r, "cClaveUniMedida", node, "ClaveUnidad");
      }
      putNumber(r, "nBase", t, "Base" + suffix);
      const std::string code = attr(t, "Impuesto" + suffix);
      r.set("cImpuesto", code);
      const std::string factor = attr(t, "TipoFactor" + suffix);
      // A retention is prefixed "Ret. " and an exempt factor adds " Exento", so an exempt IVA
      // transfer reads "IVA Exento".
      r.set("cDescripcion",
            (kind.retention ? "Ret. " : "") + taxName(code) + (factor == "Exento" ? " Exento" : ""));
      r.set("cTipoFactor", factor);
      // A missing rate reads as zero; a rate of 0.160000 gives an nPorcentaje of 16.
      const Value rate = number(attr(t, "TasaOCuota" + suffix));
      r.set("nTasaCuota", rate);
      // An exempt tax has no rate: its row says "Exento" and prints none. A quota is an amount per
      // unit, not a percentage: it prints as one, where a rate prints.
      if (factor == "Cuota")
        r.set("cCuota", quotaPerUnit(rate.asNumber()));
      else if (factor != "Exento")
        r.set("nPorcentaje", Value(rate.asNumber() * core::Decimal(100)));
      putNumber(r, "nImporte", t, "Importe" + suffix);
      r.set("lRetencion", kind.retention);
    }
  }
}

// A quota of 0.35 prints as "$0.35 por unidad", and one of 1.5 as "$1.50 por unidad".
std::string quotaPerUnit(const core::Decimal& quota) {
  return "$" + centsFigure(quota) + " por unidad";
}

// "IVA 16% sobre 1,000.00:", "Ret. ISR sobre 1,000.00:", "IEPS cuota 0.35 sobre 10.00:".
std::string voucherTaxLabel(const core::Object& tax) {
  std::string label = tax.get("cDescripcion", Value("")).asText();
  const Value rate = tax.get("nTasaCuota", Value());
  const std::string factor = tax.get("cTipoFactor", Value("")).asText();
  // A quota shows its amount. A non-zero rate shows as a percentage trimmed from four places, so
  // 0.265 gives "26.5%". A zero Tasa shows "0%", and an exempt tax shows no rate.
  if (factor == "Cuota" && rate.isNumber()) {
    label += " cuota " + trimmedFigure(rate.asNumber(), 6);
  } else if (factor != "Exento" && rate.isNumber() && !rate.asNumber().isZero()) {
    label += " " + trimmedFigure(rate.asNumber() * core::Decimal(100), 4) + "%";
  } else if (factor == "Tasa") {
    label += " 0%";
  }
  const Value base = tax.get("nBase", Value());
  // A base, when present, is formatted with thousands separators and two decimals, then stripped
  // of the picture's leading spaces.
  if (base.isNumber()) {
    std::string figure = foundation::ZTRANSFORM(base, "999,999,999,999.99");
    figure.erase(0, figure.find_first_not_of(' '));
    label += " sobre " + figure;
  }
  return label + ":";
}

// Only the Comprobante's direct Impuestos child is read, without line keys, into a new grid whose
// number goes to oImpuestosTotales; each of its rows is then copied below.
void XMLReport40::ComprobanteImpuestos() {
  xml::Element c = comprobante();
  xml::Element taxes = childElement(c, kAnyCfdi, "Impuestos");
  if (!taxes) return;
  core::Object& totals = rec("oImpuestosTotales");
  putNumber(totals, "nTotaldeRetenciones", taxes, "TotalImpuestosRetenidos");
  putNumber(totals, "nTotaldeTraslados", taxes, "TotalImpuestosTrasladados");
  const int grid = form().AddStru();
  totals.set("nImpuestos", grid);
  Impuestos40(c, grid, kAnyCfdi, "", false);
  // The voucher's own taxes, one row each: transfers in grid 8, retentions in grid 9.
  core::Object& x = rec("oXML");
  for (const Value& t : form().grid(grid).rows) {
    const core::Object& tax = t.asObject();
    const bool retention = tax.get("lRetencion", Value(false)).asLogical();
    Value row = form().AddData(retention ? 9 : 8);
    core::Object& r = row.asObject();
    r.set("nBase", tax.get("nBase", Value()));
    r.set("cImpuesto", tax.get("cImpuesto", Value()));
    r.set("cDescrip", tax.get("cDescripcion", Value()));
    r.set("cTipoFactor", tax.get("cTipoFactor", Value()));
    r.set("nTasaCuota", tax.get("nTasaCuota", Value()));
    r.set("nPorcentaje", tax.get("nPorcentaje", Value()));
    r.set("nMonto", tax.get("nImporte", Value()));
    r.set("cConcepto", voucherTaxLabel(tax));
    // Marks that the voucher has at least one retention or at least one transfer.
    x.set(retention ? "lRetencionFederal" : "lTrasladoFederal", true);
  }
}

void XMLReport40::Timbrado11() {
  // The stamp is searched anywhere under the Complemento, in the stamp's own namespace.
  xml::Element t = firstElement(complemento(), cfdi_ns::kTfd, "TimbreFiscalDigital");
  if (!t) return;
  core::Object& x = rec("oXML");
  putAll(x, t,
         {{"cFolioFiscal", "UUID"},
          {"cCertificadoSAT", "NoCertificadoSAT"},
          {"cTimbradoFecha", "FechaTimbrado"},
          {"cRFCProvCertificado", "RfcProvCertif"},
          {"cSellodigitalSAT", "SelloSAT"}});
  // The provider's name is looked up in catPACs by its RFC and is empty when not found.
  if (auto rfc = t.attribute("RfcProvCertif")) x.set("cNombreProvCertificado", description("catPACs", *rfc));
  // The UUID for the verification expression.
  qrUuid_ = attr(t, "UUID");
  core::Object& cp = rec("oCartaPorte");
  // When a Carta Porte complement was read, its QR text gets the stamping date appended.
  if (cp.get("lComplemento", Value(false)).isLogical() && cp.get("lComplemento").asLogical())
    cp.set("cQRInfo", cp.get("cQRInfo").asText() + "&FechaTimb=" + attr(t, "FechaTimbrado"));
}

// ---------------------------------------------------------------------------------------------------
// XMLReport

void XMLReport::setWaitHook(
    std::function<std::function<void()>(const std::string& title, const std::string& text)> hook) {
  // One hook serves the whole process; every XMLReport that reads afterwards uses it.
  waitHook() = std::move(hook);
}

void XMLReport::LeeCFD(FormatoDoctos& printObject) {
  std::function<void()> close;
  // With a hook, the wait message opens before the reading and the returned call closes it
  // afterwards; without one, the reading runs silently.
  if (waitHook()) close = waitHook()("XML Reporteador", "Leyendo Información del CFDi.\nEspere...");
  XMLReport40::LeeCFD(printObject);
  if (close) close();
}

}  // namespace noravik::printing
