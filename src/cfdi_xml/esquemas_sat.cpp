#include "cfdi_xml/esquemas_sat.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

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

// ---- catalog keys looked up rather than compared one by one ----
//
// libxml2 checks an enumeration by comparing the value with each key in turn, so the catalogs' long
// lists (c_ClaveUnidad's 2,400 keys on every line) cost milliseconds on a voucher of many lines. A
// catalog type that is only a list of keys (a restriction of xs:string with whiteSpace collapse and
// enumerations) is therefore given to libxml2 without its keys, and every attribute declared with it is
// looked up after libxml2's check in a set of the same keys, its value collapsed as the schema collapses
// it: the voucher is refused for the same fields. A type is given so only when each of its uses is the
// type of an attribute of a named element, and every declaration of that attribute in an element of
// that namespace and name has that same type; any other use keeps its keys in the schema.

const char* const kXsd = "http://www.w3.org/2001/XMLSchema";

struct ListaClaves {
  std::string tipo;  // its name, as the reports name it
  std::unordered_set<std::string> claves;
};

struct Atajos {
  // The catalog schemas as libxml2 reads them, by path, where some type lost its keys.
  std::map<std::string, std::string> esquemas;
  std::map<std::string, ListaClaves> catalogos;  // by "{namespace}name"
  // By "namespace|element": the element's attributes looked up, and their catalogs.
  std::unordered_map<std::string, std::vector<std::pair<std::string, const ListaClaves*>>> porElemento;
};

std::string texto(const xmlChar* t) {
  return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

bool esXsd(const xmlNode* n, const char* nombre) {
  return n && n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST kXsd) &&
         xmlStrEqual(n->name, BAD_CAST nombre);
}

std::string propiedad(const xmlNode* n, const char* nombre) {
  xmlChar* v = xmlGetNoNsProp(n, BAD_CAST nombre);
  std::string t = texto(v);
  xmlFree(v);
  return t;
}

// A QName of a schema as "{namespace}name"; empty when its prefix is unknown.
std::string qname(xmlDoc* doc, xmlNode* n, std::string_view valor) {
  const size_t dos = valor.find(':');
  const std::string prefijo(dos == std::string_view::npos ? std::string_view() : valor.substr(0, dos));
  xmlNs* ns = xmlSearchNs(doc, n, prefijo.empty() ? nullptr : BAD_CAST prefijo.c_str());
  if (!ns && !prefijo.empty()) return {};
  return "{" + (ns ? texto(ns->href) : std::string()) + "}" +
         std::string(dos == std::string_view::npos ? valor : valor.substr(dos + 1));
}

// The value as a schema's whiteSpace collapse leaves it.
std::string colapsado(std::string_view v) {
  std::string out;
  bool blanco = false;
  for (char c : v) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blanco = !out.empty();
      continue;
    }
    if (blanco) out += ' ';
    blanco = false;
    out += c;
  }
  return out;
}

// The keys of a top-level simple type that is only a list of keys (xs:string, whiteSpace collapse,
// enumerations); nothing for any other type.
std::optional<std::unordered_set<std::string>> clavesDe(xmlDoc* doc, xmlNode* tipo) {
  xmlNode* r = nullptr;
  for (xmlNode* c = tipo->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && !esXsd(c, "annotation")) {
      if (r || !esXsd(c, "restriction")) return std::nullopt;
      r = c;
    }
  if (!r || qname(doc, r, propiedad(r, "base")) != "{" + std::string(kXsd) + "}string") return std::nullopt;
  std::unordered_set<std::string> claves;
  bool colapsa = false;
  for (xmlNode* c = r->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || esXsd(c, "annotation")) continue;
    if (esXsd(c, "whiteSpace") && propiedad(c, "value") == "collapse")
      colapsa = true;
    else if (esXsd(c, "enumeration"))
      claves.insert(colapsado(propiedad(c, "value")));
    else
      return std::nullopt;
  }
  if (!colapsa || claves.empty()) return std::nullopt;
  return claves;
}

