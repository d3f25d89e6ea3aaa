/*
 * Reads the Carta Porte complement of a stamped voucher into the print object.
 * ComplementoCartaPorte finds the complement under the voucher's Complemento and fills the
 * "oCartaPorte" record. It then passes the element and its namespace to helpers for the
 * international transport, the locations, the goods (with the road transport inside them) and the
 * transport figures, and each helper matches children in that same namespace. Locations, goods and
 * figures become grid rows through AddData (17, 12, and 13 to 16). The verification text cQRInfo
 * is extended in a local copy and written back only at the end. XMLREPCOMPLEMENTOCARTAPORTE runs
 * this one step on its own for a given document.
 */
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "foundation/logs/debug.h"
#include "printing/cfdi/joined_parts.h"
#include "printing/cfdi/xml_fields.h"
#include "printing/cfdi/xml_report.h"

// The Carta Porte complement of a stamped voucher, read into the print object: its locations, goods,
// road transport and transport figures.
namespace noravik::printing {

namespace {

using core::Value;
using namespace xml_fields;

// "2024-03-01T10:00:00" as "01/03/2024 10:00:00"; other texts as they are.
std::string printedDateTime(const std::string& t) {
  // Texts shorter than ten characters, or without dashes at positions 4 and 7, come back
  // unchanged.
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return t;
  // Example: "2024-03-01T10:00:00" gives day "01", month "03" and year "2024", so "01/03/2024".
  // Because the text is 19 long and t[10] is 'T', " 10:00:00" is then appended. A bare
  // "2024-03-01" gives just "01/03/2024".
  std::string out = t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
  if (t.size() >= 19 && (t[10] == 'T' || t[10] == ' ')) out += " " + t.substr(11, 8);
  return out;
}

// An address of a location or a transport figure: its parts, and all of them on one line.
void cartaPorteAddress(core::Object& r, const xml::Element& owner) {
  // Domicilio is matched by local name only, in any namespace, and only among direct children; the
  // loop stops at the first one.
  xml::Element d;
  for (xml::Element c = owner.firstChild(); c && !d; c = c.nextSibling())
    if (c.localName() == "Domicilio") d = c;
  // Without an address nothing is set and cDomicilio stays absent, which is why the callers read
  // it with a default of "".
  if (!d) return;
  putAll(r, d,
         {{"cCalle", "Calle"},
          {"cNoExterior", "NumeroExterior"},
          {"cNoInterior", "NumeroInterior"},
          {"cColonia", "Colonia"},
          {"cLocalidad", "Localidad"},
          {"cMunicipio", "Municipio"},
          {"cEstado", "Estado"},
          {"cPais", "Pais"},
          {"cCodigoPostal", "CodigoPostal"}});
  // The whole address on one line, each part as the complement has it.
  std::string line = joinedParts(
      {{"", attr(d, "Calle")}, {"", attr(d, "NumeroExterior")}, {"int. ", attr(d, "NumeroInterior")}}, " ");
  // The street half is joined with spaces and this half with commas, each part carrying its label.
  const std::string rest = joinedParts({{"col. ", attr(d, "Colonia")},
                                        {"loc. ", attr(d, "Localidad")},
                                        {"ref. ", attr(d, "Referencia")},
                                        {"mun. ", attr(d, "Municipio")},
                                        {"", attr(d, "Estado")},
                                        {"", attr(d, "Pais")},
                                        {"C.P. ", attr(d, "CodigoPostal")}},
                                       ", ");
  // The comma goes between the halves only when both have text, so an address with only a street,
  // or only a colonia, gets no stray separator.
  if (!line.empty() && !rest.empty()) line += ", ";
  r.set("cDomicilio", line + rest);
}

// The Carta Porte complement of whichever version the document has, and its namespace.
xml::Element cartaPorteNode(const xml::Element& root, std::string& ns) {
  // Versions are tried newest first. The first namespace with a CartaPorte element anywhere under
  // root wins, and ns is set to it so that the children are looked up in the same namespace.
  xml::Element cp;
  for (const char* v : {"31", "30", "20"}) {
    const std::string uri = std::string("http://www.sat.gob.mx/CartaPorte") + v;
    if ((cp = firstElement(root, uri, "CartaPorte"))) {
      ns = uri;
      return cp;
    }
  }
  // The unversioned namespace is tried last. When nothing matches, the null element is returned
  // and ns is left as the caller passed it.
  if ((cp = firstElement(root, "http://www.sat.gob.mx/CartaPorte", "CartaPorte")))
    ns = "http://www.sat.gob.mx/CartaPorte";
  return cp;
}

}  // namespace

void XMLReport40::ComplementoCartaPorte() {
  std::string ns;
  // The search runs only under the voucher's Complemento, so a CartaPorte elsewhere in the file is
  // not read.
  const xml::Element cp = cartaPorteNode(complemento(), ns);
  // With no complement the method returns before touching oCartaPorte, so lComplemento is never
  // set.
  if (!cp) return;
  // Any std::exception is logged and swallowed. Records and rows filled before the throw keep
  // their values, but cQRInfo is not updated because it is written only at the end.
  try {
    core::Object& h = rec("oCartaPorte");
    put(h, "cVersion", cp, "Version");
    h.set("lComplemento", true);
    std::string qr = h.get("cQRInfo").asText();
    // A separator is added unless one is already there. Example: "a=1" becomes "a=1&IdCCP=…",
    // while text ending in "?" takes "IdCCP=…" directly. Empty text becomes "&IdCCP=…".
    if (!qr.ends_with("?") && !qr.ends_with("&")) qr += "&";
    qr += "IdCCP=" + attr(cp, "IdCCP");
    put(h, "cIdCCP", cp, "IdCCP");
    put(h, "cRegistroISTMO", cp, "RegistroISTMO");
    // Each pole is stored both as its key and as its catalog description; an absent attribute
    // leaves both fields unset.
    if (auto p = cp.attribute("UbicacionPoloOrigen")) {
      h.set("cIdPoloOrigen", *p);
      h.set("cUbicacionPoloOrigen", description("catUbicacionesPoloISTMO", *p));
    }
    if (auto p = cp.attribute("UbicacionPoloDestino")) {
      h.set("cIdPoloDestino", *p);
      h.set("cUbicacionPoloDestino", description("catUbicacionesPoloISTMO", *p));
    }
    putAll(h, cp,
           {{"cTranspInternacional", "TranspInternac"},
            {"nTotalDistRecorrida", "TotalDistRec", As::Number},
            {"cEntradaSalidaMerc", "EntradaSalidaMerc"},
            {"cViaEntradaSalida", "ViaEntradaSalida"},
            {"cPaisOrigenDestino", "PaisOrigenDestino"}});
    // CartaPorteUbicaciones takes qr by reference and may append FechaOrig to it, which is why qr
    // is written back only after it runs.
    CartaPorteInternacional(h, cp, ns);
    CartaPorteUbicaciones(h, cp, ns, qr);
    // Without a Mercancias element the road transport is skipped as well, because Autotransporte
    // is read from inside CartaPorteMercancias.
    if (xml::Element m = childElement(cp, ns, "Mercancias")) CartaPorteMercancias(h, m, ns);
    if (xml::Element figs = childElement(cp, ns, "FiguraTransporte")) CartaPorteFiguras(h, figs, ns);
    h.set("cQRInfo", qr);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("XMLReport.ComplementoCartaPorte: ") + e.what());
  }
}

