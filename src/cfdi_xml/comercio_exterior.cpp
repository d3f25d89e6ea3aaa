// The foreign-trade complement 1.1 of an export voucher. The SAT now requires version 2.0 of this
// complement, so 1.1 is written only where the setting asks for it.
#include <map>

#include "cfdi_xml/build_support.h"
#include "cfdi_xml/complementos.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"

namespace noravik::cfdi_xml {

using core::Decimal;

namespace {

struct Direccion {
  std::string calle, exterior, interior, colonia, localidad, referencia, municipio, estado, pais, cp;
};

// Stops the build with a data error when the street, state, country or postal code is missing;
// `owner` only names whose address it is in the message. The optional parts are written only when
// non-empty, and the loop holds pointers to the strings so they are not copied.
void domicilio(xml::Element parent, const Direccion& d, const std::string& owner) {
  if (d.calle.empty() || d.estado.empty() || d.pais.empty() || d.cp.empty())
    throw BuildStop(kErrorDatos, "El domicilio de " + owner + " está incompleto para el Comercio Exterior.");
  xml::Element e = parent.appendChild("cce11:Domicilio");
  e.setAttribute("Calle", d.calle);
  for (auto [attr, value] : {std::pair{"NumeroExterior", &d.exterior},
                             {"NumeroInterior", &d.interior},
                             {"Colonia", &d.colonia},
                             {"Localidad", &d.localidad},
                             {"Referencia", &d.referencia},
                             {"Municipio", &d.municipio}})
    if (!value->empty()) e.setAttribute(attr, *value);
  e.setAttribute("Estado", d.estado);
  e.setAttribute("Pais", d.pais);
  e.setAttribute("CodigoPostal", d.cp);
}

// The company's address comes from the settings in the Direccion field order; the city setting
// fills the municipality slot, and the reference is always left empty.
Direccion empresa() {
  return {setting("EMPRESA_Direccion"),   setting("EMPRESA_NumExterior"),  setting("EMPRESA_NumInterior"),
          setting("EMPRESA_ID_Colonia"),  setting("EMPRESA_ID_Localidad"), {},
          setting("EMPRESA_ID_Ciudad"),   setting("EMPRESA_ID_Estado"),    setting("EMPRESA_ID_Pais"),
          setting("EMPRESA_CodigoPostal")};
}

// The customer row the caller stands on gives every Direccion field, with ID_CIUDAD going to the
// municipality.
Direccion cliente(const data::TDBFDataSet* c) {
  return {fieldTrim(c, "DIRECCION"),  fieldTrim(c, "NOEXTERIOR"), fieldTrim(c, "NOINTERIOR"),
          fieldTrim(c, "ID_COLONIA"), fieldTrim(c, "ID_LOCALID"), fieldTrim(c, "REFERENCIA"),
          fieldTrim(c, "ID_CIUDAD"),  fieldTrim(c, "ID_ESTADO"),  fieldTrim(c, "ID_PAIS"),
          fieldTrim(c, "CODPOSTAL")};
}

}  // namespace

std::optional<xml::NewElement> COMPLEMENTOCOMERCIOEXTERIOR11(const CfdiDocumentSource& doc, xml::Element root,
                                                             std::string& schemaLocation) {
  // With the setting off, nothing is read and no complement is written.
  if (!settingOn("CFD_ComercioExterior11", false)) return std::nullopt;
  data::TDBFDataSet* cce = doc.oDBFCFDComercioExterior.get();
  // A document without a foreign-trade row gets no complement. A foreign-trade row whose customer
  // is missing stops the build instead.
  if (!seekKey(cce, "Folios", documentKey(doc))) return std::nullopt;
  data::TDBFDataSet* header = doc.oDataSet.get();
  data::TDBFDataSet* clientes = doc.oDBFClientes.get();
  if (!seekKey(clientes, "Clave", fieldRaw(header, "CLIENTE")))
    throw BuildStop(kErrorDatos, "El cliente del Comercio Exterior no existe.");
  data::TDBFDataSet* articulos = doc.oDBFArtiComercioExterior.get();
  data::TDBFDataSet* cfd = doc.oDBFCFDDocumentos.get();

  xml::NewElement node("cce11:ComercioExterior");
  xml::Element e = node.element();
  e.declareNamespace("cce11", kCce11.ns());
  domicilio(e.appendChild("cce11:Emisor"), empresa(), "la empresa");
  const std::string tipoOperacion = fieldTrim(cce, "TIPOOPERAC");
  const std::string motivo = fieldTrim(cce, "MOTIVOT");
  // The owner node is written only for a transfer whose motive is "05", with the customer's tax
  // registration and residence.
  if (doc.cComprobante == "T" && motivo == "05") {
    xml::Element p = e.appendChild("cce11:Propietario");
    p.setAttribute("NumRegIdTrib", fieldTrim(clientes, "NREGIDTRIB"));
    p.setAttribute("ResidenciaFiscal", fieldTrim(clientes, "RESFISCAL"));
  }
  // The receiver and the destination both take the customer's address, so a customer without a
  // complete address fails on the receiver first.
  domicilio(e.appendChild("cce11:Receptor"), cliente(clientes), "el cliente");
  xml::Element destinatario = e.appendChild("cce11:Destinatario");
  domicilio(destinatario, cliente(clientes), "el destinatario");
  const std::string regId = fieldTrim(clientes, "NREGIDTRIB");
  if (!regId.empty()) destinatario.setAttribute("NumRegIdTrib", regId);
  destinatario.setAttribute("Nombre", fieldTrim(clientes, "NOMBRE"));

  // Dollars: the voucher's own amounts when it is in dollars, else the pesos at the dollar's rate.
  const bool enDolares = catalogKey(fieldRaw(cfd, "MONEDA")) == "USD";
  // Outside dollars the rate starts at zero and is filled below from the first article that
  // carries a nonzero TIPOCAMBIO; after that it stays fixed for every later line.
  Decimal tipoCambioUSD = enDolares ? fieldNumber(cfd, "TIPOCAMBIO") : Decimal(0);
  xml::Element mercancias = e.appendChild("cce11:Mercancias");
  Decimal totalUSD = 0;
  data::TDBFDataSet* lines = doc.oDBFPartidas.get();
  // The lines take the source's own key when one is given, so a lines table indexed differently
  // can still be walked.
  const std::string linesKey = doc.cLlavePartidas.empty() ? documentKey(doc) : doc.cLlavePartidas;
  forEachKey(lines, "Folios", linesKey, [&] {
    const std::string codigo = fieldTrim(lines, "CODIGO");
    std::string artKey = fieldRaw(lines, "CODIGO");
    const bool hasArticle = seekKey(articulos, "Codigo", artKey);
    // The dump of a missing rate stops the build on the first line that still finds no rate, even
    // if a later article would have had one.
    if (tipoCambioUSD.isZero() && hasArticle) tipoCambioUSD = fieldNumber(articulos, "TIPOCAMBIO");
    if (tipoCambioUSD.isZero())
      throw BuildStop(kErrorDatos, "Falta el tipo de cambio del dólar para el Comercio Exterior.");
    const Decimal cantidad = fieldNumber(lines, "CANTIDAD");
    const Decimal precio = fieldNumber(lines, "PRECIO");
    // In pesos the unit price is divided by the rate to two decimals. For example, price 1850.00
    // at 18.50 gives 100.00, and a quantity of 3 gives ValorDolares 300.00.
    const Decimal unitarioUSD = enDolares ? precio.round(2) : Decimal::divide(precio, tipoCambioUSD, 2);
    // The quantity is rounded before multiplying, and TotalUSD sums these rounded line values, so
    // the total equals the sum of the ValorDolares written.
    const Decimal dolares = (cantidad.round(2) * unitarioUSD).round(2);
    totalUSD += dolares;

    xml::Element m = mercancias.appendChild("cce11:Mercancia");
    if (hasArticle) {
      const std::string marca = fieldTrim(articulos, "MARCA");
      // The schema requires the brand: specific descriptions are written only for articles that have one.
      if (!marca.empty()) {
        xml::Element d = m.appendChild("cce11:DescripcionesEspecificas");
        d.setAttribute("Marca", marca);
        for (auto [attr, field] :
             {std::pair{"Modelo", "MODELO"}, {"SubModelo", "SUBMODELO"}, {"NumeroSerie", "NUMSERIE"}}) {
          const std::string v = fieldTrim(articulos, field);
          if (!v.empty()) d.setAttribute(attr, v);
        }
      }
    }
    m.setAttribute("NoIdentificacion", codigo);
    const std::string fraccion = fieldTrim(articulos, "FRACARANC");
    // The tariff fraction and customs unit are written only when the article was found and the
    // field is not blank.
    if (hasArticle && !fraccion.empty()) m.setAttribute("FraccionArancelaria", fraccion);
    m.setAttribute("CantidadAduana", foundation::ZSTR(cantidad, 14, 2, true, true));
    const std::string unidad = fieldTrim(articulos, "UNIMEDIDA");
    if (hasArticle && !unidad.empty()) m.setAttribute("UnidadAduana", unidad);
    m.setAttribute("ValorUnitarioAduana", num2(unitarioUSD));
    m.setAttribute("ValorDolares", num2(dolares));
  });

  e.setAttribute("TipoOperacion", tipoOperacion);
  // An operation of type "A" carries no transfer motive and no reliable-exporter number. The
  // motive is also written only on a transfer voucher.
  if (tipoOperacion != "A") {
    if (!motivo.empty() && doc.cComprobante == "T") e.setAttribute("MotivoTraslado", motivo);
    const std::string confiable = fieldTrim(cce, "EXPORTUE");
    if (!confiable.empty()) e.setAttribute("NumeroExportadorConfiable", confiable);
  }
  // The customs block is written for type "A" or for any value found inside "12", such as "1" or
  // "2". The pedimento key is fixed at "A1".
  if (tipoOperacion == "A" ||
      (!tipoOperacion.empty() && std::string("12").find(tipoOperacion) != std::string::npos)) {
    e.setAttribute("ClaveDePedimento", "A1");
    const std::string certificado = fieldTrim(cce, "CERTORIGEN");
    if (!certificado.empty()) e.setAttribute("CertificadoOrigen", certificado);
    const std::string numero = fieldTrim(cce, "CERTORINUM");
    // The certificate number goes out only when the certificate flag is not "0" and a number is
    // stored.
    if (certificado != "0" && !numero.empty()) e.setAttribute("NumCertificadoOrigen", numero);
    e.setAttribute("Incoterm", fieldTrim(cce, "INCOTERM"));
    const std::string subdivision = fieldTrim(cce, "SUBDIVISIO");
    if (!subdivision.empty()) e.setAttribute("Subdivision", subdivision);
    e.setAttribute("TipoCambioUSD", num6s(tipoCambioUSD));
    e.setAttribute("TotalUSD", num2(totalUSD));
  }
  const std::string observaciones = fieldTrim(cce, "OBSERVACIO");
  if (!observaciones.empty()) e.setAttribute("Observaciones", observaciones);
  e.setAttribute("Version", "1.1");
  // The node declares cce11 itself; the root also gets the declaration unless it is already in
  // scope there, and the schema pair is appended in either case.
  if (!root.hasNamespaceInScope(kCce11.ns())) root.declareNamespace("cce11", kCce11.ns());
  addSchema(schemaLocation, kCce11);
  return node;
}

}  // namespace noravik::cfdi_xml