// The schema files a set of schemas reads, from their imports and includes, each parsed once.
struct Archivo {
  std::string ruta;
  xmlDoc* doc = nullptr;
};

std::vector<Archivo> archivosDe(const std::vector<std::string>& raices) {
  std::vector<Archivo> archivos;
  std::set<std::string> vistos;
  std::vector<std::string> pendientes(raices.rbegin(), raices.rend());
  while (!pendientes.empty()) {
    const std::string ruta = sinPuntos(pendientes.back());
    pendientes.pop_back();
    if (!vistos.insert(ruta).second) continue;
    const std::string bytes = data::shippedSchemaBytes(ruta);
    xmlDoc* doc = bytes.empty() ? nullptr
                                : xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) continue;
    archivos.push_back({ruta, doc});
    const std::string carpeta = ruta.find('/') == std::string::npos ? "" : ruta.substr(0, ruta.rfind('/') + 1);
    for (xmlNode* c = xmlDocGetRootElement(doc)->children; c; c = c->next)
      if (esXsd(c, "import") || esXsd(c, "include"))
        if (const std::string donde = propiedad(c, "schemaLocation"); !donde.empty() && donde.find(':') == std::string::npos)
          pendientes.push_back(carpeta + donde);
  }
  return archivos;
}

// The named element an attribute declaration belongs to, as "namespace|name"; empty when it belongs
// to something else (a named type, an attribute group, the schema itself).
std::string elementoDe(xmlNode* a, const std::string& destino, bool calificados) {
  for (xmlNode* p = a->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
    if (esXsd(p, "element")) {
      const std::string nombre = propiedad(p, "name");
      if (nombre.empty()) return {};
      const bool global = esXsd(p->parent, "schema");
      const std::string forma = propiedad(p, "form");
      const bool calificado = global || forma == "qualified" || (forma.empty() && calificados);
      return (calificado ? destino : std::string()) + "|" + nombre;
    }
    if (esXsd(p, "attributeGroup") || esXsd(p, "schema") || (esXsd(p, "complexType") && xmlHasProp(p, BAD_CAST "name")))
      return {};
  }
  return {};
}

