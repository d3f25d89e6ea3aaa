#include "cfdi_services/cadena_nativa.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/xml/node_view.h"

namespace noravik::cfdi_services {

namespace {

constexpr std::string_view kXsl = "http://www.w3.org/1999/XSL/Transform";

using xml::Element;

// An element name: namespace and local name.
struct Nombre {
  std::string ns;
  std::string local;
  bool operator<(const Nombre& o) const { return std::tie(ns, local) < std::tie(o.ns, o.local); }
  bool operator==(const Nombre& o) const = default;
};

bool coincide(Element e, const Nombre& n) {
  return xml::hasName(e, n.ns, n.local);
}

// What an XPath selects, in the forms the SAT's stylesheets use: "." , "./*", and a path of child
// steps ("./a:B/a:C" or "a:B"), the last of which may be at any depth (".//a:B").
struct Ruta {
  enum class Tipo { Propio, Hijos, Pasos } tipo = Tipo::Propio;
  std::vector<Nombre> pasos;
  bool descendiente = false;
};

// The template of an xsl:apply-templates is found when the walk meets each element ("./*").
constexpr int kEnElMomento = -2;

struct Instruccion {
  enum class Tipo { Atributo, ParaCada, Aplica, Si } tipo;
  std::string atributo = {};  // Atributo
  bool requerido = false;
  Ruta ruta = {};                        // ParaCada, Aplica, Si
  std::vector<Instruccion> cuerpo = {};  // ParaCada, Si
  int destino = kEnElMomento;            // Aplica: the template of the selected elements, -1 none
};
using Cuerpo = std::vector<Instruccion>;

struct Plantilla {
  Nombre nombre;
  bool opaca = false;  // written with forms the walk does not follow, or matched twice
  Cuerpo cuerpo;
};

// Thrown while reading a template written with a form the walk does not follow.
struct Opaca {};
// Thrown during a walk that reaches a node it leaves to the engine.
struct Desconocido {};

}  // namespace

struct CadenaNativa::Programa {
  Nombre raiz;
  std::vector<Plantilla> plantillas;
  // (local name, namespace) of each template, sorted, for the look-ups made during a walk.
  std::vector<std::pair<std::pair<std::string, std::string>, int>> indice;