// An international transport: whether the goods enter or leave, the country, the way and the customs
// regimes, on one line that prints only when the complement says the transport is international.
void XMLReport40::CartaPorteInternacional(core::Object& h, const xml::Element& cp, const std::string& ns) {
  // The comparison is exact and needs the accented "Sí". Any other value, or no attribute, leaves
  // cInternacional unset.
  if (attr(cp, "TranspInternac") != "Sí") return;
  std::vector<std::pair<std::string, std::string>> regimes;
  // The regime attribute on the complement comes first, then the RegimenAduanero of each
  // RegimenAduaneroCCP element found under it.
  if (auto r = cp.attribute("RegimenAduanero")) regimes.push_back({"", *r});
  for (const xml::Element& r : allElements(cp, ns, "RegimenAduaneroCCP"))
    regimes.push_back({"", attr(r, "RegimenAduanero")});
  h.set("cInternacional",
        joinedParts({{"Transporte internacional: ", std::string("Sí")},
                     {"Entrada o salida de mercancía: ", attr(cp, "EntradaSalidaMerc")},
                     {"País de origen o destino: ", keyDescription("catPais", attr(cp, "PaisOrigenDestino"))},
                     {"Vía de entrada o salida: ",
                      keyDescription("catClaveTransporte", attr(cp, "ViaEntradaSalida"))},
                     {"Regímenes aduaneros: ", joinedParts(regimes, ", ")}},
                    "  "));
}

