#include "cfdi_services/cadena_nativa.h"

#include <initializer_list>
#include <string_view>

namespace noravik::cfdi_services {

namespace {

constexpr const char* kCfdi = "http://www.sat.gob.mx/cfd/4";
constexpr const char* kPagos = "http://www.sat.gob.mx/Pagos20";

// One attribute as the stylesheet writes it.
struct Campo {
  const char* nombre;
  bool requerido;
};
using Campos = std::initializer_list<Campo>;

constexpr bool R = true;
constexpr bool O = false;

const Campos kComprobante = {{"Version", R},
                             {"Serie", O},
                             {"Folio", O},
                             {"Fecha", R},
                             {"FormaPago", O},
                             {"NoCertificado", R},
                             {"CondicionesDePago", O},
                             {"SubTotal", R},
                             {"Descuento", O},
                             {"Moneda", R},
                             {"TipoCambio", O},
                             {"Total", R},
                             {"TipoDeComprobante", R},
                             {"Exportacion", R},
                             {"MetodoPago", O},
                             {"LugarExpedicion", R},
                             {"Confirmacion", O}};
const Campos kInformacionGlobal = {{"Periodicidad", R}, {"Meses", R}, {"Año", R}};
const Campos kCfdiRelacionados = {{"TipoRelacion", R}};
const Campos kCfdiRelacionado = {{"UUID", R}};
const Campos kEmisor = {{"Rfc", R}, {"Nombre", R}, {"RegimenFiscal", R}, {"FacAtrAdquirente", O}};
const Campos kReceptor = {{"Rfc", R},
                          {"Nombre", R},
                          {"DomicilioFiscalReceptor", R},
                          {"ResidenciaFiscal", O},
                          {"NumRegIdTrib", O},
                          {"RegimenFiscalReceptor", R},
                          {"UsoCFDI", R}};
const Campos kConcepto = {
    {"ClaveProdServ", R}, {"NoIdentificacion", O}, {"Cantidad", R}, {"ClaveUnidad", R}, {"Unidad", O},
    {"Descripcion", R},   {"ValorUnitario", R},    {"Importe", R},  {"Descuento", O},   {"ObjetoImp", R}};
const Campos kTrasladoConcepto = {
    {"Base", R}, {"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", O}, {"Importe", O}};
const Campos kRetencionConcepto = {
    {"Base", R}, {"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", R}, {"Importe", R}};
const Campos kACuentaTerceros = {{"RfcACuentaTerceros", R},
                                 {"NombreACuentaTerceros", R},
                                 {"RegimenFiscalACuentaTerceros", R},
                                 {"DomicilioFiscalACuentaTerceros", R}};
const Campos kInformacionAduanera = {{"NumeroPedimento", R}};
const Campos kCuentaPredial = {{"Numero", R}};
const Campos kParte = {{"ClaveProdServ", R}, {"NoIdentificacion", O}, {"Cantidad", R}, {"Unidad", O},
                       {"Descripcion", R},   {"ValorUnitario", O},    {"Importe", O}};
const Campos kRetencion = {{"Impuesto", R}, {"Importe", R}};
const Campos kImpuestosRetenidos = {{"TotalImpuestosRetenidos", O}};
const Campos kImpuestosTrasladados = {{"TotalImpuestosTrasladados", O}};
const Campos kTotalesImpuestos = {{"TotalImpuestosRetenidos", O}, {"TotalImpuestosTrasladados", O}};

const Campos kPagosCampos = {{"Version", R}};
const Campos kTotales = {{"TotalRetencionesIVA", O},
                         {"TotalRetencionesISR", O},
                         {"TotalRetencionesIEPS", O},
                         {"TotalTrasladosBaseIVA16", O},
                         {"TotalTrasladosImpuestoIVA16", O},
                         {"TotalTrasladosBaseIVA8", O},
                         {"TotalTrasladosImpuestoIVA8", O},
                         {"TotalTrasladosBaseIVA0", O},
                         {"TotalTrasladosImpuestoIVA0", O},
                         {"TotalTrasladosBaseIVAExento", O},
                         {"MontoTotalPagos", R}};
const Campos kPago = {{"FechaPago", R},       {"FormaDePagoP", R},    {"MonedaP", R},
                      {"TipoCambioP", O},     {"Monto", R},           {"NumOperacion", O},
                      {"RfcEmisorCtaOrd", O}, {"NomBancoOrdExt", O},  {"CtaOrdenante", O},
                      {"RfcEmisorCtaBen", O}, {"CtaBeneficiario", O}, {"TipoCadPago", O},
                      {"CertPago", O},        {"CadPago", O},         {"SelloPago", O}};
const Campos kDoctoRelacionado = {{"IdDocumento", R}, {"Serie", O},          {"Folio", O},
                                  {"MonedaDR", R},    {"EquivalenciaDR", O}, {"NumParcialidad", R},
                                  {"ImpSaldoAnt", R}, {"ImpPagado", R},      {"ImpSaldoInsoluto", R},
                                  {"ObjetoImpDR", R}};
const Campos kRetencionDR = {
    {"BaseDR", R}, {"ImpuestoDR", R}, {"TipoFactorDR", R}, {"TasaOCuotaDR", R}, {"ImporteDR", R}};
const Campos kTrasladoDR = {
    {"BaseDR", R}, {"ImpuestoDR", R}, {"TipoFactorDR", R}, {"TasaOCuotaDR", O}, {"ImporteDR", O}};
const Campos kRetencionP = {{"ImpuestoP", R}, {"ImporteP", R}};
const Campos kTrasladoP = {
    {"BaseP", R}, {"ImpuestoP", R}, {"TipoFactorP", R}, {"TasaOCuotaP", O}, {"ImporteP", O}};

// Thrown inside the walk when the document holds something it does not know.
struct Desconocido {};

using xml::Element;

// The element children of `padre`, each of which must be one of `nombres` in namespace `ns`; text,
// comments and instructions write nothing.
template <typename F>
void hijos(Element padre, const char* ns, std::initializer_list<const char*> nombres, F&& f) {
  for (Element n = padre.firstChild(); n; n = n.nextSibling()) {
    bool conocido = false;
    for (const char* nombre : nombres) conocido = conocido || n.is(ns, nombre);
    if (!conocido) throw Desconocido{};
    f(n);
  }
}

// Every child named `nombre` (the others were already checked by the caller's walk).
template <typename F>
void cada(Element padre, const char* ns, const char* nombre, F&& f) {
  for (Element n = padre.firstChild(); n; n = n.nextSibling())
    if (n.is(ns, nombre)) f(n);
}

class Cadena {
 public:
  std::string out;

