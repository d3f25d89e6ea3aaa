#include "cfdi_xml/esquemas_sat.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "cfdi_xml/build_support.h"
#include "data/catsat_shipped.h"
#include "foundation/logs/debug.h"

namespace noravik::cfdi_xml {

namespace {

// The shipped schemas are read through this scheme; a schema's relative imports resolve within it.
constexpr std::string_view kEsquema = "noravik-xsd:///";

struct Complemento {
  Schema schema;      // its path as in the SAT's tree under cfd/
  const char* regla;  // the rule's suffix
};
constexpr Complemento kComplementos[] = {
    {kCfdi40, "cfdi"},
    {kPago20, "pagos"},
    {kCartaPorte31, "cartaporte"},
    {kCce11, "comercioexterior"},
    {kIne, "ine"},
    {kLeyendas, "leyendas"},
    {kIedu, "iedu"},
    {kImpLocal, "implocal"},
};

const Complemento* complementoDe(const xmlNs* ns) {
  if (!ns || !ns->href) return nullptr;
  for (const Complemento& c : kComplementos)
    if (c.schema.ns() == reinterpret_cast<const char*>(ns->href)) return &c;
  return nullptr;
}

// ---- the shipped schemas as libxml2 inputs ----

// "a/b/../c/./d" as "a/c/d".
std::string sinPuntos(std::string_view ruta) {
  std::vector<std::string> partes;
  size_t at = 0;
  while (at <= ruta.size()) {
    size_t fin = ruta.find('/', at);
    if (fin == std::string_view::npos) fin = ruta.size();
    const std::string_view parte = ruta.substr(at, fin - at);
    if (parte == "..") {
      if (!partes.empty()) partes.pop_back();
    } else if (!parte.empty() && parte != ".") {
      partes.emplace_back(parte);
    }
    at = fin + 1;
  }
  std::string out;
  for (const std::string& p : partes) out += (out.empty() ? "" : "/") + p;
  return out;
}

struct Lectura {
  std::string bytes;
  size_t at = 0;
};

int esNuestro(const char* uri) {
  return uri && std::string_view(uri).starts_with(kEsquema) ? 1 : 0;
}
void* abre(const char* uri) {
  std::string bytes = data::shippedSchemaBytes(sinPuntos(std::string_view(uri).substr(kEsquema.size())));
  if (bytes.empty()) return nullptr;
  return new Lectura{std::move(bytes), 0};
}
int lee(void* context, char* buffer, int len) {
  auto* l = static_cast<Lectura*>(context);
  const size_t n = std::min(static_cast<size_t>(len), l->bytes.size() - l->at);
  std::memcpy(buffer, l->bytes.data() + l->at, n);
  l->at += n;
  return static_cast<int>(n);
}
int cierra(void* context) {
  delete static_cast<Lectura*>(context);
  return 0;
}

void sinMensajes(void*, xmlErrorPtr) {}

// The schema of the voucher with one set of complements, read once per process; null when it cannot be
// read (then nothing is checked against it: the provider still checks).
xmlSchemaPtr esquemaPara(const std::vector<const Complemento*>& usados) {
  static std::once_flag registro;
  std::call_once(registro, [] { xmlRegisterInputCallbacks(esNuestro, abre, lee, cierra); });
  static std::mutex mutex;
  // Kept for the life of the process and never destroyed: a map torn down at exit would leave its
  // schemas unreachable while other exit handlers may still validate.
  static auto& cache = *new std::map<std::string, xmlSchemaPtr>;
  std::string clave;
  for (const Complemento* c : usados) clave += std::string(c->regla) + "|";
  const std::lock_guard lock(mutex);
  if (const auto it = cache.find(clave); it != cache.end()) return it->second;
  std::string envoltura = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
)";
  for (const Complemento* c : usados)
    envoltura += std::string("  <xs:import namespace=\"") + c->schema.ns() + "\" schemaLocation=\"" +
                 std::string(kEsquema) + c->schema.path + "\"/>\n";
  envoltura += "</xs:schema>\n";
  xmlSchemaParserCtxtPtr parser =
      xmlSchemaNewMemParserCtxt(envoltura.data(), static_cast<int>(envoltura.size()));
  xmlSchemaPtr schema = nullptr;
  if (parser) {
    xmlSchemaSetParserStructuredErrors(parser, sinMensajes, nullptr);
    schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
  }
  if (!schema) foundation::LOGDEBUG("Error al leer los esquemas del SAT: " + clave);
  cache[clave] = schema;
  return schema;
}

// ---- the schema's reports in the clerk's words ----

std::string texto(const xmlChar* t) {
  return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// The text between the first `abre` after `desde` and the next `cierra`.
std::string entre(const std::string& s, std::string_view abre, std::string_view cierra, size_t desde = 0) {
  const size_t a = s.find(abre, desde);
  if (a == std::string::npos) return {};
  const size_t b = s.find(cierra, a + abre.size());
  return b == std::string::npos ? std::string() : s.substr(a + abre.size(), b - a - abre.size());
}

// "{namespace}Name" as "Name", through a whole text.
std::string sinEspacios(std::string s) {
  for (size_t a; (a = s.find('{')) != std::string::npos;) {
    const size_t b = s.find('}', a);
    if (b == std::string::npos) break;
    s.erase(a, b - a + 1);
  }
  return s;
}

// The element's name, with its position among siblings of the same name when it has such siblings.
std::string nombreDe(const xmlNode* e) {
  const std::string nombre = texto(e->name);
  int antes = 0, total = 0;
  for (const xmlNode* n = e->parent ? e->parent->children : e; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, e->name)) continue;
    ++total;
    if (n == e) antes = total;
  }
  return total > 1 ? nombre + " " + std::to_string(antes) : nombre;
}

