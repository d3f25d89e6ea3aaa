#include "cfdi_xml/cfdi40_builder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "cfdi_xml/build_support.h"
#include "cfdi_xml/cfdi33_builder.h"
#include "cfdi_xml/complementos.h"
#include "cfdi_xml/legacy.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"
#include "platform/core/temporary_file.h"

namespace noravik::cfdi_xml {

namespace {

using core::Decimal;
using foundation::appdataGet;

// One build: the source, the voucher type and what the node builders hand each other.
struct Build {
  explicit Build(CfdiDocumentSource& source)
      : doc(source), header(source.oDataSet.get()), cfd(source.oDBFCFDDocumentos.get()) {}

  CfdiDocumentSource& doc;
  data::TDBFDataSet* header;
  data::TDBFDataSet* cfd;
  bool v33 = false;  // a CFDI 3.3 voucher
  std::string tipo;
  std::string key;  // ALMACEN + SERIE + FOLIO as stored
  bool lFacturaGlobal = false;
  std::string schemaLocation;

  Decimal subtotal = 0;
  Decimal descuento = 0;
  Decimal impuestoNeto = 0;
  TaxMap trasladados;
  TaxMap retenidos;

  bool pagoOTraslado() const { return tipo == "P" || tipo == "T"; }
};

void relacionados(xml::Element root, const std::string& tipo, const std::string& uuid) {
  xml::Element rel = root.appendChild("cfdi:CfdiRelacionados");
  rel.setAttribute("TipoRelacion", tipo);
  rel.appendChild("cfdi:CfdiRelacionado").setAttribute("UUID", uuid);
}

// The relation to its invoice (header DOCTOTIPO "f", DOCTOSERIE, DOCTOFOLIO) of a credit note or a
// transfer made from one: a transfer carries the invoice's goods ("05"); a note applies an advance
// ("07", as it is paid with "30") or credits the invoice ("01"). None when the invoice has no UUID.
std::optional<std::pair<std::string, std::string>> relacionConFactura(Build& b) {
  if ((b.tipo != "E" && b.tipo != "T") || fieldTrim(b.header, "DOCTOTIPO") != "f") return std::nullopt;
  std::string uuid;
  forEachKey(b.cfd, "Facturas", fieldRaw(b.header, "DOCTOSERIE") + fieldRaw(b.header, "DOCTOFOLIO"), [&] {
    if (uuid.empty()) uuid = fieldTrim(b.cfd, "FOLFISCAL");
  });
  if (uuid.empty()) return std::nullopt;
  if (b.tipo == "T") return std::pair{std::string("05"), uuid};
  const auto caja = largestCashRow(b.doc, fieldRaw(b.header, "SERIE"), fieldRaw(b.header, "FOLIO"));
  return std::pair{std::string(caja && caja->formaPago == "30" ? "07" : "01"), uuid};
}

// The CFDI row's relation. A 4.0 voucher that substitutes another ("04") still relates the invoice it
// was made from, in a group of its own before the substitution's (a 3.3 voucher holds one group).
void cfdiRelacionados(Build& b, xml::Element root) {
  const std::string uuid = fieldTrim(b.cfd, "FOLFISREL");
  if (uuid.empty()) return;
  const std::string tipo = checkedKey(b.doc, "c_TipoRelacion", fieldRaw(b.cfd, "FOLFISTREL"), "TipoRelacion");
  if (tipo == "04" && !b.v33)
    if (const auto factura = relacionConFactura(b)) relacionados(root, factura->first, factura->second);
  relacionados(root, tipo, uuid);
}

void informacionGlobal(Build& b, xml::Element root) {
  if (b.v33) return;  // 3.3 vouchers have no global-invoice node
  data::TDBFDataSet* global = b.doc.oDBFFacturaGlobal.get();
  if (!seekKey(global, "Folios", b.key)) return;
  b.lFacturaGlobal = true;
  xml::Element e = root.appendChild("cfdi:InformacionGlobal");
  e.setAttribute("Periodicidad",
                 checkedKey(b.doc, "c_Periodicidad", fieldRaw(global, "PERIODO"), "Periodicidad"));
  e.setAttribute("Meses", checkedKey(b.doc, "c_Meses", fieldRaw(global, "MES"), "Meses"));
  e.setAttribute("Año", fieldTrim(global, "ANNO"));
}

void emisor(Build& b, xml::Element root) {
  xml::Element e = root.appendChild("cfdi:Emisor");
  const std::string regimen = setting("EMPRESA_RegimenFiscal").substr(0, 3);
  e.setAttribute("RegimenFiscal", checkedKey(b.doc, "c_RegimenFiscal", regimen, "RegimenFiscal"));
  e.setAttribute("Nombre", setting("EMPRESA_Nombre"));
  e.setAttribute("Rfc", setting("EMPRESA_RFC"));
}

// The postal code of the place of issue: the branch's with branch data, else the company's.
std::string lugarDeExpedicion(Build& b) {
  std::string cp;
  const bool branchData = settingOn("SUCURSAL_Datos", false);
  data::TDBFDataSet* branches = b.doc.oDBFAlmacenes.get();
  if (branches && (fieldLogical(b.cfd, "SUCURSAL") || branchData)) {
    if (branchData) {
      keepPlace(branches);
      branches->ClearScope();
      branches->GoTop();
    }
    cp = hasField(branches, "CODPOSTAL") ? fieldTrim(branches, "CODPOSTAL")
                                         : fieldTrim(branches, "COD_POSTAL");
  } else {
    cp = setting("EMPRESA_CodigoPostal");
  }
  if (cp.empty()) throw BuildStop(kErrorDatos, "El Lugar de Expedición no ha sido ingresado.");
  return checkedKey(b.doc, "c_CodigoPostal", cp, "LugarExpedicion");
}

// The 3.3 receiver: no postal code or regime; a transfer of one's own goods names the company.
void receptor33(Build& b, xml::Element e, data::TDBFDataSet* clientes, const std::string& cliente) {
  const std::string regId = fieldTrim(clientes, "NREGIDTRIB");
  if (!regId.empty()) {
    e.setAttribute("NumRegIdTrib", regId);
    e.setAttribute("ResidenciaFiscal",
                   checkedKey(b.doc, "c_Pais", fieldRaw(clientes, "RESFISCAL"), "ResidenciaFiscal"));
  }
  // "P01" is the 3.3 standard's own key, gone from the catalogs of 4.0: it is written unchecked.
  std::string uso = b.tipo == "P" ? std::string() : fieldTrim(b.cfd, "USOCFDI");
  if (b.tipo != "P" && uso.empty()) uso = fieldTrim(clientes, "USOCFDI");
  e.setAttribute("UsoCFDI",
                 uso.empty() ? std::string("P01") : checkedKey(b.doc, "c_UsoCFDI", uso, "UsoCFDI"));
  if (b.tipo == "T" && fieldTrim(b.header, "DOCTOTIPO") == "i") {
    e.setAttribute("Nombre", setting("EMPRESA_Nombre"));
    e.setAttribute("Rfc", setting("EMPRESA_RFC"));
    return;
  }
  std::string nombre;
  const std::string mostrador = setting("CONFIG_ClaveMostrador");
  if (b.tipo != "P" && !mostrador.empty() && std::string(foundation::trimBlanks(cliente)) == mostrador) {
    data::TDBFDataSet* names = b.doc.oDBFMostrador.get();
    const std::string mkey = fieldRaw(b.header, "ALMACEN") + (b.tipo == "I" ? "F" : "R") +
                             fieldRaw(b.header, "SERIE") + fieldRaw(b.header, "FOLIO");
    if (seekKey(names, "Documento", mkey)) nombre = fieldTrim(names, "NOMBRE");
  }
  if (nombre.empty()) nombre = fieldTrim(clientes, "NOMBRE");
  if (!nombre.empty()) e.setAttribute("Nombre", nombre);
  e.setAttribute("Rfc", fieldTrim(clientes, "RFC"));
}

}  // namespace

bool empresaReceptora(const CfdiDocumentSource& doc, bool v33) {
  if (core::asciiUpper(doc.cComprobante.substr(0, 1)) != "T") return false;
  // A transfer of one's own goods, or (in 4.0) one that travels by road, is received by the company.
  return fieldTrim(doc.oDataSet.get(), "DOCTOTIPO") == "i" || (!v33 && cartaPorteAutotransporte(doc));
}

std::string rfcReceptor(const CfdiDocumentSource& doc, bool v33) {
  if (empresaReceptora(doc, v33)) return setting("EMPRESA_RFC");
  data::TDBFDataSet* clientes = doc.oDBFClientes.get();
  if (!clientes || !clientes->lOpen()) return {};
  data::ScopedDataSetState keep(*clientes);
  if (!seekKey(clientes, "Clave", fieldRaw(doc.oDataSet.get(), "CLIENTE"))) return {};
  return fieldTrim(clientes, "RFC");
}

namespace {

void receptor(Build& b, xml::Element root, const std::string& lugar) {
  data::TDBFDataSet* clientes = b.doc.oDBFClientes.get();
  const std::string cliente = fieldRaw(b.header, "CLIENTE");
  const bool found = seekKey(clientes, "Clave", cliente);
  if (!found && b.tipo != "T")
    throw BuildStop(kErrorDatos, "El cliente \"" + std::string(foundation::trimBlanks(cliente)) +
                                     "\" del documento no existe.");
  const bool companyIsReceiver = empresaReceptora(b.doc, b.v33);

  xml::Element e = root.appendChild("cfdi:Receptor");
  if (b.v33) {
    receptor33(b, e, clientes, cliente);
    return;
  }
  const std::string regId = fieldTrim(clientes, "NREGIDTRIB");
  if (!regId.empty() && !companyIsReceiver) {
    e.setAttribute("NumRegIdTrib", regId);
    e.setAttribute("ResidenciaFiscal",
                   checkedKey(b.doc, "c_Pais", fieldRaw(clientes, "RESFISCAL"), "ResidenciaFiscal"));
  }
  if (companyIsReceiver) {
    e.setAttribute("Rfc", setting("EMPRESA_RFC"));
    e.setAttribute("Nombre", setting("EMPRESA_Nombre"));
    e.setAttribute("DomicilioFiscalReceptor", setting("EMPRESA_CodigoPostal"));
    e.setAttribute("RegimenFiscalReceptor",
                   checkedKey(b.doc, "c_RegimenFiscal", setting("EMPRESA_RegimenFiscal").substr(0, 3),
                              "RegimenFiscalReceptor"));
  } else {
    e.setAttribute("Rfc", fieldTrim(clientes, "RFC"));
    const std::string mostrador = setting("CONFIG_ClaveMostrador");
    if (!mostrador.empty() && std::string(foundation::trimBlanks(cliente)) == mostrador) {
      std::string nombre;
      if (b.tipo != "P") {
        data::TDBFDataSet* names = b.doc.oDBFMostrador.get();
        const std::string mkey = fieldRaw(b.header, "ALMACEN") + (b.tipo == "I" ? "F" : "R") +
                                 fieldRaw(b.header, "SERIE") + fieldRaw(b.header, "FOLIO");
        if (seekKey(names, "Documento", mkey)) nombre = fieldTrim(names, "NOMBRE");
      }
      e.setAttribute("Nombre", nombre.empty() ? fieldTrim(clientes, "NOMBRE") : nombre);
      e.setAttribute("DomicilioFiscalReceptor", lugar);
    } else {
      e.setAttribute("Nombre", fieldTrim(clientes, "NOMBRE"));
      e.setAttribute(
          "DomicilioFiscalReceptor",
          checkedKey(b.doc, "c_CodigoPostal", fieldRaw(clientes, "CODPOSTAL"), "DomicilioFiscalReceptor"));
    }
    e.setAttribute(
        "RegimenFiscalReceptor",
        checkedKey(b.doc, "c_RegimenFiscal", fieldRaw(clientes, "REGFISCAL"), "RegimenFiscalReceptor"));
  }
  std::string uso;
  if (b.tipo == "T") {
    uso = "S01";
  } else if (b.tipo == "P") {
    uso = "CP01";
  } else {
    uso = fieldTrim(b.cfd, "USOCFDI");
    if (uso.empty()) uso = fieldTrim(clientes, "USOCFDI");
  }
  e.setAttribute("UsoCFDI", checkedKey(b.doc, "c_UsoCFDI", uso, "UsoCFDI"));
}

// A per-line tax row as stored.
struct TaxRow {
  std::string traslRet;
  std::string fedLoc;
  std::string clave;
  std::string factor;
  Decimal tasa;
  Decimal base;
  Decimal monto;
};

// The document's per-line tax rows by line (code part + line number), read in one walk.
std::map<std::string, std::vector<TaxRow>> taxRowsOf(Build& b) {
  std::map<std::string, std::vector<TaxRow>> out;
  data::TDBFDataSet* rows = b.doc.oDBFImpPartDoctos.get();
  forEachKey(rows, "Folios", b.doc.cTipoDoctoImpuestos + b.key, [&] {
    out[fieldRaw(rows, "CODIGO") + fieldRaw(rows, "PARTIDA")].push_back(
        {fieldTrim(rows, "TRASLRETEN"), fieldTrim(rows, "FEDLOC"), fieldRaw(rows, "CLAVE"),
         fieldRaw(rows, "FACTOR"), fieldNumber(rows, "TASA"), fieldNumber(rows, "BASE"),
         fieldNumber(rows, "MONTO")});
  });
  return out;
}

// The tax rows of a line that keeps its rates in its own fields: IVA in percent (or exempt), IEPS,
// and the ISR and IVA retentions as fractions. The IVA, IEPS and IVA retention go on the line's net
// of its IEPS per unit and discount, the ISR retention on the importe less the discount. Prices are
// always taken before IVA, so the voucher breaks the IVA out whatever the document showed.
std::vector<TaxRow> lineTaxRows(const data::TDBFDataSet* line, const Decimal& cantidad,
                                const Decimal& valorUnitario, const Decimal& descuento) {
  std::vector<TaxRow> rows;
  const Decimal base = (cantidad * (valorUnitario - fieldNumber(line, "IEPS")) - descuento).round(6);
  const Decimal netoIsr = (cantidad * valorUnitario - descuento).round(6);
  auto row = [&](const char* kind, const char* clave, const char* factor, const Decimal& tasa,
                 const Decimal& on) {
    rows.push_back({kind, "F", clave, factor, tasa, on, (on * tasa).round(6)});
  };
  if (fieldLogical(line, "EXENTO"))
    row("T", "002", "E", 0, base);
  else
    row("T", "002", "T", (fieldNumber(line, "IVA") / 100).round(6), base);
  if (const Decimal ieps = fieldNumber(line, "IEPSTASA"); !ieps.isZero()) row("T", "003", "T", ieps, base);
  if (const Decimal isr = fieldNumber(line, "ISRRTASA"); !isr.isZero()) row("R", "001", "T", isr, netoIsr);
  if (const Decimal iva = fieldNumber(line, "IVARTASA"); !iva.isZero()) row("R", "002", "T", iva, base);
  return rows;
}

// Taxes of one concept from its tax rows; each row also goes into the document's maps.
void conceptoImpuestos(Build& b, xml::Element concepto, const std::vector<TaxRow>& rows,
                       const std::string& partida) {
  xml::Element impuestos;
  for (const bool traslado : {true, false}) {
    xml::Element group;
    for (const TaxRow& row : rows) {
      if (row.fedLoc == "L") continue;
      if (traslado) {
        if (row.traslRet != "T" || row.base.isZero()) continue;
      } else {
        if (row.traslRet != "R") continue;
        // The schema wants a positive base: such a row is a fault of the stored document.
        if (row.base.isZero())
          throw BuildStop(kErrorDatos, "Una retención de la partida " + partida +
                                           " tiene base cero; revise los impuestos del documento.");
      }
      if (!impuestos) impuestos = concepto.appendChild("cfdi:Impuestos");
      if (!group) group = impuestos.appendChild(traslado ? "cfdi:Traslados" : "cfdi:Retenciones");
      TaxEntry t;
      t.kind = traslado ? 'T' : 'R';
      t.impuesto = checkedKey(b.doc, "c_Impuesto", row.clave, "Impuesto");
      t.factor = factorWord(row.factor);
      t.rate = row.tasa;
      t.base = row.base;
      t.amount = row.monto;
      xml::Element e = group.appendChild(traslado ? "cfdi:Traslado" : "cfdi:Retencion");
      e.setAttribute("Impuesto", t.impuesto);
      e.setAttribute("TipoFactor", t.factor);
      e.setAttribute("Base", num6s(t.base));
      if (t.factor != "Exento") {
        e.setAttribute("TasaOCuota", num6(t.rate));
        e.setAttribute("Importe", num6s(t.amount));
      }
      (traslado ? b.trasladados : b.retenidos).add(t.impuesto + t.factor + num6(t.rate), t);
    }
  }
}

// A payment receipt's one concept, as the standard fixes it.
void conceptoDePago(const Build& b, xml::Element root) {
  xml::Element c = root.appendChild("cfdi:Conceptos").appendChild("cfdi:Concepto");
  for (auto [n, v] : {std::pair{"Cantidad", "1"},
                      {"ClaveProdServ", "84111506"},
                      {"ClaveUnidad", "ACT"},
                      {"Descripcion", "Pago"},
                      {"ValorUnitario", "0"},
                      {"Importe", "0"},
                      {"ObjetoImp", "01"}}) {
    if (b.v33 && std::string_view(n) == "ObjetoImp") continue;
    c.setAttribute(n, v);
  }
}

// What a concept takes from its line and its article.
struct LineaConcepto {
  std::string codigo;
  std::optional<ArticuloCfdi> art;
  bool exists = false;  // the catalog has the article
  std::string descripcion, cveProSer, uniMedCve, uniMedida;
  Decimal cantidad, valorUnitario, importe, descuento;
  std::string objetoImp = "01";
};

LineaConcepto leerLinea(const Build& b, const data::TDBFDataSet* lines) {
  LineaConcepto l;
  l.codigo = fieldTrim(lines, "CODIGO");
  if (b.doc.CodigoSeek && !l.codigo.empty()) l.art = b.doc.CodigoSeek(l.codigo);
  const std::optional<ArticuloCfdi>& art = l.art;
  l.exists = art && art->lExiste;

  // The catalog's texts win for an article it has; the line's memo is read only when it counts.
  if (l.exists) {
    l.cveProSer = art->cCveProSer;
    l.uniMedCve = art->cUniMedCve;
    l.uniMedida = art->cUniMedida;
  } else {
    l.cveProSer = fieldTrim(lines, "CVEPROSER");
    l.uniMedCve = fieldTrim(lines, "UNIMEDCVE");
    l.uniMedida = fieldTrim(lines, "UNIMEDIDA");
  }
  if (l.exists && !b.lFacturaGlobal && !art->cDescrip.empty())
    l.descripcion = art->cDescrip;
  else
    l.descripcion = fieldTrim(lines, "DESCRIP");
  if (art) {
    if (l.descripcion.empty()) l.descripcion = art->cDescrip;
    if (l.cveProSer.empty()) l.cveProSer = art->cCveProSer;
    if (l.uniMedCve.empty()) l.uniMedCve = art->cUniMedCve;
    if (l.uniMedida.empty()) l.uniMedida = art->cUniMedida;
  }

  l.cantidad = fieldNumber(lines, "CANTIDAD");
  if (b.tipo != "T") {
    l.valorUnitario = fieldNumber(lines, "PRECIO");
    l.objetoImp = art && !art->cObjImpSAT.empty() ? art->cObjImpSAT : "02";
    l.importe = l.cantidad * l.valorUnitario;
  }
  if (b.tipo == "E" || (b.tipo == "I" && b.lFacturaGlobal)) l.objetoImp = "02";
  return l;
}

// The concept's taxes, from the document's tax rows or, for older stores, its line; then its property
// account and its education complement. `processed` concepts came before it; `multiImpuestos`: the
// store keeps tax rows.
void lineaImpuestos(Build& b, xml::Element root, xml::Element c, const data::TDBFDataSet* lines,
                    const std::map<std::string, std::vector<TaxRow>>& taxRows, const LineaConcepto& l,
                    size_t processed, bool multiImpuestos) {
  const std::string partida = hasField(lines, "PARTIDA") ? fieldRaw(lines, "PARTIDA") : std::string(5, ' ');
  bool fromRows = false;
  if (multiImpuestos && (b.v33 || l.objetoImp == "02")) {
    std::string codePart;
    if (!l.codigo.empty() && (l.exists || b.lFacturaGlobal))
      codePart = fieldRaw(lines, "CODIGO");
    else
      codePart = l.cveProSer;
    codePart.resize(15, ' ');
    const auto found = taxRows.find(codePart + partida);
    if (found != taxRows.end()) {
      conceptoImpuestos(b, c, found->second, std::string(foundation::trimBlanks(partida)));
      fromRows = true;
    }
  }
  // Documents of older stores, and stores that keep one tax set a line, hold the rates on the
  // line itself.
  if (b.v33 && !fromRows)
    conceptoImpuestos(b, c, lineTaxRows(lines, l.cantidad, l.valorUnitario, l.descuento),
                      std::string(foundation::trimBlanks(partida)));
  // The schema's rules want the taxes of a concept that is an object of tax; the PAC refuses it
  // otherwise, so the clerk is told which line lacks them.
  if (!b.v33 && l.objetoImp == "02" && !c.findFirst("Impuestos"))
    throw BuildStop(kErrorDatos, "La partida " + std::to_string(processed + 1) + " (" +
                                     (l.codigo.empty() ? l.cveProSer : l.codigo) +
                                     ") es objeto de impuesto (02) y no tiene impuestos; revise los "
                                     "impuestos del documento.");
  const std::string predial = fieldTrim(lines, "PREDIAL");
  if (!predial.empty()) c.appendChild("cfdi:CuentaPredial").setAttribute("Numero", predial);
  const std::string alumno = fieldTrim(lines, "ALUMNO");
  if (!alumno.empty()) CONCEPTOIEDU10(b.doc, root, c, alumno, b.schemaLocation);
}

void conceptos(Build& b, xml::Element root) {
  if (b.tipo == "P") {
    conceptoDePago(b, root);
    return;
  }
  data::TDBFDataSet* lines = b.doc.oDBFPartidas.get();
  const std::string linesKey = b.doc.cLlavePartidas.empty() ? b.key : b.doc.cLlavePartidas;
  const size_t counted = countKey(lines, "Folios", linesKey);
  if (counted == 0) return;
  const std::map<std::string, std::vector<TaxRow>> taxRows = taxRowsOf(b);
  xml::Element list = root.appendChild("cfdi:Conceptos");
  const int discountPlaces = appdataGet<int>("CONFIG_Tasa33", 6);
  // 3.3 amounts keep the configured rate decimals, quantities the configured quantity decimals.
  const int quantityPlaces = b.v33 ? std::clamp(appdataGet<int>("CONFIG_Cantidad33", 3), 0, 6) : 6;
  const int amountPlaces = std::clamp(discountPlaces, 0, 6);
  auto amount = [&](const Decimal& v) {
    return b.v33 ? foundation::ZSTR(v, 24, amountPlaces, true, false) : num6(v);
  };
  const bool multiImpuestos = settingOn("DEFAULT_MultiImpuestos", true);
  size_t processed = 0;
  forEachKey(lines, "Folios", linesKey, [&] {
    LineaConcepto l = leerLinea(b, lines);
    xml::Element c = list.appendChild("cfdi:Concepto");
    c.setAttribute("Cantidad",
                   b.v33 ? foundation::ZSTR(l.cantidad, 24, quantityPlaces, true, true) : num6s(l.cantidad));
    c.setAttribute("ClaveProdServ", checkedKey(b.doc, "c_ClaveProdServ", l.cveProSer, "ClaveProdServ"));
    c.setAttribute("ClaveUnidad", checkedKey(b.doc, "c_ClaveUnidad", l.uniMedCve, "ClaveUnidad"));
    c.setAttribute("Descripcion", l.descripcion);
    if (b.tipo == "I") {
      if (!l.uniMedida.empty())
        c.setAttribute("Unidad", l.uniMedida);
      else if (b.lFacturaGlobal)
        c.setAttribute("Unidad", "NA");
    }
    if (!l.codigo.empty()) c.setAttribute("NoIdentificacion", l.codigo);
    if (!b.v33) c.setAttribute("ObjetoImp", checkedKey(b.doc, "c_ObjetoImp", l.objetoImp, "ObjetoImp"));
    c.setAttribute("ValorUnitario", b.v33 ? amount(l.valorUnitario) : num6s(l.valorUnitario));
    l.descuento = b.tipo == "T" ? Decimal(0) : fieldNumber(lines, "DESCUENTO");
    if (!l.descuento.isZero() || !fieldNumber(lines, "DESCTOTASA").isZero()) {
      c.setAttribute("Descuento", amount(l.descuento));
      b.descuento += l.descuento.round(discountPlaces);
    }
    c.setAttribute("Importe", amount(l.importe));
    b.subtotal += l.importe.round(6);
    if (b.tipo != "T") lineaImpuestos(b, root, c, lines, taxRows, l, processed, multiImpuestos);
    ++processed;
  });
  if (processed != counted) {
    foundation::LOGDEBUG("Sin Conceptos.");
    throw BuildStop(kErrorConceptos, b.v33 ? "Los Conceptos del XML no coinciden con la información del "
                                             "Sistema\r\nRevise y Reintente"
                                           : "Existen Diferencia en los Conceptos Capturados.");
  }
}

void comprobanteImpuestos(Build& b, xml::Element root) {
  // 3.3 totals leave exempt taxes out: a voucher with only those has no totals node.
  const bool trasladosWritten =
      !b.trasladados.empty() &&
      (!b.v33 || std::any_of(b.trasladados.entries().begin(), b.trasladados.entries().end(),
                             [](const TaxEntry& t) { return t.factor != "Exento"; }));
  if (!trasladosWritten && b.retenidos.empty()) return;
  xml::Element imp = root.appendChild("cfdi:Impuestos");
  Decimal retenido = 0;
  Decimal trasladado = 0;
  bool someTaxed = false;
  if (!b.retenidos.empty()) {
    xml::Element list = imp.appendChild("cfdi:Retenciones");
    for (const TaxEntry& t : b.retenidos.entries()) {
      xml::Element e = list.appendChild("cfdi:Retencion");
      e.setAttribute("Importe", num2(t.amount));
      e.setAttribute("Impuesto", t.impuesto);
      retenido += t.amount.round(2);
    }
  }
  if (trasladosWritten) {
    xml::Element list = imp.appendChild("cfdi:Traslados");
    for (const TaxEntry& t : b.trasladados.entries()) {
      if (b.v33) {
        // 3.3 totals have no base and leave exempt taxes out.
        if (t.factor == "Exento") continue;
        xml::Element e = list.appendChild("cfdi:Traslado");
        e.setAttribute("Impuesto", t.impuesto);
        e.setAttribute("TipoFactor", t.factor);
        e.setAttribute("TasaOCuota", num6(t.rate));
        e.setAttribute("Importe", num2(t.amount));
        someTaxed = true;
        trasladado += t.amount.round(2);
        continue;
      }
      setTrasladoAttributes(list.appendChild("cfdi:Traslado"), t);
      someTaxed = someTaxed || t.factor != "Exento";
      trasladado += t.amount.round(2);
    }
  }
  if (!b.retenidos.empty()) imp.setAttribute("TotalImpuestosRetenidos", num2(retenido));
  if (trasladosWritten && (trasladado > 0 || someTaxed))
    imp.setAttribute("TotalImpuestosTrasladados", num2(trasladado));
  b.impuestoNeto = trasladado - retenido;
}

// The largest cash row's payment form (the first of equal ones).
std::string formaDePago(Build& b) {
  const auto row = largestCashRow(b.doc, fieldRaw(b.header, "SERIE"), fieldRaw(b.header, "FOLIO"));
  return row ? checkedKey(b.doc, "c_FormaPago", row->formaPago, "FormaPago") : std::string();
}

std::string metodoDePago(Build& b) {
  std::string m = fieldTrim(b.cfd, "METODOPAGO");
  if (m.empty()) {
    const std::string condicion = fieldTrim(b.header, "CONDICION");
    if (b.tipo == "I") m = condicion == "R" ? "PPD" : "PUE";
    if (b.tipo == "E") m = "PUE";
  }
  return checkedKey(b.doc, "c_MetodoPago", m, "MetodoPago");
}

std::pair<std::string, std::string> monedaTipoCambio(Build& b) {
  std::string moneda = catalogKey(fieldRaw(b.cfd, "MONEDA"));
  const Decimal rate = fieldNumber(b.cfd, "TIPOCAMBIO");
  if (moneda.empty()) {
    // Older headers hold "P"/"Pesos" or "D"/"Dolares".
    const std::string h = core::asciiUpper(fieldTrim(b.header, "MONEDA"));
    moneda = !h.empty() && h[0] == 'D' ? "USD" : "MXN";
  } else {
    moneda = core::asciiUpper(moneda);
    if (moneda == "PESOS" || moneda == "P") moneda = "MXN";
    if (moneda == "DOLARES" || moneda == "D") moneda = "USD";
  }
  moneda = checkedKey(b.doc, "c_Moneda", moneda, "Moneda");
  if (moneda == "XXX") return {moneda, {}};
  // Pesos are always at 1; an unset rate reads as 1.
  if (moneda == "MXN" || rate.isZero()) return {moneda, "1"};
  return {moneda, foundation::ZSTR(rate, 10, 6, true, true)};
}

std::string fecha(Build& b) {
  const core::Date d = fieldDate(b.header, "FECHA");
  if (d.isEmpty()) throw BuildStop(kErrorDatos, "El documento no tiene fecha.");
  std::string hora = fieldTrim(b.header, "HORA");
  if (hora.empty()) hora = "00:00:00";
  return d.toIso() + "T" + hora;
}

// A name for the dump file made of the document key: blanks as "0", anything but letters, digits,
// "-" and "_" as "_", so a series or folio can never lead out of the folder.
std::string dumpName(const std::string& key) {
  std::string name;
  for (char c : key) {
    if (c == ' ')
      name += '0';
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
             c == '_')
      name += c;
    else
      name += '_';
  }
  return (name.empty() ? std::string("CFDI") : name) + ".XML";
}

std::filesystem::path dumpFolder(const CfdiDocumentSource& doc) {
  if (!doc.dirTemp.empty()) return doc.dirTemp;
  const std::string dir = setting("DIR_TEMP");
  if (!dir.empty()) return foundation::localPath(dir);
  return core::privateTemporaryFolder();
}

void setRootAttributes(Build& b, xml::Element root, const std::string& lugar, const Decimal& total) {
  root.setAttribute("xsi:schemaLocation", b.schemaLocation);
  root.setAttribute("Version", b.v33 ? "3.3" : "4.0");
  root.setAttribute("TipoDeComprobante", b.tipo);
  root.setAttribute("Fecha", fecha(b));
  // A payment in parts or deferred (PPD) is paid in a form not known yet: "99".
  const std::string metodo = b.pagoOTraslado() ? std::string() : metodoDePago(b);
  if (!b.pagoOTraslado()) {
    const std::string forma = metodo == "PPD" ? std::string("99") : formaDePago(b);
    if (!forma.empty()) root.setAttribute("FormaPago", forma);
  }
  root.setAttribute("SubTotal", b.pagoOTraslado() ? "0" : num2(b.subtotal));
  root.setAttribute("Total", b.pagoOTraslado() ? "0" : num2(total));
  if (!b.pagoOTraslado()) {
    if (!b.descuento.round(2).isZero()) root.setAttribute("Descuento", num2(b.descuento));
    const std::string condiciones = fieldTrim(b.cfd, "CONDIPAGO");
    if (!condiciones.empty()) root.setAttribute("CondicionesDePago", condiciones);
  }
  root.setAttribute("Sello", "");
  root.setAttribute("Certificado", "");
  root.setAttribute("NoCertificado", b.doc.NoCertificado);
  root.setAttribute("LugarExpedicion", lugar);
  const std::string serie = fieldTrim(b.header, "SERIE");
  if (!serie.empty()) root.setAttribute("Serie", serie);
  const std::string folio = fieldTrim(b.header, "FOLIO");
  if (!folio.empty()) root.setAttribute("Folio", folio);
  if (!b.pagoOTraslado()) root.setAttribute("MetodoPago", metodo);
  const auto [moneda, tipoCambio] =
      b.pagoOTraslado() ? std::pair<std::string, std::string>{"XXX", ""} : monedaTipoCambio(b);
  root.setAttribute("Moneda", moneda);
  if (!tipoCambio.empty()) root.setAttribute("TipoCambio", tipoCambio);
  if (!b.v33) root.setAttribute("Exportacion", "01");
}

}  // namespace