  int buscar(std::string_view ns, std::string_view local) const {
    auto it = std::lower_bound(
        indice.begin(), indice.end(), std::pair{local, ns}, [](const auto& a, const auto& b) {
          return std::pair<std::string_view, std::string_view>(a.first.first, a.first.second) < b;
        });
    return it != indice.end() && it->first.first == local && it->first.second == ns ? it->second : -1;
  }
};

namespace {

using Programa = CadenaNativa::Programa;

std::string_view recorta(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool esNcName(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.' || c >= 0x80;
    if (!ok) return false;
  }
  unsigned char first = static_cast<unsigned char>(s.front());
  return !(first >= '0' && first <= '9') && first != '-' && first != '.';
}

// A QName of a pattern or a path, its prefix looked up where it is written.
Nombre nombreDe(std::string_view qname, Element donde) {
  size_t colon = qname.find(':');
  if (colon == std::string_view::npos) {
    if (!esNcName(qname)) throw Opaca{};
    return Nombre{std::string(), std::string(qname)};
  }
  std::string_view prefijo = qname.substr(0, colon), local = qname.substr(colon + 1);
  if (!esNcName(prefijo) || !esNcName(local)) throw Opaca{};
  auto ns = xml::namespaceOfPrefix(donde, prefijo);
  if (!ns || ns->empty()) throw Opaca{};
  return Nombre{*ns, std::string(local)};
}

Ruta rutaDe(std::string_view select, Element donde) {
  std::string_view s = recorta(select);
  Ruta r;
  if (s == ".") return r;
  if (s == "./*" || s == "*") {
    r.tipo = Ruta::Tipo::Hijos;
    return r;
  }
  r.tipo = Ruta::Tipo::Pasos;
  if (s.starts_with(".//")) {
    r.descendiente = true;
    s.remove_prefix(3);
  } else if (s.starts_with("./")) {
    s.remove_prefix(2);
  }
  while (true) {
    size_t slash = s.find('/');
    r.pasos.push_back(nombreDe(s.substr(0, slash), donde));
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  if (r.descendiente && r.pasos.size() != 1) throw Opaca{};
  return r;
}

std::string atributoDe(Element e, std::string_view nombre) {
  auto v = e.unqualifiedAttributeView(nombre);
  if (!v) throw Opaca{};
  return std::string(*v);
}

// The attributes an instruction may carry besides those it is read with.
void soloAtributos(Element e, std::initializer_list<std::string_view> permitidos) {
  for (const auto& [nombre, valor] : e.attributes()) {
    bool ok = false;
    for (std::string_view p : permitidos) ok = ok || nombre == p;
    if (!ok) throw Opaca{};
  }
}

Cuerpo cuerpoDe(Element padre);

Instruccion instruccionDe(Element e) {
  if (xml::namespaceOf(e) != kXsl || xml::hasOwnText(e)) throw Opaca{};
  std::string_view que = xml::nameOf(e);
  if (que == "call-template") {
    soloAtributos(e, {"name"});
    std::string nombre = atributoDe(e, "name");
    Element param = e.firstChild();
    if (nombre != "Requerido" && nombre != "Opcional") throw Opaca{};
    if (!param || param.nextSibling() || xml::namespaceOf(param) != kXsl ||
        xml::nameOf(param) != "with-param" || param.firstChild() || xml::hasOwnText(param))
      throw Opaca{};
    soloAtributos(param, {"name", "select"});
    if (atributoDe(param, "name") != "valor") throw Opaca{};
    const std::string select = atributoDe(param, "select");
    std::string_view sel = recorta(select);
    if (sel.starts_with("./")) sel.remove_prefix(2);
    if (!sel.starts_with("@") || !esNcName(sel.substr(1))) throw Opaca{};
    return Instruccion{.tipo = Instruccion::Tipo::Atributo,
                       .atributo = std::string(sel.substr(1)),
                       .requerido = nombre == "Requerido"};
  }
  if (que == "for-each") {
    soloAtributos(e, {"select"});
    return Instruccion{.tipo = Instruccion::Tipo::ParaCada,
                       .ruta = rutaDe(atributoDe(e, "select"), e),
                       .cuerpo = cuerpoDe(e)};
  }
  if (que == "apply-templates") {
    soloAtributos(e, {"select"});
    if (e.firstChild()) throw Opaca{};
    Ruta r = rutaDe(atributoDe(e, "select"), e);
    return Instruccion{.tipo = Instruccion::Tipo::Aplica, .ruta = std::move(r)};
  }
  if (que == "if") {
    soloAtributos(e, {"test"});
    Ruta r = rutaDe(atributoDe(e, "test"), e);
    if (r.tipo != Ruta::Tipo::Pasos) throw Opaca{};
    return Instruccion{.tipo = Instruccion::Tipo::Si, .ruta = std::move(r), .cuerpo = cuerpoDe(e)};
  }
  throw Opaca{};
}

Cuerpo cuerpoDe(Element padre) {
  if (xml::hasOwnText(padre)) throw Opaca{};
  Cuerpo c;
  for (Element e = padre.firstChild(); e; e = e.nextSibling()) c.push_back(instruccionDe(e));
  return c;
}

bool esQName(std::string_view s) {
  size_t colon = s.find(':');
  return colon == std::string_view::npos ? esNcName(s)
                                         : esNcName(s.substr(0, colon)) && esNcName(s.substr(colon + 1));
}

// ---- the walk ----

class Recorrido {
 public:
  Recorrido(const Programa& p, std::string& out) : p_(p), out_(out) {}

  void aplica(Element n, int i = kEnElMomento) {
    if (i == kEnElMomento) i = p_.buscar(xml::namespaceOf(n), xml::nameOf(n));
    if (i < 0) throw Desconocido{};
    const Plantilla& t = p_.plantillas[static_cast<size_t>(i)];
    if (t.opaca) throw Desconocido{};
    cuerpo(t.cuerpo, n);
  }

 private:
  const Programa& p_;
  std::string& out_;

  void cuerpo(const Cuerpo& c, Element ctx) {
    xml::AttributeReader atributos(ctx);
    for (const Instruccion& i : c) {
      switch (i.tipo) {
        case Instruccion::Tipo::Atributo:
          atributo(atributos, i);
          break;
        case Instruccion::Tipo::ParaCada:
          selecciona(i.ruta, ctx, [&](Element n) { cuerpo(i.cuerpo, n); });
          break;
        case Instruccion::Tipo::Aplica:
          selecciona(i.ruta, ctx, [&](Element n) { aplica(n, i.destino); });
          break;
        case Instruccion::Tipo::Si: {
          bool hay = false;
          selecciona(i.ruta, ctx, [&](Element) { hay = true; });
          if (hay) cuerpo(i.cuerpo, ctx);
          break;
        }
      }
    }
  }

  void atributo(xml::AttributeReader& atributos, const Instruccion& i) {
    const char* v = nullptr;
    try {
      v = atributos.text(i.atributo);
    } catch (const xml::XmlError&) {
      throw Desconocido{};
    }
    if (!v && !i.requerido) return;
    out_ += '|';
    if (v) valor(v);
  }

  static bool blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Which bytes end a value's plain run: its end and the blanks.
  static constexpr std::array<bool, 256> kCorte = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'\0', ' ', '\t', '\n', '\r'}) t[c] = true;
    return t;
  }();