// One report of the schema, gathered by node and attribute.
struct Reporte {
  const xmlNode* elemento = nullptr;
  std::string atributo, valor;
  std::string explicacion;  // the first one found
  std::string tipo;         // the SAT's type the value failed, when told
  bool esFaceta = false;
};

std::string explicacion(const std::string& m, const Reporte& r) {
  const auto faceta = [&](const char* nombre) {
    return m.find(std::string("[facet '") + nombre + "']") == 0;
  };
  if (faceta("pattern"))
    return "no tiene la forma que el SAT espera (patrón " + entre(m, "pattern '", "'.") + ").";
  if (faceta("enumeration")) return "no es un valor que el SAT admita aquí.";
  if (faceta("minInclusive") || faceta("minExclusive"))
    return "es menor que el mínimo que el SAT admite (" + entre(m, "allowed ('", "')") + ").";
  if (faceta("maxInclusive") || faceta("maxExclusive"))
    return "es mayor que el máximo que el SAT admite (" + entre(m, "allowed ('", "')") + ").";
  if (faceta("maxLength"))
    return "tiene más caracteres de los que el SAT admite (" + entre(m, "maximum length of '", "'") + ").";
  if (faceta("minLength"))
    return "tiene menos caracteres de los que el SAT exige (" + entre(m, "minimum length of '", "'") + ").";
  if (faceta("length")) return "no tiene el número de caracteres que el SAT exige.";
  if (faceta("fractionDigits"))
    return "tiene más decimales de los que el SAT admite (" + entre(m, "allowed ('", "')") + ").";
  if (faceta("totalDigits"))
    return "tiene más dígitos de los que el SAT admite (" + entre(m, "allowed ('", "')") + ").";
  if (m.find("is required but missing") != std::string::npos) return "el SAT lo requiere y falta.";
  if (m.find("is not allowed") != std::string::npos)
    return "el SAT no admite este atributo en " + nombreDe(r.elemento) + ".";
  if (m.find("This element is not expected") != std::string::npos)
    return "el SAT no admite este nodo aquí; espera " + sinEspacios(entre(m, "Expected is ", ".")) + ".";
  if (m.find("Missing child element") != std::string::npos)
    return "faltan nodos que el SAT requiere: " + sinEspacios(entre(m, "Expected is ", ".")) + ".";
  if (m.find("strict wildcard") != std::string::npos)
    return "el programa no tiene el esquema de este complemento para revisarlo.";
  if (m.find("is not a valid value of") != std::string::npos)
    return "no es un valor válido para el SAT (" + sinEspacios(r.tipo) + ").";
  return "no cumple el esquema del SAT: " + sinEspacios(m);
}

struct Recolector {
  std::vector<Reporte> reportes;

  void agrega(const xmlError* e) {
    if (!e || e->level < XML_ERR_ERROR) return;
    const auto* nodo = static_cast<const xmlNode*>(e->node);
    std::string m = texto(reinterpret_cast<const xmlChar*>(e->message));
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    // "Element '...', attribute 'X': text" or "Element '...': text".
    Reporte r;
    r.elemento = nodo && nodo->type == XML_ATTRIBUTE_NODE ? nodo->parent : nodo;
    if (nodo && nodo->type == XML_ATTRIBUTE_NODE) r.atributo = texto(nodo->name);
    const size_t cabeza = m.find("': ");
    if (m.starts_with("Element '") && cabeza != std::string::npos) {
      if (r.atributo.empty()) r.atributo = entre(m.substr(0, cabeza + 1), "attribute '", "'");
      m = m.substr(cabeza + 3);
    }
    if (r.atributo.empty()) r.atributo = entre(m, "The attribute '", "'");
    if (r.elemento && r.elemento->type == XML_ELEMENT_NODE && !r.atributo.empty()) {
      xmlChar* v = xmlGetNoNsProp(const_cast<xmlNode*>(r.elemento),
                                  reinterpret_cast<const xmlChar*>(r.atributo.c_str()));
      r.valor = texto(v);
      xmlFree(v);
    }
    // The seal writes the certificate's number, the certificate and the seal after this check.
    if (r.elemento && r.elemento->parent && r.elemento->parent->type == XML_DOCUMENT_NODE &&
        (r.atributo == "NoCertificado" || r.atributo == "Certificado" || r.atributo == "Sello"))
      return;
    r.tipo = entre(m, "atomic type '", "'");
    r.esFaceta = m.starts_with("[facet");
    // The same field's second report (its type after its facet) only tells the type.
    for (Reporte& previo : reportes)
      if (previo.elemento == r.elemento && previo.atributo == r.atributo && !r.atributo.empty()) {
        if (previo.tipo.empty()) previo.tipo = r.tipo;
        return;
      }
    r.explicacion = explicacion(m, r);
    reportes.push_back(std::move(r));
  }
};