Atajos construyeAtajos() {
  std::vector<std::string> raices;
  for (const Complemento& c : kComplementos) raices.emplace_back(c.schema.path);
  std::vector<Archivo> archivos = archivosDe(raices);

  struct Candidato {
    xmlNode* nodo;
    size_t archivo;
    std::unordered_set<std::string> claves;
    bool valido = true;
  };
  std::map<std::string, Candidato> candidatos;  // by "{namespace}name"
  for (size_t i = 0; i < archivos.size(); ++i) {
    xmlNode* raiz = xmlDocGetRootElement(archivos[i].doc);
    const std::string destino = propiedad(raiz, "targetNamespace");
    for (xmlNode* t = raiz->children; t; t = t->next)
      if (esXsd(t, "simpleType"))
        if (auto claves = clavesDe(archivos[i].doc, t))
          candidatos.emplace("{" + destino + "}" + propiedad(t, "name"), Candidato{t, i, std::move(*claves)});
  }
  // Every declaration of each element's attribute and the type it gives it ("" inline or none), and
  // every other use of a candidate, which keeps its keys.
  std::map<std::string, std::set<std::string>> declaraciones;  // "namespace|element@attribute"
  for (const Archivo& f : archivos) {
    xmlNode* raiz = xmlDocGetRootElement(f.doc);
    const std::string destino = propiedad(raiz, "targetNamespace");
    const bool calificados = propiedad(raiz, "elementFormDefault") == "qualified";
    std::vector<xmlNode*> pila{raiz};
    while (!pila.empty()) {
      xmlNode* n = pila.back();
      pila.pop_back();
      for (xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) pila.push_back(c);
      const std::string tipo = xmlHasProp(n, BAD_CAST "type") ? qname(f.doc, n, propiedad(n, "type")) : "";
      if (esXsd(n, "attribute") && xmlHasProp(n, BAD_CAST "name")) {
        const std::string elemento = elementoDe(n, destino, calificados);
        if (!elemento.empty() && propiedad(n, "form") != "qualified") {
          declaraciones[elemento + "@" + propiedad(n, "name")].insert(tipo);
          continue;
        }
      }
      std::vector<std::string> usos;
      if (!tipo.empty()) usos.push_back(tipo);
      for (const char* campo : {"base", "itemType"})
        if (xmlHasProp(n, BAD_CAST campo)) usos.push_back(qname(f.doc, n, propiedad(n, campo)));
      const std::string miembros = propiedad(n, "memberTypes");
      for (size_t a = 0; a < miembros.size();) {
        size_t b = miembros.find(' ', a);
        if (b == std::string::npos) b = miembros.size();
        if (b > a) usos.push_back(qname(f.doc, n, std::string_view(miembros).substr(a, b - a)));
        a = b + 1;
      }
      for (const std::string& u : usos)
        if (auto it = candidatos.find(u); it != candidatos.end()) it->second.valido = false;
    }
  }
  for (const auto& [clave, tipos] : declaraciones)
    if (tipos.size() > 1)
      for (const std::string& t : tipos)
        if (auto it = candidatos.find(t); it != candidatos.end()) it->second.valido = false;

  Atajos a;
  std::set<size_t> cambiados;
  for (auto& [nombre, c] : candidatos) {
    if (!c.valido) continue;
    ListaClaves& cat = a.catalogos[nombre];
    cat.tipo = nombre.substr(nombre.find('}') + 1);
    cat.claves = std::move(c.claves);
    xmlNode* r = nullptr;
    for (xmlNode* k = c.nodo->children; k; k = k->next)
      if (esXsd(k, "restriction")) r = k;
    for (xmlNode* k = r->children; k;) {
      xmlNode* siguiente = k->next;
      if (esXsd(k, "enumeration")) {
        xmlUnlinkNode(k);
        xmlFreeNode(k);
      }
      k = siguiente;
    }
    cambiados.insert(c.archivo);
  }
  for (const auto& [clave, tipos] : declaraciones) {
    const auto it = a.catalogos.find(*tipos.begin());
    if (tipos.size() != 1 || it == a.catalogos.end()) continue;
    const size_t arroba = clave.rfind('@');
    a.porElemento[clave.substr(0, arroba)].emplace_back(clave.substr(arroba + 1), &it->second);
  }
  for (size_t i : cambiados) {
    xmlChar* bytes = nullptr;
    int n = 0;
    xmlDocDumpMemoryEnc(archivos[i].doc, &bytes, &n, "UTF-8");
    if (bytes) a.esquemas[archivos[i].ruta] = std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    xmlFree(bytes);
  }
  for (const Archivo& f : archivos) xmlFreeDoc(f.doc);
  return a;
}

// Built once per process; never destroyed (see esquemaPara).
const Atajos& atajos() {
  static const Atajos& a = *new Atajos(construyeAtajos());
  return a;
}

// Whether the schemas read now are the ones with the catalogs' keys taken out (set while esquemaPara
// parses, under its lock).
bool sinClaves = false;