  void campos(Element e, const Campos& lista) {
    for (const Campo& c : lista) {
      std::optional<std::string_view> v;
      try {
        v = e.unqualifiedAttributeView(c.nombre);
      } catch (const xml::XmlError&) {
        throw Desconocido{};
      }
      if (!v && !c.requerido) continue;
      out += '|';
      if (v) normalizado(*v);
    }
  }

 private:
  static bool blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // Blanks trimmed at both ends and each run of them inside made one space.
  void normalizado(std::string_view s) {
    bool pendiente = false;
    bool escrito = false;
    for (char ch : s) {
      if (blanco(ch)) {
        pendiente = escrito;
        continue;
      }
      if (pendiente) out += ' ';
      pendiente = false;
      escrito = true;
      out += ch;
    }
  }
};

void hoja(Element e, const char* ns) {
  hijos(e, ns, {}, [](Element) {});
}

void impuestosConcepto(Cadena& c, Element concepto) {
  std::initializer_list<const char*> grupos = {"Traslados", "Retenciones"};
  // First every transfer of the line, then every withholding.
  for (int pasada = 0; pasada < 2; ++pasada) {
    cada(concepto, kCfdi, "Impuestos", [&](Element imp) {
      hijos(imp, kCfdi, grupos, [&](Element g) {
        bool traslados = g.is(kCfdi, "Traslados");
        hijos(g, kCfdi, {traslados ? "Traslado" : "Retencion"}, [&](Element t) {
          hoja(t, kCfdi);
          if (traslados && pasada == 0) c.campos(t, kTrasladoConcepto);
          if (!traslados && pasada == 1) c.campos(t, kRetencionConcepto);
        });
      });
    });
  }
}

void concepto(Cadena& c, Element e) {
  hijos(e, kCfdi,
        {"Impuestos", "ACuentaTerceros", "InformacionAduanera", "CuentaPredial", "ComplementoConcepto",
         "Parte"},
        [](Element h) {
          if (h.is(kCfdi, "ComplementoConcepto")) {
            hoja(h, kCfdi);  // a complement of the line is not one the walk knows
          } else if (h.is(kCfdi, "Parte")) {
            hijos(h, kCfdi, {"InformacionAduanera"}, [](Element a) { hoja(a, kCfdi); });
          } else if (!h.is(kCfdi, "Impuestos")) {
            hoja(h, kCfdi);
          }
        });
  c.campos(e, kConcepto);
  impuestosConcepto(c, e);
  cada(e, kCfdi, "ACuentaTerceros", [&](Element n) { c.campos(n, kACuentaTerceros); });
  cada(e, kCfdi, "InformacionAduanera", [&](Element n) { c.campos(n, kInformacionAduanera); });
  cada(e, kCfdi, "CuentaPredial", [&](Element n) { c.campos(n, kCuentaPredial); });
  cada(e, kCfdi, "Parte", [&](Element p) {
    c.campos(p, kParte);
    cada(p, kCfdi, "InformacionAduanera", [&](Element n) { c.campos(n, kInformacionAduanera); });
  });
}

void impuestos(Cadena& c, Element e) {
  hijos(e, kCfdi, {"Retenciones", "Traslados"}, [](Element g) {
    hijos(g, kCfdi, {g.is(kCfdi, "Traslados") ? "Traslado" : "Retencion"}, [](Element t) { hoja(t, kCfdi); });
  });
  cada(e, kCfdi, "Retenciones",
       [&](Element g) { cada(g, kCfdi, "Retencion", [&](Element n) { c.campos(n, kRetencion); }); });
  c.campos(e, kImpuestosRetenidos);
  cada(e, kCfdi, "Traslados",
       [&](Element g) { cada(g, kCfdi, "Traslado", [&](Element n) { c.campos(n, kTrasladoConcepto); }); });
  c.campos(e, kImpuestosTrasladados);
}

void doctoRelacionado(Cadena& c, Element e) {
  hijos(e, kPagos, {"ImpuestosDR"}, [](Element imp) {
    hijos(imp, kPagos, {"RetencionesDR", "TrasladosDR"}, [](Element g) {
      hijos(g, kPagos, {g.is(kPagos, "TrasladosDR") ? "TrasladoDR" : "RetencionDR"},
            [](Element t) { hoja(t, kPagos); });
    });
  });
  c.campos(e, kDoctoRelacionado);
  for (bool retenciones : {true, false}) {
    cada(e, kPagos, "ImpuestosDR", [&](Element imp) {
      cada(imp, kPagos, retenciones ? "RetencionesDR" : "TrasladosDR", [&](Element g) {
        cada(g, kPagos, retenciones ? "RetencionDR" : "TrasladoDR",
             [&](Element n) { c.campos(n, retenciones ? kRetencionDR : kTrasladoDR); });
      });
    });
  }
}

void pago(Cadena& c, Element e) {
  hijos(e, kPagos, {"DoctoRelacionado", "ImpuestosP"}, [](Element h) {
    if (!h.is(kPagos, "ImpuestosP")) return;
    hijos(h, kPagos, {"RetencionesP", "TrasladosP"}, [](Element g) {
      hijos(g, kPagos, {g.is(kPagos, "TrasladosP") ? "TrasladoP" : "RetencionP"},
            [](Element t) { hoja(t, kPagos); });
    });
  });
  c.campos(e, kPago);
  cada(e, kPagos, "DoctoRelacionado", [&](Element d) { doctoRelacionado(c, d); });
  cada(e, kPagos, "ImpuestosP", [&](Element imp) {
    cada(imp, kPagos, "RetencionesP",
         [&](Element g) { cada(g, kPagos, "RetencionP", [&](Element n) { c.campos(n, kRetencionP); }); });
    cada(imp, kPagos, "TrasladosP",
         [&](Element g) { cada(g, kPagos, "TrasladoP", [&](Element n) { c.campos(n, kTrasladoP); }); });
  });
}

void pagos(Cadena& c, Element e) {
  hijos(e, kPagos, {"Totales", "Pago"}, [](Element h) {
    if (h.is(kPagos, "Totales")) hoja(h, kPagos);
  });
  c.campos(e, kPagosCampos);
  cada(e, kPagos, "Totales", [&](Element n) { c.campos(n, kTotales); });
  cada(e, kPagos, "Pago", [&](Element n) { pago(c, n); });
}

void comprobante(Cadena& c, Element e) {
  hijos(e, kCfdi,
        {"InformacionGlobal", "CfdiRelacionados", "Emisor", "Receptor", "Conceptos", "Impuestos",
         "Complemento", "Addenda"},
        [](Element h) {
          if (h.is(kCfdi, "CfdiRelacionados"))
            hijos(h, kCfdi, {"CfdiRelacionado"}, [](Element r) { hoja(r, kCfdi); });
          else if (h.is(kCfdi, "Conceptos"))
            hijos(h, kCfdi, {"Concepto"}, [](Element) {});
          else if (h.is(kCfdi, "Complemento"))
            hijos(h, kPagos, {"Pagos"}, [](Element) {});
          else if (!h.is(kCfdi, "Impuestos") && !h.is(kCfdi, "Addenda"))  // the addenda is no part of it
            hoja(h, kCfdi);
        });
  c.campos(e, kComprobante);
  cada(e, kCfdi, "InformacionGlobal", [&](Element n) { c.campos(n, kInformacionGlobal); });
  cada(e, kCfdi, "CfdiRelacionados", [&](Element g) {
    c.campos(g, kCfdiRelacionados);
    cada(g, kCfdi, "CfdiRelacionado", [&](Element n) { c.campos(n, kCfdiRelacionado); });
  });
  cada(e, kCfdi, "Emisor", [&](Element n) { c.campos(n, kEmisor); });
  cada(e, kCfdi, "Receptor", [&](Element n) { c.campos(n, kReceptor); });
  cada(e, kCfdi, "Conceptos",
       [&](Element g) { cada(g, kCfdi, "Concepto", [&](Element n) { concepto(c, n); }); });
  cada(e, kCfdi, "Impuestos", [&](Element n) { impuestos(c, n); });
  cada(e, kCfdi, "Complemento",
       [&](Element g) { cada(g, kPagos, "Pagos", [&](Element n) { pagos(c, n); }); });
}

// Attributes of a sample element: each one's name with blanks of every kind around and inside it
// and a letter outside ASCII, or only the required ones.
std::string muestra(const Campos& lista, bool completo) {
  std::string s;
  for (const Campo& c : lista) {
    if (!completo && !c.requerido) continue;
    s += ' ';
    s += c.nombre;
    s += "=\" &#9;";
    s += c.nombre;
    s += " &#10;&#13;ñ  x \"";
  }
  return s;
}

}  // namespace

std::optional<std::string> cadenaNativa40(const xslt::XmlDocument& doc) {
  Element root = doc.root();
  Cadena c;
  c.out.reserve(1024);
  c.out += '|';
  try {
    if (root.is(kCfdi, "Comprobante")) comprobante(c, root);
  } catch (const Desconocido&) {
    return std::nullopt;
  }
  c.out += "||";
  return std::move(c.out);
}

std::string comprobanteMuestra40(bool k) {
  auto nodo = [&](const std::string& nombre, const Campos& lista, const std::string& dentro = {}) {
    std::string e = "<" + nombre + muestra(lista, k);
    return dentro.empty() ? e + "/>" : e + ">" + dentro + "</" + nombre + ">";
  };
  const Campos nada = {};
  std::string aduana = nodo("cfdi:InformacionAduanera", kInformacionAduanera);
  std::string conceptoImp =
      nodo("cfdi:Impuestos", nada,
           nodo("cfdi:Traslados", nada,
                nodo("cfdi:Traslado", kTrasladoConcepto) + nodo("cfdi:Traslado", kTrasladoConcepto)) +
               nodo("cfdi:Retenciones", nada, nodo("cfdi:Retencion", kRetencionConcepto)));
  std::string concepto = nodo("cfdi:Concepto", kConcepto,
                              conceptoImp + nodo("cfdi:ACuentaTerceros", kACuentaTerceros) + aduana + aduana +
                                  nodo("cfdi:CuentaPredial", kCuentaPredial) +
                                  nodo("cfdi:Parte", kParte, aduana + aduana) + nodo("cfdi:Parte", kParte));
  std::string impuestos = nodo("cfdi:Impuestos", kTotalesImpuestos,
                               nodo("cfdi:Retenciones", nada,
                                    nodo("cfdi:Retencion", kRetencion) + nodo("cfdi:Retencion", kRetencion)) +
                                   nodo("cfdi:Traslados", nada, nodo("cfdi:Traslado", kTrasladoConcepto)));
  std::string impuestosDR =
      nodo("pago20:ImpuestosDR", nada,
           nodo("pago20:TrasladosDR", nada, nodo("pago20:TrasladoDR", kTrasladoDR)) +
               nodo("pago20:RetencionesDR", nada,
                    nodo("pago20:RetencionDR", kRetencionDR) + nodo("pago20:RetencionDR", kRetencionDR)));
  std::string impuestosP =
      nodo("pago20:ImpuestosP", nada,
           nodo("pago20:TrasladosP", nada,
                nodo("pago20:TrasladoP", kTrasladoP) + nodo("pago20:TrasladoP", kTrasladoP)) +
               nodo("pago20:RetencionesP", nada, nodo("pago20:RetencionP", kRetencionP)));
  std::string pago = nodo("pago20:Pago", kPago,
                          nodo("pago20:DoctoRelacionado", kDoctoRelacionado, impuestosDR) +
                              nodo("pago20:DoctoRelacionado", kDoctoRelacionado) + impuestosP);
  std::string pagos = nodo("pago20:Pagos", kPagosCampos, nodo("pago20:Totales", kTotales) + pago + pago);
  // The children written in an order other than the stylesheet's, to show that its order is kept.
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
         "xmlns:pago20=\"http://www.sat.gob.mx/Pagos20\"" +
         muestra(kComprobante, k) + ">" + nodo("cfdi:Complemento", nada, pagos) +
         nodo("cfdi:Receptor", kReceptor) + nodo("cfdi:Emisor", kEmisor) +
         nodo("cfdi:InformacionGlobal", kInformacionGlobal) +
         nodo("cfdi:CfdiRelacionados", kCfdiRelacionados,
              nodo("cfdi:CfdiRelacionado", kCfdiRelacionado) +
                  nodo("cfdi:CfdiRelacionado", kCfdiRelacionado)) +
         nodo("cfdi:CfdiRelacionados", kCfdiRelacionados) +
         nodo("cfdi:Conceptos", nada, concepto + concepto) + impuestos +
         "<cfdi:Addenda><x Version=\"9\">texto</x></cfdi:Addenda></cfdi:Comprobante>";
}

}  // namespace noravik::cfdi_services