void alRecolector(void* datos, xmlErrorPtr e) {
  static_cast<Recolector*>(datos)->agrega(e);
}

FaltaSat falta(const Reporte& r) {
  FaltaSat f;
  const Complemento* c = r.elemento ? complementoDe(r.elemento->ns) : nullptr;
  f.regla = std::string("esquema.") + (c ? c->regla : "cfdi");
  f.campo = (r.elemento ? nombreDe(r.elemento) : std::string("Comprobante")) +
            (r.atributo.empty() ? std::string() : "@" + r.atributo);
  f.valor = r.valor;
  std::string porque = r.explicacion;
  // A catalog key the SAT does not have: its catalog named.
  const std::string tipo = sinEspacios(r.tipo);
  if (tipo.starts_with("c_") &&
      (porque.starts_with("no es un valor") || porque.starts_with("no tiene la forma")))
    porque = "no es una clave del catálogo " + tipo + " del SAT.";
  f.mensaje = f.campo + " \"" + f.valor + "\": " + porque;
  return f;
}

// The namespaces of the complements a voucher carries, the voucher's own first.
std::vector<const Complemento*> complementosDe(const xmlNode* root) {
  std::set<const Complemento*> vistos{&kComplementos[0]};
  const auto mira = [&](const xmlNode* padre) {
    for (const xmlNode* n = padre ? padre->children : nullptr; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE)
        if (const Complemento* c = complementoDe(n->ns)) vistos.insert(c);
  };
  for (const xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string_view nombre = reinterpret_cast<const char*>(n->name);
    if (nombre == "Complemento") mira(n);
    if (nombre != "Conceptos") continue;
    for (const xmlNode* k = n->children; k; k = k->next)
      for (const xmlNode* cc = k->type == XML_ELEMENT_NODE ? k->children : nullptr; cc; cc = cc->next)
        if (cc->type == XML_ELEMENT_NODE && xmlStrEqual(cc->name, BAD_CAST "ComplementoConcepto")) mira(cc);
  }
  std::vector<const Complemento*> out;
  for (const Complemento& c : kComplementos)
    if (vistos.contains(&c)) out.push_back(&c);
  return out;
}

}  // namespace

std::vector<FaltaSat> revisaEsquemaSat(const xml::Document& comprobante) {
  xmlDocPtr doc = comprobante.raw();
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!root || !root->ns || !xmlStrEqual(root->ns->href, BAD_CAST kCfdi40.ns().c_str())) return {};
  xmlSchemaPtr schema = esquemaPara(complementosDe(root));
  if (!schema) return {};

  // An addenda is the receiver's, not the SAT's: out while the voucher is checked.
  std::vector<std::pair<xmlNodePtr, xmlNodePtr>> addendas;  // node, the sibling it stood before
  for (xmlNodePtr n = root->children; n;) {
    xmlNodePtr next = n->next;
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "Addenda")) {
      addendas.emplace_back(n, next);
      xmlUnlinkNode(n);
    }
    n = next;
  }
  Recolector recolector;
  if (xmlSchemaValidCtxtPtr valida = xmlSchemaNewValidCtxt(schema)) {
    xmlSchemaSetValidStructuredErrors(valida, alRecolector, &recolector);
    xmlSchemaValidateDoc(valida, doc);
    xmlSchemaFreeValidCtxt(valida);
  }
  for (auto it = addendas.rbegin(); it != addendas.rend(); ++it) {
    if (it->second)
      xmlAddPrevSibling(it->second, it->first);
    else
      xmlAddChild(root, it->first);
  }
  std::vector<FaltaSat> faltas;
  faltas.reserve(recolector.reportes.size());
  for (const Reporte& r : recolector.reportes) faltas.push_back(falta(r));
  return faltas;
}

}  // namespace noravik::cfdi_xml