CfdiBuild MAKEXML40(CfdiDocumentSource& doc) {
  doc.cComprobante = core::asciiUpper(foundation::trimBlanks(doc.cComprobante));
  if (doc.cComprobante == "I" || doc.cComprobante == "E" || doc.cComprobante == "P" ||
      doc.cComprobante == "T")
    return MAKECFD40(doc);
  return {};
}

namespace {

// The complements, in the order cfdi:Complemento holds them; true when one is foreign trade. The local
// taxes add to `total`.
bool complementos(Build& b, xml::Element root, Decimal& total) {
  std::vector<std::pair<const char*, xml::NewElement>> complements;
  std::string prefix;
  if (auto n = COMPLEMENTOINE11(b.doc, b.schemaLocation)) complements.emplace_back("ine", std::move(*n));
  if (auto n = COMPLEMENTOLEYENDAS10(b.doc, b.schemaLocation)) complements.emplace_back("", std::move(*n));
  if (b.tipo == "P" && b.doc.lPagos && !b.v33)
    if (auto n = COMPLEMENTOPAGOS20(b.doc, b.schemaLocation))
      complements.emplace_back("pago20", std::move(*n));
  if (b.tipo == "P" && b.v33)
    if (auto n = COMPLEMENTOPAGOS10(b.doc, b.schemaLocation))
      complements.emplace_back("pago10", std::move(*n));
  if (auto n = COMPLEMENTOIMPUESTOSLOCALES10(b.doc, b.schemaLocation, total))
    complements.emplace_back("implocal", std::move(*n));
  if (!b.v33)
    if (auto n = COMPLEMENTOCARTAPORTE31(b.doc, b.schemaLocation))
      complements.emplace_back("cartaporte31", std::move(*n));
  bool exportacion = false;
  if (auto n = COMPLEMENTOCOMERCIOEXTERIOR11(b.doc, root, b.schemaLocation)) {
    complements.emplace_back("", std::move(*n));
    exportacion = true;
  }
  // The 3.3 Carta Porte comes last, on incomes and transfers only.
  if (b.v33 && (b.tipo == "I" || b.tipo == "T"))
    if (auto n = COMPLEMENTOCARTAPORTE20(b.doc, b.schemaLocation))
      complements.emplace_back("cartaporte20", std::move(*n));
  if (!complements.empty()) {
    xml::Element holder = root.appendChild("cfdi:Complemento");
    for (auto& [ns, node] : complements) {
      const std::string p = ns;
      if (p == "ine") root.declareNamespace("ine", kIne.ns());
      if (p == "pago20") root.declareNamespace("pago20", kPago20.ns());
      if (p == "implocal") root.declareNamespace("implocal", kImpLocal.ns());
      if (p == "cartaporte31") root.declareNamespace("cartaporte31", kCartaPorte31.ns());
      if (p == "pago10") root.declareNamespace("pago10", kPago10.ns());
      if (p == "cartaporte20") root.declareNamespace("cartaporte20", kCartaPorte20.ns());
      holder.append(std::move(node));
    }
  }
  return exportacion;
}

// An income's or a credit note's subtotal and total as built must be those the document stored.
void checkStoredTotals(const Build& b, const Decimal& total) {
  const Decimal storedSubtotal = fieldNumber(b.header, "SUBTOTAL").round(2);
  const Decimal storedTotal = fieldNumber(b.header, "TOTAL").round(2);
  if (b.subtotal.round(2) != storedSubtotal)
    throw BuildStop(kErrorSubtotales, "Existen Diferencia con los Subtotales.\r\nXML: " + num2(b.subtotal) +
                                          " | Datos: " + num2(storedSubtotal));
  if (total.round(2) != storedTotal)
    throw BuildStop(kErrorTotales, "Existen Diferencia con los Totales.\r\nXML: " + num2(total) +
                                       " | Datos: " + num2(storedTotal));
}

// What was built of a refused voucher stays in the temporary folder for the user to look at.
void keepRefusedTree(const CfdiDocumentSource& doc, const std::string& key, const xml::Document& tree,
                     CfdiBuild& result) {
  try {
    const std::filesystem::path folder = dumpFolder(doc);
    const std::string name = dumpName(key);
    if (foundation::isPlainFileName(name)) {
      std::filesystem::create_directories(folder);
      result.dumpFile = folder / name;
      core::replaceFileDurably(result.dumpFile, tree.root() ? tree.toString(true) : std::string());
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("No se pudo guardar el XML con error: ") + e.what());
    result.dumpFile.clear();
  }
}

// The voucher of either version; the 3.3 one differs in its receiver, number texts, totals node and
// complements, and a failed one leaves no dump file.
CfdiBuild buildVoucher(CfdiDocumentSource& doc, bool v33) {
  CfdiBuild result;
  const PlaceKeeper places(doc.oDataSet.get());
  Build b(doc);
  b.v33 = v33;
  xml::Document tree;
  try {
    if (!b.header) throw BuildStop(kErrorDatos, "No hay documento que generar.");
    b.key = documentKey(doc);
    b.tipo = core::asciiUpper(fieldTrim(b.header, "COMPROBANT"));
    if (b.tipo.empty()) b.tipo = doc.cComprobante;
    b.schemaLocation = schemaPair(v33 ? kCfdi33 : kCfdi40);

    xml::Element root = tree.setRoot("cfdi:Comprobante");
    root.declareNamespace("xsi", kNsXsi);
    root.declareNamespace("cfdi", (v33 ? kCfdi33 : kCfdi40).ns());

    informacionGlobal(b, root);
    cfdiRelacionados(b, root);
    emisor(b, root);
    const std::string lugar = lugarDeExpedicion(b);
    receptor(b, root, lugar);
    conceptos(b, root);
    b.subtotal = b.subtotal.round(6);
    b.descuento = b.descuento.round(2);
    comprobanteImpuestos(b, root);
    Decimal total = b.subtotal.round(2) + b.impuestoNeto - b.descuento;

    const bool exportacion = complementos(b, root, total);
    setRootAttributes(b, root, lugar, total);
    // A voucher with foreign trade is a definitive export.
    if (exportacion && !v33) root.setAttribute("Exportacion", "02");

    if (b.tipo == "I" || b.tipo == "E") checkStoredTotals(b, total);
    result.xml = std::move(tree);
    return result;
  } catch (const BuildStop& e) {
    result.nErrorXML = e.number();
    result.cErrorXML = e.what();
  } catch (const core::NumericError& e) {
    result.nErrorXML = kErrorDatos;
    result.cErrorXML = std::string("Un importe del documento no cabe en el XML: ") + e.what();
  } catch (const xml::XmlError& e) {
    result.nErrorXML = kErrorDatos;
    result.cErrorXML = std::string("El documento tiene un texto que no puede ir en el XML: ") + e.what();
  }
  if (v33) return result;
  keepRefusedTree(doc, b.key, tree, result);
  return result;
}

}  // namespace

CfdiBuild MAKECFD40(CfdiDocumentSource& doc) {
  return buildVoucher(doc, false);
}

CfdiBuild MAKEXML33(CfdiDocumentSource& doc) {
  doc.cComprobante = core::asciiUpper(foundation::trimBlanks(doc.cComprobante));
  if (doc.cComprobante == "I" || doc.cComprobante == "E" || doc.cComprobante == "T") return MAKECFD33(doc);
  if (doc.cComprobante == "P") return MAKEXMLCOMPROBANTEPAGO(doc);
  return {};
}

CfdiBuild MAKECFD33(CfdiDocumentSource& doc) {
  return buildVoucher(doc, true);
}

CfdiBuild MAKEXMLCOMPROBANTEPAGO(CfdiDocumentSource& doc) {
  return buildVoucher(doc, true);
}

}  // namespace noravik::cfdi_xml