// The locations, rows of grid 17; the first origin's departure goes into the verification expression.
void XMLReport40::CartaPorteUbicaciones(core::Object& h, const xml::Element& cp, const std::string& ns,
                                        std::string& qr) {
  // Each Ubicacion found anywhere under the complement adds one row to grid 17.
  for (const xml::Element& u : allElements(cp, ns, "Ubicacion")) {
    Value row = form().AddData(17);
    core::Object& r = row.asObject();
    const std::string type = attr(u, "TipoUbicacion");
    r.set("cTipoUbicacion", type);
    put(r, "cIdUbicacion", u, "IDUbicacion");
    r.set("lDestino", type == "Destino");
    r.set("lOrigen", type == "Origen");
    // Only the first origin counts: the type must start with "O" and cFechaHoraSalida must still
    // be empty. The header keeps the raw timestamp, unlike the row's printed form.
    if (type.starts_with("O") && h.get("cFechaHoraSalida").asText().empty()) {
      h.set("cFechaHoraSalida", attr(u, "FechaHoraSalidaLlegada"));
      qr += "&FechaOrig=" + attr(u, "FechaHoraSalidaLlegada");
    }
    // Printed as every other date of the document: "01/03/2024 10:00:00".
    if (const std::string when = attr(u, "FechaHoraSalidaLlegada"); !when.empty())
      r.set("cFechaHora", printedDateTime(when));
    put(r, "cRFC", u, "RFCRemitenteDestinatario");
    put(r, "cNombre", u, "NombreRemitenteDestinatario");
    // Distance is recorded only on destination rows.
    if (type == "Destino") putNumber(r, "nDistanciaRecorrida", u, "DistanciaRecorrida");
    put(r, "cTipoEstacion", u, "TipoEstacion");
    // This must run before cDetalle is built, because cDetalle reads the cDomicilio it sets.
    cartaPorteAddress(r, u);
    // Under the location: a foreign sender's or receiver's tax id and residence, and the address.
    r.set("cDetalle",
          joinedParts({{"Núm. de registro de identidad fiscal: ", attr(u, "NumRegIdTrib")},
                       {"Residencia fiscal: ", keyDescription("catPais", attr(u, "ResidenciaFiscal"))},
                       {"Domicilio: ", r.get("cDomicilio", Value("")).asText()}},
                      "  "));
  }
}

// The goods, rows of grid 12, and the road transport.
void XMLReport40::CartaPorteMercancias(core::Object& h, const xml::Element& m, const std::string& ns) {
  // The totals go to a single record, and each direct Mercancia child adds one row to grid 12.
  core::Object& g = rec("oCtaPteMercancias");
  putAll(g, m,
         {{"nNumTotalMercancias", "NumTotalMercancias", As::Number},
          {"nPesoNetoTotal", "PesoNetoTotal", As::Number},
          {"nPesoBrutoTotal", "PesoBrutoTotal", As::Number},
          {"cUnidadPeso", "UnidadPeso"}});
  for (const xml::Element& it : childElements(m, ns, "Mercancia")) {
    Value row = form().AddData(12);
    core::Object& r = row.asObject();
    putAll(r, it,
           {{"nCantidad", "Cantidad", As::Number},
            {"cUniMedida", "Unidad"},
            {"cClaveUnidad", "ClaveUnidad"},
            {"cBienesTransp", "BienesTransp"},
            {"cDescripcion", "Descripcion"}});
    // A good without a value has none to print (not a zero).
    if (it.attribute("ValorMercancia")) putNumber(r, "nValorMercancia", it, "ValorMercancia");
    putAll(r, it,
           {{"nPesoEnKg", "PesoEnKg", As::Number},
            {"cMoneda", "Moneda"},
            {"cMaterialPeligroso", "MaterialPeligroso"},
            {"cCveMaterialPeligroso", "CveMaterialPeligroso"}});
    // The packing key and its description are joined with a space. cEmbalaje is set only when
    // there is text, but the packing, empty or not, still goes into cPeligroso.
    const std::string packing = joinedParts({{"", attr(it, "Embalaje")}, {"", attr(it, "DescripEmbalaje")}}, " ");
    if (!packing.empty()) r.set("cEmbalaje", packing);
    // The hazardous material and its packing, under the good.
    r.set("cPeligroso", joinedParts({{"Material peligroso: ", attr(it, "MaterialPeligroso")},
                                     {"Clave: ", attr(it, "CveMaterialPeligroso")},
                                     {"Embalaje: ", packing}},
                                    "  "));
    // Under the good: its hazard, its tariff item and the customs documents it travels with.
    std::vector<std::pair<std::string, std::string>> customs;
    // Both element names are read, each direct child in turn. NumPedimento and Pedimento are
    // concatenated, so whichever one a document uses fills the pedimento part.
    for (const char* name : {"DocumentacionAduanera", "Pedimentos"})
      for (const xml::Element& d : childElements(it, ns, name))
        customs.push_back({"", joinedParts({{"", attr(d, "TipoDocumento")},
                                            {"pedimento ", attr(d, "NumPedimento") + attr(d, "Pedimento")},
                                            {"", attr(d, "IdentDocAduanero")},
                                            {"RFC importador ", attr(d, "RFCImpo")}},
                                           " ")});
    put(r, "cFraccionArancelaria", it, "FraccionArancelaria");
    // cPeligroso is read back from the row, where it was set just above.
    r.set("cDetalle", joinedParts({{"", r.get("cPeligroso").asText()},
                                   {"Fracción arancelaria: ", attr(it, "FraccionArancelaria")},
                                   {"Documentación aduanera: ", joinedParts(customs, "; ")},
                                   {"UUID de comercio exterior: ", attr(it, "UUIDComercioExt")}},
                                  "  "));
  }
  // The road transport is read after the goods, from within Mercancias.
  if (xml::Element a = childElement(m, ns, "Autotransporte")) CartaPorteAutotransporte(h, a, ns);
}