  // Blanks trimmed at both ends and each run of them inside made one space: each run of other bytes
  // is measured as it is read and appended whole.
  void valor(const char* s) {
    while (blanco(*s)) ++s;
    while (*s) {
      const char* p = s;
      while (!kCorte[static_cast<unsigned char>(*p)]) ++p;
      out_.append(s, static_cast<size_t>(p - s));
      while (blanco(*p)) ++p;
      if (*p) out_ += ' ';
      s = p;
    }
  }

  template <typename F>
  void selecciona(const Ruta& r, Element ctx, F&& f) {
    switch (r.tipo) {
      case Ruta::Tipo::Propio:
        f(ctx);
        return;
      case Ruta::Tipo::Hijos:
        for (Element n = ctx.firstChild(); n; n = n.nextSibling()) f(n);
        return;
      case Ruta::Tipo::Pasos:
        pasos(r, 0, ctx, f);
        return;
    }
  }

  template <typename F>
  void pasos(const Ruta& r, size_t k, Element ctx, F& f) {
    const Nombre& paso = r.pasos[k];
    const bool ultimo = k + 1 == r.pasos.size();
    if (r.descendiente) {
      descendientes(paso, ctx, f);
      return;
    }
    for (Element n = ctx.firstChild(); n; n = n.nextSibling()) {
      if (!coincide(n, paso)) continue;
      if (ultimo)
        f(n);
      else
        pasos(r, k + 1, n, f);
    }
  }

  // Every descendant of that name, in document order.
  template <typename F>
  void descendientes(const Nombre& paso, Element ctx, F& f) {
    for (Element n = ctx.firstChild(); n; n = n.nextSibling()) {
      if (coincide(n, paso)) f(n);
      descendientes(paso, n, f);
    }
  }
};

// ---- the sample document ----

class Muestra {
 public:
  Muestra(const Programa& p, bool completo) : p_(p), completo_(completo) {
    // The templates that no path reaches: the complements, which may stand wherever the
    // stylesheet takes every child ("./*").
    std::set<Nombre> alcanzados{p.raiz};
    std::function<void(const Cuerpo&)> marca = [&](const Cuerpo& c) {
      for (const Instruccion& i : c) {
        if (i.ruta.tipo == Ruta::Tipo::Pasos) alcanzados.insert(i.ruta.pasos.back());
        marca(i.cuerpo);
      }
    };
    for (const Plantilla& t : p.plantillas) marca(t.cuerpo);
    for (const Plantilla& t : p.plantillas)
      if (!t.opaca && !alcanzados.count(t.nombre)) sueltas_.push_back(&t);
  }

  std::string documento() {
    std::string attrs, hijos;
    if (!contenidoDe(p_.raiz, nullptr, attrs, hijos)) return {};
    std::string raiz = qname(p_.raiz);
    std::string decl;
    for (const auto& [ns, prefijo] : prefijos_) decl += " xmlns:" + prefijo + "=\"" + ns + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + raiz + decl + attrs + ">" + hijos + "</" + raiz +
           ">";
  }