int esNuestro(const char* uri) {
  return uri && std::string_view(uri).starts_with(kEsquema) ? 1 : 0;
}
void* abre(const char* uri) {
  const std::string ruta = sinPuntos(std::string_view(uri).substr(kEsquema.size()));
  if (sinClaves)
    if (const auto it = atajos().esquemas.find(ruta); it != atajos().esquemas.end())
      return new Lectura{it->second, 0};
  std::string bytes = data::shippedSchemaBytes(ruta);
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
xmlSchemaPtr esquemaPara(const std::vector<const Complemento*>& usados, bool conAtajos) {
  static std::once_flag registro;
  std::call_once(registro, [] { xmlRegisterInputCallbacks(esNuestro, abre, lee, cierra); });
  static std::mutex mutex;
  // Kept for the life of the process and never destroyed: a map torn down at exit would leave its
  // schemas unreachable while other exit handlers may still validate.
  static auto& cache = *new std::map<std::string, xmlSchemaPtr>;
  std::string clave = conAtajos ? "" : "publicados|";
  for (const Complemento* c : usados) clave += std::string(c->regla) + "|";
  const std::lock_guard lock(mutex);
  if (const auto it = cache.find(clave); it != cache.end()) return it->second;
  if (conAtajos) atajos();  // read before the parse below reads through it
  sinClaves = conAtajos;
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
  sinClaves = false;
  if (!schema) foundation::LOGDEBUG("Error al leer los esquemas del SAT: " + clave);
  cache[clave] = schema;
  return schema;
}

// ---- the schema's reports in the clerk's words ----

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

// The attributes of the catalogs whose keys libxml2 was not given, looked up in their keys; each key
// missing is reported as libxml2 reports a value outside an enumeration.
void revisaClaves(const xmlNode* raiz, const Atajos& a, Recolector& recolector) {
  std::string clave;
  std::vector<const xmlNode*> pila{raiz};
  const size_t antes = recolector.reportes.size();
  while (!pila.empty()) {
    const xmlNode* n = pila.back();
    pila.pop_back();
    for (const xmlNode* c = n->last; c; c = c->prev)
      if (c->type == XML_ELEMENT_NODE) pila.push_back(c);
    clave.assign(n->ns ? reinterpret_cast<const char*>(n->ns->href) : "");
    clave += '|';
    clave += reinterpret_cast<const char*>(n->name);
    const auto it = a.porElemento.find(clave);
    if (it == a.porElemento.end()) continue;
    for (const auto& [nombre, lista] : it->second) {
      xmlAttr* attr = xmlHasNsProp(n, BAD_CAST nombre.c_str(), nullptr);
      if (!attr) continue;
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr));
      std::string valor = texto(v);
      xmlFree(v);
      if (lista->claves.contains(colapsado(valor))) continue;
      Reporte r;
      r.elemento = n;
      r.atributo = nombre;
      r.valor = std::move(valor);
      r.tipo = lista->tipo;
      r.esFaceta = true;
      r.explicacion = "no es un valor que el SAT admita aquí.";
      recolector.reportes.push_back(std::move(r));
    }
  }
  if (recolector.reportes.size() == antes || antes == 0) return;
  // Among libxml2's reports in document order.
  std::unordered_map<const xmlNode*, size_t> orden;
  pila.assign(1, raiz);
  while (!pila.empty()) {
    const xmlNode* n = pila.back();
    pila.pop_back();
    orden.emplace(n, orden.size());
    for (const xmlNode* c = n->last; c; c = c->prev)
      if (c->type == XML_ELEMENT_NODE) pila.push_back(c);
  }
  std::stable_sort(recolector.reportes.begin(), recolector.reportes.end(),
                   [&](const Reporte& x, const Reporte& y) { return orden[x.elemento] < orden[y.elemento]; });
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

namespace {

std::vector<FaltaSat> revisaContra(const xml::Document& comprobante, bool conAtajos) {
  xmlDocPtr doc = comprobante.raw();
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!root || !root->ns || !xmlStrEqual(root->ns->href, BAD_CAST kCfdi40.ns().c_str())) return {};
  xmlSchemaPtr schema = esquemaPara(complementosDe(root), conAtajos);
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
    if (conAtajos) revisaClaves(root, atajos(), recolector);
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

}  // namespace

std::vector<FaltaSat> revisaEsquemaSat(const xml::Document& comprobante) {
  return revisaContra(comprobante, true);
}

std::vector<FaltaSat> revisaEsquemaSatPublicado(const xml::Document& comprobante) {
  return revisaContra(comprobante, false);
}

}  // namespace noravik::cfdi_xml