// The road transport: its permit, vehicle, insurance and trailers.
void XMLReport40::CartaPorteAutotransporte(core::Object& h, const xml::Element& a, const std::string& ns) {
  // The header is marked as road transport whenever an Autotransporte element is present.
  h.set("cVia", "Autotransporte");
  core::Object& f = rec("oCtaPteTranspFederal");
  put(f, "cPermSCT", a, "PermSCT");
  // The key and its description are stored separately; cPermiso repeats the description on a
  // labelled line.
  f.set("cDescripcion", description("catTipoPermisoSCT", attr(a, "PermSCT")));
  put(f, "cNumPermisoSCT", a, "NumPermisoSCT");
  f.set("cPermiso", joinedParts({{"Permiso SCT: ", keyDescription("catTipoPermisoSCT", attr(a, "PermSCT"))},
                                 {"Número de permiso: ", attr(a, "NumPermisoSCT")}},
                                "  "));
  // Each sub-record is written only when its element exists, so an absent vehicle, insurance or
  // trailer leaves its record untouched.
  if (xml::Element v = childElement(a, ns, "IdentificacionVehicular")) {
    core::Object& o = rec("oCtaPteidVehicular");
    put(o, "cAnioModeloVM", v, "AnioModeloVM");
    put(o, "cConfigVehicular", v, "ConfigVehicular");
    o.set("cDescripcion", description("catConfigAutotransporte", attr(v, "ConfigVehicular")));
    put(o, "cPlacaVM", v, "PlacaVM");
    // The number goes into nPesoBruto, while the printed line below uses the attribute text as it
    // stands.
    putNumber(o, "nPesoBruto", v, "PesoBrutoVehicular");
    o.set("cVehiculo",
          joinedParts({{"Vehículo: ", keyDescription("catConfigAutotransporte", attr(v, "ConfigVehicular"))},
                       {"Placa: ", attr(v, "PlacaVM")},
                       {"Año: ", attr(v, "AnioModeloVM")},
                       {"Peso bruto vehicular: ", attr(v, "PesoBrutoVehicular")}},
                      "  "));
  }
  if (xml::Element s = childElement(a, ns, "Seguros")) {
    core::Object& o = rec("oCtaPteidVehicSeguros");
    putAll(o, s,
           {{"cNombreAsegCivil", "AseguraRespCivil"},
            {"cNumPolizaCivil", "PolizaRespCivil"},
            {"cNombreAsegMAmbiente", "AseguraMedAmbiente"},
            {"cNumPolizaMAmbiente", "PolizaMedAmbiente"},
            {"cNombreAsegCarga", "AseguraCarga"},
            {"cNumPolizaCarga", "PolizaCarga"}});
    // Pairs an insurer label with its policy number, for one kind of insurance.
    const auto insurer = [&](const char* what, const char* name, const char* policy) {
      return joinedParts({{what, attr(s, name)}, {"póliza ", attr(s, policy)}}, " ");
    };
    o.set("cSeguros", joinedParts({{"", insurer("Resp. civil: ", "AseguraRespCivil", "PolizaRespCivil")},
                                   {"", insurer("Medio ambiente: ", "AseguraMedAmbiente", "PolizaMedAmbiente")},
                                   {"", insurer("Carga: ", "AseguraCarga", "PolizaCarga")},
                                   {"Prima: ", attr(s, "PrimaSeguro")}},
                                  "  "));
  }
  if (xml::Element rs = childElement(a, ns, "Remolques")) {
    // Each trailer in turn: the record shows the last one, the list all of them.
    std::vector<std::pair<std::string, std::string>> trailers;
    for (const xml::Element& t : childElements(rs, ns, "Remolque")) {
      // Every trailer writes the same record, so after the loop it holds the fields of the last
      // Remolque only.
      core::Object& o = rec("oCtaPteidVRemolque");
      put(o, "cSubTipoRem", t, "SubTipoRem");
      o.set("cDescripcion", description("catSubTipoRemolque", attr(t, "SubTipoRem")));
      put(o, "cPlaca", t, "Placa");
      trailers.push_back({"", joinedParts({{"", keyDescription("catSubTipoRemolque", attr(t, "SubTipoRem"))},
                                           {"placa ", attr(t, "Placa")}},
                                          " ")});
    }
    // cRemolques is set on the federal record whenever a Remolques element exists, whatever the
    // number of trailers listed.
    rec("oCtaPteTranspFederal").set("cRemolques", "Remolques: " + joinedParts(trailers, "; "));
  }
}