 private:
  const Programa& p_;
  bool completo_;
  int contador_ = 0;
  std::map<std::string, std::string> prefijos_;
  std::vector<const Plantilla*> pila_;
  std::vector<const Plantilla*> sueltas_;

  std::string qname(const Nombre& n) {
    if (n.ns.empty()) return n.local;
    auto it = prefijos_.find(n.ns);
    if (it == prefijos_.end()) it = prefijos_.emplace(n.ns, "n" + std::to_string(prefijos_.size())).first;
    return it->second + ":" + n.local;
  }

  // The attributes and children of an element `n` walked by its template (`cuerpo` null) or by
  // the body of a for-each. False when the walk would leave it to the engine.
  bool contenidoDe(const Nombre& n, const Cuerpo* cuerpo, std::string& attrs, std::string& hijos) {
    const Plantilla* t = nullptr;
    if (!cuerpo) {
      int i = p_.buscar(n.ns, n.local);
      if (i < 0) return false;
      t = &p_.plantillas[static_cast<size_t>(i)];
      if (t->opaca) return false;
      if (std::find(pila_.begin(), pila_.end(), t) != pila_.end()) return true;  // no endless nesting
      pila_.push_back(t);
      cuerpo = &t->cuerpo;
    }
    bool ok = contenido(n, *cuerpo, attrs, hijos);
    if (t) pila_.pop_back();
    return ok;
  }

  bool contenido(const Nombre& n, const Cuerpo& cuerpo, std::string& attrs, std::string& hijos) {
    for (const Instruccion& i : cuerpo) {
      if (i.tipo != Instruccion::Tipo::Atributo) continue;
      if (!completo_ && !i.requerido) continue;
      attrs += " " + i.atributo + "=\" &#9;" + i.atributo + " " + std::to_string(++contador_) +
               " &#10;&#13;ñ  x \"";
    }
    // Children in the reverse of the stylesheet's order.
    for (auto it = cuerpo.rbegin(); it != cuerpo.rend(); ++it) {
      const Instruccion& i = *it;
      switch (i.tipo) {
        case Instruccion::Tipo::Atributo:
          break;
        case Instruccion::Tipo::Si:
          hijos += cadenaDe(i.ruta, nullptr, false);
          if (!contenido(n, i.cuerpo, attrs, hijos)) return false;
          break;
        case Instruccion::Tipo::ParaCada:
        case Instruccion::Tipo::Aplica: {
          const Cuerpo* propio = i.tipo == Instruccion::Tipo::ParaCada ? &i.cuerpo : nullptr;
          if (i.ruta.tipo == Ruta::Tipo::Propio) {
            if (!contenidoDe(n, propio, attrs, hijos)) return false;
          } else if (i.ruta.tipo == Ruta::Tipo::Hijos) {
            // Each complement once, where the first such instruction is met.
            for (const Plantilla* t : sueltas_) hijos += elemento(t->nombre, propio, true);
            sueltas_.clear();
          } else {
            hijos += cadenaDe(i.ruta, propio, true);
          }
          break;
        }
      }
    }
    return true;
  }

  // One element with its content, or nothing when the walk would leave it to the engine.
  std::string elemento(const Nombre& n, const Cuerpo* cuerpo, bool lleno) {
    std::string attrs, hijos;
    if (lleno && !contenidoDe(n, cuerpo, attrs, hijos)) return {};
    std::string q = qname(n);
    return hijos.empty() ? "<" + q + attrs + "/>" : "<" + q + attrs + ">" + hijos + "</" + q + ">";
  }

  // The elements of a path: the last one twice, first with all it holds, then with its attributes
  // only.
  std::string cadenaDe(const Ruta& r, const Cuerpo* cuerpo, bool lleno) {
    const Nombre& ultimo = r.pasos.back();
    std::string s = elemento(ultimo, cuerpo, lleno);
    if (s.empty()) return {};
    if (lleno) {
      std::string attrs, hijos;
      contenidoDe(ultimo, cuerpo, attrs, hijos);
      std::string q = qname(ultimo);
      s += "<" + q + attrs + "/>";
    }
    for (size_t k = r.pasos.size() - 1; k-- > 0;) {
      std::string q = qname(r.pasos[k]);
      s = "<" + q + ">" + s + "</" + q + ">";
    }
    return s;
  }
};