// The transport figures, each kind in its grid by the SAT's catalog of figures: operators (01) in 13,
// owners (02) in 15, lessors (03) in 14 and notified parties (04) in 16, with the flag that it has any.
void XMLReport40::CartaPorteFiguras(core::Object& h, const xml::Element& figs, const std::string& ns) {
  // Maps each TipoFigura code to its grid and header flag. Grids are not in code order: lessors
  // "03" go to 14 and owners "02" go to 15.
  static const struct {
    const char* type;
    int grid;
    const char* flag;
  } kinds[] = {{"01", 13, "lOperadores"},
               {"02", 15, "lPropietarios"},
               {"03", 14, "lArrendadores"},
               {"04", 16, "lNotificados"}};
  for (const xml::Element& f : childElements(figs, ns, "TiposFigura")) {
    const std::string type = attr(f, "TipoFigura");
    const auto kind =
        std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return type == k.type; });
    // Codes outside the table are skipped with no row and no flag.
    if (kind == std::end(kinds)) continue;
    // The flag is only ever set to true and never cleared, so it marks that at least one figure of
    // the kind exists.
    h.set(kind->flag, true);
    Value row = form().AddData(kind->grid);
    core::Object& r = row.asObject();
    putAll(r, f,
           {{"cRFC", "RFCFigura"},
            {"cNombre", "NombreFigura"},
            {"cLicencia", "NumLicencia"},
            {"cNumRegIdTrib", "NumRegIdTribFigura"}});
    // cTipoFigura holds the catalog description of the code, not the code itself.
    r.set("cTipoFigura", keyDescription("catFiguraTransporte", type));
    // cResidenciaFiscal is set only when the attribute exists; cDetalle reads it with a default of
    // "".
    if (auto country = f.attribute("ResidenciaFiscalFigura"))
      r.set("cResidenciaFiscal", keyDescription("catPais", *country));
    std::vector<std::pair<std::string, std::string>> parts;
    for (const xml::Element& p : childElements(f, ns, "PartesTransporte"))
      parts.push_back({"", keyDescription("catParteTransporte", attr(p, "ParteTransporte"))});
    r.set("cPartes", joinedParts(parts, ", "));
    // Fills cDomicilio before cDetalle reads it.
    cartaPorteAddress(r, f);
    // Under the figure: the parts of the transport it owns or leases, a foreign figure's tax
    // residence and id, and its address.
    r.set("cDetalle", joinedParts({{"Partes del transporte: ", r.get("cPartes").asText()},
                                   {"Residencia fiscal: ", r.get("cResidenciaFiscal", Value("")).asText()},
                                   {"Núm. de registro de identidad fiscal: ", attr(f, "NumRegIdTribFigura")},
                                   {"Domicilio: ", r.get("cDomicilio", Value("")).asText()}},
                                  "  "));
  }
}

namespace {

// The 4.0 reader's Carta Porte step on its own.
class CartaPorteReader : public XMLReport40 {
 public:
  // Makes the protected Carta Porte step callable without running the rest of LeeCFD.
  void read() { ComplementoCartaPorte(); }
};

}  // namespace

void XMLREPCOMPLEMENTOCARTAPORTE(FormatoDoctos& printObject, const xml::Document& doc) {
  try {
    CartaPorteReader reader;
    // Only the print object and the document are set on the reader; the lookup and cadenas members
    // keep their defaults.
    reader.oDocFormat = &printObject;
    reader.oXMLDoc = xml::Document::copyOf(doc.root());
    reader.read();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("XMLREPCOMPLEMENTOCARTAPORTE: ") + e.what());
  }
}

}  // namespace noravik::printing