// Sets the template of each xsl:apply-templates whose elements' name is known where it is written:
// the last step of its path, or the context's name for ".".
void enlaza(const Programa& p, Cuerpo& c, const std::optional<Nombre>& contexto) {
  for (Instruccion& i : c) {
    std::optional<Nombre> seleccionado;
    if (i.ruta.tipo == Ruta::Tipo::Propio) seleccionado = contexto;
    if (i.ruta.tipo == Ruta::Tipo::Pasos) seleccionado = i.ruta.pasos.back();
    if (i.tipo == Instruccion::Tipo::Aplica)
      i.destino = seleccionado ? p.buscar(seleccionado->ns, seleccionado->local) : kEnElMomento;
    if (i.tipo == Instruccion::Tipo::ParaCada) enlaza(p, i.cuerpo, seleccionado);
    if (i.tipo == Instruccion::Tipo::Si) enlaza(p, i.cuerpo, contexto);
  }
}

}  // namespace

std::optional<CadenaNativa> CadenaNativa::compile(const xslt::Stylesheet& sheet) {
  auto rules = sheet.rules();
  if (!rules) return std::nullopt;
  auto p = std::make_shared<Programa>();
  bool conRaiz = false;
  std::map<Nombre, int> vistas;
  try {
    for (const xslt::Stylesheet::Rule& r : *rules) {
      if (r.match.empty() || r.withMode) continue;  // named templates are read where they are called
      if (r.match == "/") {
        // "|", the root element's template, "||"; of two such templates the engine takes the later.
        Element a = r.element.firstChild();
        if (!a || a.nextSibling() || xml::namespaceOf(a) != kXsl || xml::nameOf(a) != "apply-templates" ||
            a.firstChild())
          return std::nullopt;
        soloAtributos(a, {"select"});
        const std::string select = atributoDe(a, "select");
        std::string_view sel = recorta(select);
        if (!sel.starts_with("/") || sel.substr(1).find('/') != std::string_view::npos) return std::nullopt;
        p->raiz = nombreDe(sel.substr(1), a);
        conRaiz = true;
        continue;
      }
      if (!esQName(r.match)) return std::nullopt;  // a pattern that may match any element
      Plantilla t{nombreDe(r.match, r.element), false, {}};
      try {
        if (r.withPriority) throw Opaca{};
        t.cuerpo = cuerpoDe(r.element);
      } catch (const Opaca&) {
        t.opaca = true;
        t.cuerpo.clear();
      }
      auto [it, nueva] = vistas.emplace(t.nombre, static_cast<int>(p->plantillas.size()));
      if (!nueva) {
        p->plantillas[static_cast<size_t>(it->second)].opaca = true;  // which one wins is the engine's
        continue;
      }
      p->plantillas.push_back(std::move(t));
    }
  } catch (const Opaca&) {
    return std::nullopt;
  } catch (const xml::XmlError&) {
    return std::nullopt;
  }
  if (!conRaiz) return std::nullopt;
  for (const auto& [n, i] : vistas) p->indice.push_back({{n.local, n.ns}, i});
  std::sort(p->indice.begin(), p->indice.end());
  for (Plantilla& t : p->plantillas) enlaza(*p, t.cuerpo, t.nombre);
  return CadenaNativa(std::move(p));
}

std::optional<std::string> CadenaNativa::cadena(const xslt::XmlDocument& doc) const {
  // Room for as much as the last cadena of this thread took: a run seals documents of alike size.
  thread_local size_t ultima = 4096;
  std::string out;
  out.reserve(ultima);
  out += '|';
  Element root = doc.root();
  try {
    if (root && coincide(root, p_->raiz)) Recorrido(*p_, out).aplica(root);
  } catch (const Desconocido&) {
    return std::nullopt;
  }
  out += "||";
  ultima = std::max<size_t>(4096, out.size() + 64);
  return out;
}

std::string CadenaNativa::muestra(bool completo) const {
  return Muestra(*p_, completo).documento();
}

bool CadenaNativa::knows(std::string_view uri, std::string_view localName) const {
  int i = p_->buscar(uri, localName);
  return i >= 0 && !p_->plantillas[static_cast<size_t>(i)].opaca;
}

}  // namespace noravik::cfdi_services
