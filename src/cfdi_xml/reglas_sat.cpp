/*
 * Checks a CFDI 4.0 voucher, given as a libxml2 tree, against the SAT's rules, and returns each
 * rule it breaks as a FaltaSat. The rules compare attributes with SAT catalog text files, which
 * are parsed once and cached until the file's size or write time changes. A Revision walks the
 * sections in a fixed order. comprobante() sets the currency and its decimals, which impuestos()
 * uses for rounding. conceptos() adds up each concept's bases and amounts, and impuestos() then
 * compares those sums with the voucher's tax summary and its totals.
 */
#include "cfdi_xml/reglas_sat.h"

#include <libxml/tree.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "cfdi_xml/reglas_sat_revision.h"
#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "data/catsat_text.h"
#include "foundation/logs/debug.h"
#include "foundation/text/chars.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_xml {

namespace fs = std::filesystem;
using core::Decimal;

namespace detalle {

// Compared exactly with Receptor@Rfc. A match skips the checks of régimen and uso against the
// person type, and turns on the generic-receiver rules in receptor().
const std::string kGenericoNacional = "XAXX010101000";
const std::string kGenericoExtranjero = "XEXX010101000";
// Together with the national generic RFC and no InformacionGlobal node, this name raises
// receptor.generico.global.
const std::string kPublicoEnGeneral = "PUBLICO EN GENERAL";

// ---- the catalogs, read once and kept while their files stay as they were ----

bool esSi(const std::string& t) {
  // Byte-exact matches only. Any other text, the empty cell included, reads as no.
  return t == "Sí" || t == "Si" || t == "SI" || t == "SÍ" || t == "1" || t == "true";
}

// A file's size and time of its last write, read in one look at the file (each seal looks at every
// catalog it checks).
struct Sello {
  // Stays 0 for anything that is not a regular file, so a folder's seal rests on its write time
  // alone.
  std::uintmax_t size = 0;
  // Seconds and nanoseconds folded into one count, so two writes within the same second still give
  // different seals.
  long long time = 0;  // nanoseconds
  bool operator==(const Sello&) const = default;
};
// Nothing when stat fails. Comparing two seals is how the cache tells whether a file or folder
// changed, and a vanished file never equals its stored seal.
std::optional<Sello> selloDe(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  Sello s;
  s.time = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  if (S_ISREG(st.st_mode)) s.size = static_cast<std::uintmax_t>(st.st_size);
  return s;
}

// The file of that name in the folder, letter case aside; empty when there is none.
fs::path archivoEn(const fs::path& folder, const std::string& file) {
  std::error_code ec;
  // Both sides are lowered in ASCII only: "CATMONEDA.TXT" matches "catMoneda.txt", but non-ASCII
  // letters must match byte for byte.
  const std::string buscado = core::asciiLower(file);
  // An error opening or advancing the listing ends the search and returns the empty path, the same
  // as not found. The first match in listing order wins.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (core::asciiLower(it->path().filename().string()) == buscado) return it->path();
  return {};
}

std::string leeArchivo(const fs::path& p) {
  // Binary mode reads the bytes with no newline translation. Failure to open throws, and
  // catalogoSat catches it.
  std::ifstream in(p, std::ios::binary);
  if (!in) throw core::Error("No se pudo leer " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One cache entry. With an empty archivo and a zero sello, it records "looked and found nothing"
// as of the folder seal in carpeta.
struct Cargado {
  fs::path archivo;  // empty: not there when the folder had `carpeta`
  // sello is the file's seal when it was parsed. carpeta is the folder's seal at the last attempt.
  Sello sello, carpeta;
  // Shared, so a caller keeps its catalog alive even after a reload replaces the entry.
  std::shared_ptr<const Catalogo> catalogo;
};

// The catalog of `file` in `folder`; null when there is no such file or it cannot be read.
std::shared_ptr<const Catalogo> catalogoSat(const fs::path& folder, const std::string& file) {
  // One lock and one map for the whole process. The lock is held through a full parse, so callers
  // for different catalogs wait on each other.
  static std::mutex mutex;
  static std::map<std::string, Cargado> cache;
  const std::lock_guard lock(mutex);
  // Folder and file are joined by a separator byte to form the key. On first sight, operator[]
  // creates an empty entry, which falls through to a load.
  Cargado& c = cache[folder.string() + '\x1f' + file];
  if (!c.archivo.empty()) {
    // A parsed catalog is served as long as the file's seal matches. A changed or deleted file
    // triggers a new load.
    if (selloDe(c.archivo) == c.sello) return c.catalogo;
  } else if (const auto s = selloDe(folder); s && c.sello == Sello{} && c.carpeta == *s) {
    return nullptr;  // still missing: the folder is as it was
  }
  // The entry is reset first, so each early return below leaves it marking the file as missing as
  // of the folder seal.
  c = {};
  if (const auto s = selloDe(folder)) c.carpeta = *s;
  try {
    // The file's own texts ("01" stays "01" whatever type a reader would guess for its column).
    const fs::path path = archivoEn(folder, file);
    if (path.empty()) return nullptr;
    const auto sello = selloDe(path);
    if (!sello) return nullptr;
    // schema.ini is optional. Its formats, picked by file name, tell the reader how to split and
    // type each catalog's columns.
    std::map<std::string, data::CatalogTextFormat> schema;
    if (const fs::path ini = archivoEn(folder, "schema.ini"); !ini.empty())
      schema = data::parseSchemaIni(leeArchivo(ini));
    const data::CatalogTable tabla =
        data::readCatalogText(leeArchivo(path), data::formatFor(schema, path.filename().string()));
    auto cat = std::make_shared<Catalogo>();
    // Column names are lowered so lookups by lowercase names work whatever the header's case.
    for (const auto& col : tabla.columns) cat->columnas.push_back(core::asciiLower(col.name));
    // Empty rows are skipped, and each cell is trimmed of blanks. The row is indexed by its first
    // cell in filas, and todas keeps every row in file order for scans such as tasaValida's.
    for (const auto& fila : tabla.rows) {
      if (fila.empty()) continue;
      std::vector<std::string> limpia;
      limpia.reserve(fila.size());
      for (const auto& v : fila) limpia.emplace_back(foundation::trimBlanks(v));
      cat->filas.emplace(limpia.front(), limpia);
      cat->todas.push_back(std::move(limpia));
    }
    // The entry is stamped only after the whole parse succeeds.
    c.archivo = path;
    c.sello = *sello;
    c.catalogo = std::move(cat);
  } catch (const std::exception& e) {
    // A damaged catalog does not stop invoicing: the provider still checks every key.
    foundation::LOGDEBUG("Error " + file + ": " + e.what());
    // This also clears the folder seal, so a damaged file is not cached as missing, and the next
    // call tries to read it again.
    c = {};
  }
  return c.catalogo;
}

// ---- attributes, read straight from the tree (the voucher's own, in no namespace) ----

std::optional<std::string> attrOpt(const xml::Element& e, const char* nombre) {
  // A null element reads the same as an absent attribute.
  if (!e) return std::nullopt;
  // Walks libxml2's attribute list directly. Only attributes without a namespace match, so a
  // prefixed attribute with the same name is ignored.
  for (xmlAttrPtr a = e.raw()->properties; a; a = a->next)
    if (!a->ns && xmlStrEqual(a->name, reinterpret_cast<const xmlChar*>(nombre))) {
      // A present but empty attribute gives "", which is distinct from nothing.
      if (!a->children) return std::string();
      // Fast path for a single text child. Entity references or several children go through
      // Element::attribute instead.
      if (!a->children->next && a->children->type == XML_TEXT_NODE && a->children->content)
        return std::string(reinterpret_cast<const char*>(a->children->content));
      return e.attribute(nombre);  // not a plain text: read the slow way
    }
  return std::nullopt;
}
std::string attr(const xml::Element& e, const char* nombre) {
  // Absent and empty both become "", for checks that treat them alike.
  return attrOpt(e, nombre).value_or(std::string());
}

// The direct children of an element by local name (the voucher's nodes, without a walk of the tree).
std::string_view nombreLocal(const xmlNode* n) {
  // Anything up to the first colon is dropped, so "cfdi:Concepto" and "Concepto" both match
  // "Concepto". The namespace itself is not checked.
  std::string_view name(reinterpret_cast<const char*>(n->name));
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}
std::vector<xml::Element> hijos(const xml::Element& e, std::string_view nombre) {
  // Direct children only, in document order. Grandchildren of the same name are never included.
  std::vector<xml::Element> out;
  if (!e) return out;
  for (xmlNodePtr n = e.raw()->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && nombreLocal(n) == nombre) out.emplace_back(n);
  return out;
}
xml::Element hijo(const xml::Element& e, std::string_view nombre) {
  // An empty element gives an empty element back, so lookups chain. hijo(hijo(c_, "Complemento"),
  // "CartaPorte") is empty when Complemento is missing.
  if (!e) return {};
  for (xmlNodePtr n = e.raw()->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && nombreLocal(n) == nombre) return xml::Element(n);
  return {};
}

// ---- numbers as the voucher writes them ----

std::optional<Decimal> numero(const std::string& t) {
  // Empty text gives nothing without calling the parser.
  if (t.empty()) return std::nullopt;
  return Decimal::parse(t);
}
Decimal numeroO0(const std::string& t) {
  // A missing, empty or unparsable figure counts as zero in every sum and comparison that uses
  // this.
  return numero(t).value_or(Decimal());
}
int decimalesDe(const std::string& t) {
  // Counts the characters after the first dot, as written: "1.500" gives 3 and "15" gives 0.
  // Trailing zeros count, and the tolerance in fueraDeLimites rests on them.
  const size_t p = t.find('.');
  return p == std::string::npos ? 0 : static_cast<int>(t.size() - p - 1);
}
Decimal unidad(int places) {
  // One unit of the last decimal: unidad(2) is 0.01. The first 16 are built once, and larger or
  // negative places are built on each call.
  static const auto tabla = [] {
    std::array<Decimal, 16> t;
    for (int i = 0; i < 16; ++i) t[static_cast<size_t>(i)] = Decimal::fromParts(1, i);
    return t;
  }();
  return places >= 0 && places < 16 ? tabla[static_cast<size_t>(places)] : Decimal::fromParts(1, places);
}
Decimal mitad(int places) {
  // Half a unit of the last decimal: mitad(2) is 0.005, and mitad(0) is 0.5.
  static const auto tabla = [] {
    std::array<Decimal, 16> t;
    for (int i = 0; i < 16; ++i) t[static_cast<size_t>(i)] = Decimal::fromParts(5, i + 1);
    return t;
  }();
  return places >= 0 && places < 16 ? tabla[static_cast<size_t>(places)] : Decimal::fromParts(5, places + 1);
}
Decimal piso(const Decimal& x, int places) {
  // Floor at the given places. Truncation moves negatives up: -1.234 at 2 places truncates to
  // -1.23, which is above x, so one unit is taken off to give -1.24.
  const Decimal t = x.truncate(places);
  return t > x ? t - unidad(places) : t;
}
Decimal techo(const Decimal& x, int places) {
  // Ceiling at the given places: 1.231 truncates to 1.23, which is below x, so one unit is added
  // to give 1.24.
  const Decimal t = x.truncate(places);
  return t < x ? t + unidad(places) : t;
}
std::string fijo(const Decimal& d, int places) {
  return d.toFixed(places);
}

// A product outside the SAT's limits for it: from (a - half a unit of its last decimal) x (b - ...)
// truncated, to (a + ...) x (b + ...) rounded up, at the decimals the product is written with; `db`
// negative for a factor taken as exact (a rate). Nothing when the product is within.
std::optional<Limites> fueraDeLimites(const Decimal& producto, int dp, const Decimal& a, int da,
                                      const Decimal& b, int db) {
  // Quantity "3", value "33.33" and amount "100.00" miss the exact 99.99. The bounds then run from
  // floor(2.5 × 33.325 = 83.3125) = 83.31 to ceiling(3.5 × 33.335 = 116.6725) = 116.68, so 100.00
  // passes.
  if (producto == (a * b).round(dp)) return std::nullopt;  // the exact product rounded is always within
  // A rate passes db = -1 and gets no half unit. Base "100.00", rate 0.16 and amount "16.01" give
  // the bounds 15.99 (from 15.9992) and 16.01 (from 16.0008), so 16.01 passes.
  const Decimal hb = db < 0 ? Decimal() : mitad(db);
  Decimal bajo = (a - mitad(da)) * (b - hb);
  // When a factor is under half a unit, the lower product can go negative, so it is clamped to
  // zero.
  if (bajo < Decimal()) bajo = Decimal();
  Limites l{piso(bajo, dp), techo((a + mitad(da)) * (b + hb), dp)};
  if (producto >= l.inferior && producto <= l.superior) return std::nullopt;
  return l;
}

bool digitos(const std::string& t, size_t n) {
  return t.size() == n && t.find_first_not_of("0123456789") == std::string::npos;
}

// The RFC's form: 3 (company) or 4 (person) letters, "&" or "Ñ", a date and 3 characters.
bool rfcBienFormado(std::string rfc) {
  // Each two-byte "Ñ" becomes one placeholder letter, so lengths and positions count it as one
  // character.
  for (size_t at; (at = rfc.find("Ñ")) != std::string::npos;) rfc.replace(at, 2, "#");
  if (rfc.size() != 12 && rfc.size() != 13) return false;
  // 12 characters leave 3 letters and 13 leave 4. Six digits follow, then three letters or digits:
  // "ABC010101AB1" passes. Lowercase letters fail.
  const size_t letras = rfc.size() - 9;
  for (size_t i = 0; i < rfc.size(); ++i) {
    const char c = rfc[i];
    const bool letra = (c >= 'A' && c <= 'Z') || c == '&' || c == '#';
    const bool digito = c >= '0' && c <= '9';
    if (i < letras ? !letra : i < letras + 6 ? !digito : !(letra || digito)) return false;
  }
  return true;
}

std::string claveTraslado(const std::string& impuesto, const std::string& factor, const std::string& tasa) {
  // The rate as a number, however it was written ("0.16", "0.160000").
  return impuesto + "|" + factor + "|" + numeroO0(tasa).normalized().toString();
}

bool uuidBienFormado(const std::string& uuid) {
  // Fixed 36-character form with dashes at 8, 13, 18 and 23. Hex digits may be of either case.
  if (uuid.size() != 36) return false;
  for (size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// ---- the check ----

void Revision::revisa() {
  // tipo_ and conceptos_ come first because every section reads them. comprobante() must precede
  // impuestos() for the currency decimals, and conceptos() must precede it for the sums.
  tipo_ = attr(c_, "TipoDeComprobante");
  conceptos_ = hijos(hijo(c_, "Conceptos"), "Concepto");
  comprobante();
  receptor();
  conceptos();
  impuestos();
  complementos();
  if (tipo_ == "P") pagos();
  if (hijo(hijo(c_, "Complemento"), "CartaPorte")) cartaPorte();
}

void Revision::comprobante() {
  // Checked against four literal keys, not against a catalog file.
  const std::string exportacion = attr(c_, "Exportacion");
  if (exportacion.empty())
    falta("comprobante.exportacion", "Comprobante@Exportacion", exportacion,
          "el SAT lo requiere en todo CFDI 4.0 (01 No aplica, 02 Definitiva, 03 Temporal, 04 Definitiva con "
          "clave distinta).");
  else if (exportacion != "01" && exportacion != "02" && exportacion != "03" && exportacion != "04")
    falta("comprobante.exportacion", "Comprobante@Exportacion", exportacion,
          "el SAT espera 01, 02, 03 o 04 (catálogo c_Exportacion).");

  moneda_ = attr(c_, "Moneda");
  if (!enCatalogo("catMoneda.txt", moneda_))
    falta("comprobante.moneda", "Comprobante@Moneda", moneda_,
          "no es una clave del catálogo de monedas del SAT.");
  // Decimals allowed for this currency. They limit how SubTotal, Descuento and Total may be
  // written and set the rounding in impuestos().
  decimalesMoneda_ = decimalesMoneda(moneda_);
  // Passed as an optional so an absent TipoCambio is told apart from an empty one.
  tipoDeCambio("comprobante.tipocambio", "Comprobante@TipoCambio", moneda_, attrOpt(c_, "TipoCambio"));

  // With a currency of 2 decimals, SubTotal "100.005" has 3 and is reported. A missing attribute
  // is skipped.
  for (const char* campo : {"SubTotal", "Descuento", "Total"})
    if (const auto v = attrOpt(c_, campo); v && decimalesDe(*v) > decimalesMoneda_)
      falta("comprobante.decimales", std::string("Comprobante@") + campo, *v,
            "la moneda " + moneda_ + " admite " + std::to_string(decimalesMoneda_) + " decimales.");

  const std::string metodo = attr(c_, "MetodoPago"), forma = attr(c_, "FormaPago");
  if (tipo_ == "T" || tipo_ == "P") {
    // For T and P, mere presence is reported, even with an empty value.
    for (const char* campo : {"FormaPago", "MetodoPago", "CondicionesDePago", "Descuento"})
      if (const auto v = attrOpt(c_, campo))
        falta("comprobante.tipo", std::string("Comprobante@") + campo, *v,
              "un comprobante de tipo " + tipo_ + " no lleva este campo.");
  } else {
    if (!metodo.empty())
      clave("comprobante.metodopago", "Comprobante@MetodoPago", metodo, "catMetodoPago.txt",
            "métodos de pago");
    if (!forma.empty())
      clave("comprobante.formapago", "Comprobante@FormaPago", forma, "catFormaPago.txt", "formas de pago");
    // PPD and form 99 must go together in both directions. The message names PUE when the method
    // is absent.
    if (metodo == "PPD" && forma != "99")
      falta("comprobante.ppd", "Comprobante@FormaPago", forma,
            "con el método de pago PPD (en parcialidades o diferido) el SAT espera la forma de pago 99 "
            "(Por definir).");
    if (forma == "99" && metodo != "PPD")
      falta("comprobante.ppd", "Comprobante@FormaPago", forma,
            "la forma de pago 99 (Por definir) sólo se admite con el método de pago PPD; con " +
                (metodo.empty() ? std::string("PUE") : metodo) + " el SAT espera la forma en que se pagó.");
    if (tipo_ == "E" && !metodo.empty() && metodo != "PUE")
      falta("comprobante.egreso", "Comprobante@MetodoPago", metodo,
            "una nota de crédito (egreso) se emite con el método de pago PUE y la forma de pago con que "
            "se devuelve, descuenta o bonifica.");
  }
  if (tipo_ == "P" && moneda_ != "XXX")
    falta("comprobante.pago", "Comprobante@Moneda", moneda_, "un recibo de pago lleva la moneda XXX.");
  // When sinImportes() holds, SubTotal and Total must both read as zero, and the rule name and
  // message follow tipo_.
  if (sinImportes())
    for (const char* campo : {"SubTotal", "Total"})
      if (numeroO0(attr(c_, campo)) != Decimal())
        falta(tipo_ == "P" ? "comprobante.pago" : "comprobante.tipo", std::string("Comprobante@") + campo,
              attr(c_, campo),
              tipo_ == "P" ? "un recibo de pago lleva 0."
                           : "un comprobante de traslado (T) no ampara un cobro: el SAT espera 0.");

  const std::string lugar = attr(c_, "LugarExpedicion");
  if (!enCatalogoGrande("catCodigoPostal.txt", lugar))
    falta("comprobante.lugar", "Comprobante@LugarExpedicion", lugar,
          "el SAT espera un código postal de 5 dígitos de su catálogo.");

  const xml::Element emisor = hijo(c_, "Emisor");
  const std::string regimen = attr(emisor, "RegimenFiscal");
  const auto regimenes = cat("catRegimenFiscal.txt");
  // An unknown régimen is reported, and a known régimen of the wrong person type is reported
  // separately. Without the catalog, both checks are skipped.
  if (regimenes && !regimenes->tiene(regimen)) {
    falta("emisor.regimen", "Emisor@RegimenFiscal", regimen,
          "no es una clave del catálogo de regímenes del SAT.");
  } else if (regimenes) {
    // Person type comes from the RFC's length: 12 characters is moral, anything else physical.
    const bool moral = attr(emisor, "Rfc").size() == 12;
    if (!regimenes->admite(regimen, moral ? "moral" : "fisica"))
      falta("emisor.regimen", "Emisor@RegimenFiscal", regimen,
            std::string("el régimen no es de personas ") + (moral ? "morales" : "físicas") +
                " y el RFC del emisor lo es.");
  }

  // Every CfdiRelacionados node is checked. A payment receipt accepts only relation 04, and each
  // related UUID must have the 8-4-4-4-12 shape.
  for (const xml::Element& rel : hijos(c_, "CfdiRelacionados")) {
    const std::string tipoRelacion = attr(rel, "TipoRelacion");
    if (tipoRelacion.empty())
      falta("comprobante.relacion", "CfdiRelacionados@TipoRelacion", tipoRelacion,
            "un comprobante con CFDI relacionados lleva el tipo de relación del catálogo del SAT.");
    else
      clave("comprobante.relacion", "CfdiRelacionados@TipoRelacion", tipoRelacion, "catTipoRelacion.txt",
            "tipos de relación");
    if (tipo_ == "P" && tipoRelacion != "04")
      falta("comprobante.relacion", "CfdiRelacionados@TipoRelacion", tipoRelacion,
            "un recibo de pago sólo se relaciona con el que sustituye: el SAT espera 04.");
    for (const xml::Element& r : hijos(rel, "CfdiRelacionado")) {
      const std::string uuid = attr(r, "UUID");
      if (!uuidBienFormado(uuid))
        falta("comprobante.relacion.uuid", "CfdiRelacionado@UUID", uuid,
              "el SAT espera el folio fiscal (UUID) del comprobante relacionado: 32 dígitos hexadecimales "
              "en grupos 8-4-4-4-12.");
    }
  }
}

int Revision::decimalesMoneda(const std::string& moneda) {
  // Falls back to 2 when the catalog is unavailable or its decimales cell is empty or not a
  // number.
  if (const auto& monedas = cat("catMoneda.txt"))
    if (const auto d = numero(monedas->valor(moneda, "decimales"))) return d->toInt();
  return 2;
}

void Revision::tipoDeCambio(const std::string& regla, const std::string& campo, const std::string& moneda,
                            const std::optional<std::string>& tipoCambio) {
  // Three cases. MXN may omit the rate but must use 1 if one is present. XXX takes none. Any other
  // non-empty currency needs a rate above zero other than 1, and an absent rate counts as zero.
  if (moneda == "MXN") {
    if (tipoCambio && numeroO0(*tipoCambio) != Decimal(1))
      falta(regla, campo, *tipoCambio, "con la moneda MXN el SAT espera el tipo de cambio 1 o ninguno.");
  } else if (moneda == "XXX") {
    if (tipoCambio) falta(regla, campo, *tipoCambio, "con la moneda XXX el SAT no admite tipo de cambio.");
  } else if (!moneda.empty()) {
    const Decimal tc = numeroO0(tipoCambio.value_or(""));
    if (tc <= Decimal() || tc == Decimal(1))
      falta(regla, campo, tipoCambio.value_or(""),
            "Capture el Tipo de Cambio de " + moneda +
                " del día: el SAT no admite un tipo de cambio vacío, cero ni 1 para una moneda distinta de "
                "MXN.");
  }
}

void Revision::receptor() {
  const xml::Element r = hijo(c_, "Receptor");
  const std::string rfc = attr(r, "Rfc"), nombre = attr(r, "Nombre");
  const std::string cp = attr(r, "DomicilioFiscalReceptor");
  const std::string regimen = attr(r, "RegimenFiscalReceptor"), uso = attr(r, "UsoCFDI");
  // Either generic RFC relaxes the person-type checks below and adds the generic-receiver rules.
  const bool generico = rfc == kGenericoNacional || rfc == kGenericoExtranjero;

  if (!rfcBienFormado(rfc))
    falta("receptor.rfc", "Receptor@Rfc", rfc,
          "el SAT espera 12 caracteres (persona moral) o 13 (persona física): letras, fecha y homoclave.");
  if (nombre.empty())
    falta("receptor.nombre", "Receptor@Nombre", nombre,
          "el SAT espera el nombre o razón social tal como está en la constancia de situación fiscal.");
  if (!enCatalogoGrande("catCodigoPostal.txt", cp))
    falta("receptor.cp", "Receptor@DomicilioFiscalReceptor", cp,
          "el SAT espera el código postal (5 dígitos) del domicilio fiscal del receptor.");

  const auto regimenes = cat("catRegimenFiscal.txt");
  const bool moral = rfc.size() == 12;
  // An empty or unknown régimen is reported. The person-type check runs only when it is known and
  // the RFC is not generic.
  if (regimen.empty() || (regimenes && !regimenes->tiene(regimen)))
    falta("receptor.regimen", "Receptor@RegimenFiscalReceptor", regimen,
          "el SAT espera un régimen de su catálogo, el de la constancia del receptor.");
  else if (regimenes && !generico && !regimenes->admite(regimen, moral ? "moral" : "fisica"))
    falta("receptor.regimen", "Receptor@RegimenFiscalReceptor", regimen,
          std::string("el régimen no es de personas ") + (moral ? "morales" : "físicas") + " y el RFC " +
              rfc + " lo es.");

  const auto usos = cat("catUsoCFDi.txt");
  if (uso.empty() || (usos && !usos->tiene(uso))) {
    falta("receptor.uso", "Receptor@UsoCFDI", uso, "el SAT espera un uso de CFDI de su catálogo.");
  } else if (usos && !generico) {
    if (!usos->admite(uso, moral ? "moral" : "fisica"))
      falta("receptor.uso.persona", "Receptor@UsoCFDI", uso,
            std::string("el uso no aplica a personas ") + (moral ? "morales" : "físicas") + ".");
    // The uso's regimen cell lists allowed régimen keys separated by commas, and an empty cell
    // allows any. With "601, 603" and régimen 603, the second token, trimmed to "603", matches.
    const std::string permitidos = usos->valor(uso, "regimen");
    bool permitido = permitidos.empty();
    // at <= size lets the token after a trailing comma be checked. The loop ends once at passes
    // the end or a token matches.
    for (size_t at = 0; !permitido && at <= permitidos.size();) {
      size_t end = permitidos.find(',', at);
      if (end == std::string::npos) end = permitidos.size();
      std::string_view k(permitidos.data() + at, end - at);
      while (!k.empty() && k.front() == ' ') k.remove_prefix(1);
      while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
      permitido = k == regimen;
      at = end + 1;
    }
    if (!permitido)
      falta("receptor.uso.regimen", "Receptor@UsoCFDI", uso,
            "el uso no corresponde al régimen " + regimen +
                " del receptor; el SAT lo admite para: " + permitidos + ".");
  }
  // Checked whatever the catalog holds, even for a generic RFC.
  if (tipo_ == "P" && uso != "CP01")
    falta("receptor.uso", "Receptor@UsoCFDI", uso, "un recibo de pago lleva el uso CP01.");

  if (generico) {
    if (regimen != "616")
      falta("receptor.generico.regimen", "Receptor@RegimenFiscalReceptor", regimen,
            "con el RFC genérico " + rfc + " el SAT espera 616 (Sin obligaciones fiscales).");
    // Payment receipts are exempt here because the rule above already requires CP01 from them.
    if (tipo_ != "P" && uso != "S01")
      falta("receptor.generico.uso", "Receptor@UsoCFDI", uso,
            "con el RFC genérico " + rfc + " el SAT espera S01 (Sin efectos fiscales).");
    const std::string lugar = attr(c_, "LugarExpedicion");
    // A generic receiver's postal code must equal LugarExpedicion exactly, as written.
    if (cp != lugar)
      falta("receptor.generico.cp", "Receptor@DomicilioFiscalReceptor", cp,
            "con el RFC genérico " + rfc + " el SAT espera el lugar de expedición, " + lugar + ".");
  }
  if (rfc == kGenericoNacional && nombre == kPublicoEnGeneral && !hijo(c_, "InformacionGlobal"))
    falta("receptor.generico.global", "Receptor@Nombre", nombre,
          "una factura a \"" + kPublicoEnGeneral + "\" con el RFC " + kGenericoNacional +
              " es una factura global y el SAT exige su Información Global (periodicidad, meses y año), que "
              "esta versión no captura. Facture con el nombre de quien compra.");

  const std::optional<std::string> residencia = attrOpt(r, "ResidenciaFiscal");
  // ResidenciaFiscal belongs only to the foreign generic RFC. It must be present, not MEX and in
  // the country catalog, and NumRegIdTrib is required too.
  if (rfc == kGenericoExtranjero) {
    if (!residencia || *residencia == "MEX" || !enCatalogo("catPais.txt", *residencia))
      falta("receptor.extranjero", "Receptor@ResidenciaFiscal", residencia.value_or(""),
            "con el RFC " + kGenericoExtranjero + " el SAT espera el país de residencia del extranjero.");
    if (attr(r, "NumRegIdTrib").empty())
      falta("receptor.extranjero", "Receptor@NumRegIdTrib", "",
            "con el RFC " + kGenericoExtranjero +
                " el SAT espera el número de registro fiscal del extranjero.");
  } else if (residencia) {
    falta("receptor.extranjero", "Receptor@ResidenciaFiscal", *residencia,
          "sólo un receptor extranjero (RFC " + kGenericoExtranjero + ") lleva residencia fiscal.");
  }
}

bool Revision::tasaValida(const std::string& impuesto, const std::string& factor, const std::string& texto,
                          const Decimal& tasa, const char* uso) {
  // Memo key uses the rate as written, so "0.16" and "0.160000" are looked up and cached
  // separately.
  const std::string clave = impuesto + '|' + factor + '|' + texto + '|' + uso;
  if (const auto it = tasasVistas_.find(clave); it != tasasVistas_.end()) return it->second;
  const auto busca = [&] {
    const auto tasas = cat("catTasaoCuota.txt");
    const auto impuestos = cat("catImpuestos.txt");
    // A missing catalog, or one without any needed column, accepts every rate.
    if (!tasas || !impuestos || impuestos->columna("descripcion") < 0) return true;
    for (const char* c : {"impuesto", "factor", "vmax", "rangofijo", "traslado", "retencion"})
      if (tasas->columna(c) < 0) return true;
    // The tax's description from catImpuestos is matched as a prefix of the rate catalog's
    // impuesto column. Rows must also match the factor and say yes under the column named by uso.
    const std::string nombre = impuestos->valor(impuesto, "descripcion");
    for (const auto& fila : tasas->todas) {
      if (!tasas->valor(fila, "impuesto").starts_with(nombre) || tasas->valor(fila, "factor") != factor ||
          !esSi(tasas->valor(fila, uso)))
        continue;
      const auto max = numero(tasas->valor(fila, "vmax"));
      if (!max) continue;
      // Rango rows accept vmin to vmax inclusive, and a missing vmin counts as 0. Any other row
      // needs the rate to equal vmax exactly. Rows without a numeric vmax are skipped.
      if (tasas->valor(fila, "rangofijo") == "Rango") {
        if (tasa >= numero(tasas->valor(fila, "vmin")).value_or(Decimal()) && tasa <= *max) return true;
      } else if (tasa == *max) {
        return true;
      }
    }
    return false;
  };
  return tasasVistas_[clave] = busca();
}

// The figure with the most integer digits among a node's amounts: the one a calculation could not
// hold.
std::pair<std::string, std::string> cifraMayor(const xml::Element& e,
                                               std::initializer_list<const char*> campos) {
  // Integer digits run from the first character that is not a sign or zero up to the dot:
  // "-0012.5" counts 2. The first field is always taken, and ties keep the earlier field.
  std::pair<std::string, std::string> mayor;
  size_t digitosMayor = 0;
  for (const char* campo : campos) {
    const std::string v = attr(e, campo);
    const size_t punto = std::min(v.find('.'), v.size());
    const size_t inicio = std::min(v.find_first_not_of("-+0"), punto);
    if (punto - inicio > digitosMayor || mayor.first.empty()) {
      digitosMayor = punto - inicio;
      mayor = {campo, v};
    }
  }
  return mayor;
}

// Shared by the per-concept report and the voucher-level report in revisaReglasSat.
const char* const kCifraDesmedida =
    "la cifra es demasiado grande para un comprobante: el SAT admite importes de hasta 18 dígitos enteros, "
    "y Cantidad × ValorUnitario debe caber en ellos.";

void Revision::conceptos() {
  const auto impuestos = cat("catImpuestos.txt");
  // Concepts are numbered from 1 in messages. A numeric overflow in one is reported against its
  // largest figure, and the loop goes on with the next.
  int n = 0;
  for (const xml::Element& k : conceptos_) {
    const std::string en = "Concepto " + std::to_string(++n) + " ";
    try {
      concepto(k, en, impuestos);
    } catch (const core::NumericError&) {
      const auto [campo, valor] = cifraMayor(k, {"Cantidad", "ValorUnitario", "Importe", "Descuento"});
      falta("concepto.magnitud", en + "@" + campo, valor, kCifraDesmedida);
    }
  }
}

void Revision::concepto(const xml::Element& k, const std::string& en,
                        const std::shared_ptr<const Catalogo>& impuestos) {
  const std::string prodServ = attr(k, "ClaveProdServ"), unidadK = attr(k, "ClaveUnidad");
  if (!enCatalogoGrande("catClaveProdServicio.txt", prodServ))
    falta("concepto.prodserv", en + "@ClaveProdServ", prodServ,
          "el SAT espera una clave de 8 dígitos de su catálogo de productos y servicios.");
  clave("concepto.unidad", en + "@ClaveUnidad", unidadK, "catUniMedida.txt", "unidades");
  const std::string objeto = attr(k, "ObjetoImp");
  clave("concepto.objetoimp", en + "@ObjetoImp", objeto, "catObjetoImpuesto.txt", "objetos de impuesto");
  const xml::Element imp = hijo(k, "Impuestos");
  // 02 requires an Impuestos node, and an Impuestos node requires 02, 06 or 08.
  if (objeto == "02" && !imp)
    falta("concepto.objetoimp", en + "@ObjetoImp", objeto,
          "\"02\" (sí objeto de impuesto) requiere los impuestos del concepto; sin impuestos el SAT espera "
          "\"01\".");
  else if (objeto != "02" && objeto != "06" && objeto != "08" && imp)
    falta("concepto.objetoimp", en + "@ObjetoImp", objeto,
          "un concepto con impuestos lleva \"02\" (sí objeto de impuesto).");

  const std::string cantidadT = attr(k, "Cantidad"), valorT = attr(k, "ValorUnitario");
  const std::string importeT = attr(k, "Importe");
  const Decimal cantidad = numeroO0(cantidadT), valor = numeroO0(valorT), importe = numeroO0(importeT);
  if (cantidad <= Decimal())
    falta("concepto.cantidad", en + "@Cantidad", cantidadT, "el SAT espera una cantidad mayor que cero.");
  if ((tipo_ == "I" || tipo_ == "E") && valor <= Decimal())
    falta("concepto.valor", en + "@ValorUnitario", valorT,
          "en un comprobante de ingreso o egreso el SAT espera un valor unitario mayor que cero.");
  // The amount check runs only for a positive quantity and a non-negative value. The decimals of
  // each figure as written set the tolerance.
  if (cantidad > Decimal() && valor >= Decimal()) {
    const int dc = decimalesDe(cantidadT), dv = decimalesDe(valorT), di = decimalesDe(importeT);
    if (const auto l = fueraDeLimites(importe, di, cantidad, dc, valor, dv))
      falta("concepto.importe", en + "@Importe", importeT,
            "el SAT espera Cantidad × ValorUnitario (" + cantidadT + " × " + valorT + ") entre " +
                l->inferior.toString() + " y " + l->superior.toString() + ".");
  }
  if (const auto d = attrOpt(k, "Descuento"); d && numeroO0(*d) > importe)
    falta("concepto.descuento", en + "@Descuento", *d,
          "el descuento no puede ser mayor que el importe " + importeT + ".");

  if (!imp) return;
  // The base is added to basesConceptos_ before the exempt and missing-rate checks, so every
  // transfer counts toward the base totals. Only complete non-exempt transfers reach
  // trasladosConceptos_.
  for (const xml::Element& t : hijos(hijo(imp, "Traslados"), "Traslado")) {
    const std::string impuesto = attr(t, "Impuesto"), factor = attr(t, "TipoFactor");
    const std::string baseT = attr(t, "Base");
    if (impuestos && !impuestos->admite(impuesto, "traslado"))
      falta("concepto.traslado", en + "Traslado@Impuesto", impuesto,
            "el SAT admite trasladar IVA (002) o IEPS (003).");
    if (numeroO0(baseT) <= Decimal())
      falta("concepto.traslado", en + "Traslado@Base", baseT, "el SAT espera una base mayor que cero.");
    const std::optional<std::string> tasaT = attrOpt(t, "TasaOCuota"), importeTr = attrOpt(t, "Importe");
    basesConceptos_[claveTraslado(impuesto, factor, tasaT.value_or(""))] += numeroO0(baseT);
    if (factor == "Exento") {
      if (tasaT || importeTr)
        falta("concepto.traslado", en + "Traslado@TipoFactor", factor,
              "un traslado exento no lleva tasa ni importe.");
      continue;
    }
    if (!tasaT || !importeTr) {
      falta("concepto.traslado", en + "Traslado@TipoFactor", factor,
            "un traslado de tipo " + factor + " requiere su TasaOCuota y su Importe.");
      continue;
    }
    const Decimal tasa = numeroO0(*tasaT);
    // The rate is exact in the product, so only the base's written decimals widen the bounds.
    if (!tasaValida(impuesto, factor, *tasaT, tasa, "traslado"))
      falta(
          "concepto.tasa", en + "Traslado@TasaOCuota", *tasaT,
          "no es una tasa o cuota del catálogo del SAT para el impuesto " + impuesto + " (" + factor + ").");
    const int db = decimalesDe(baseT), di = decimalesDe(*importeTr);
    const Decimal base = numeroO0(baseT), monto = numeroO0(*importeTr);
    if (const auto l = fueraDeLimites(monto, di, base, db, tasa, -1))
      falta("concepto.traslado.importe", en + "Traslado@Importe", *importeTr,
            "el SAT espera Base × TasaOCuota (" + baseT + " × " + *tasaT + ") entre " +
                l->inferior.toString() + " y " + l->superior.toString() + ".");
    trasladosConceptos_[claveTraslado(impuesto, factor, *tasaT)] += monto;
  }
  // Retentions are summed per tax alone, with no factor or rate in the key. Each one is summed,
  // even after a failed check, and missing figures count as zero.
  for (const xml::Element& t : hijos(hijo(imp, "Retenciones"), "Retencion")) {
    const std::string impuesto = attr(t, "Impuesto"), factor = attr(t, "TipoFactor");
    const std::string baseT = attr(t, "Base"), tasaT = attr(t, "TasaOCuota");
    const std::string importeR = attr(t, "Importe");
    if (impuestos && !impuestos->admite(impuesto, "retencion"))
      falta("concepto.retencion", en + "Retencion@Impuesto", impuesto,
            "no es un impuesto que el SAT admita retener.");
    if (factor == "Exento")
      falta("concepto.retencion", en + "Retencion@TipoFactor", factor, "una retención no puede ser exenta.");
    const Decimal tasa = numeroO0(tasaT);
    if (!tasaValida(impuesto, factor, tasaT, tasa, "retencion"))
      falta("concepto.tasa", en + "Retencion@TasaOCuota", tasaT,
            "no es una tasa o cuota del catálogo del SAT para retener el impuesto " + impuesto + ".");
    const int db = decimalesDe(baseT), di = decimalesDe(importeR);
    const Decimal base = numeroO0(baseT), monto = numeroO0(importeR);
    if (const auto l = fueraDeLimites(monto, di, base, db, tasa, -1))
      falta("concepto.retencion.importe", en + "Retencion@Importe", importeR,
            "el SAT espera Base × TasaOCuota (" + baseT + " × " + tasaT + ") entre " +
                l->inferior.toString() + " y " + l->superior.toString() + ".");
    retencionesConceptos_[impuesto] += monto;
  }
}

void Revision::impuestos() {
  // Sums keep full precision and are rounded to the currency's decimals only for the comparison:
  // with d = 2, the amounts 10.005 and 0.005 add to 10.010 and compare as 10.01.
  const int d = decimalesMoneda_;
  Decimal subtotal, descuentos;
  bool conDescuento = false;
  for (const xml::Element& k : conceptos_) {
    subtotal += numeroO0(attr(k, "Importe"));
    if (const auto v = attrOpt(k, "Descuento")) {
      descuentos += numeroO0(*v);
      conDescuento = true;
    }
  }
  const std::string subtotalT = attr(c_, "SubTotal");
  if (!sinImportes() && numeroO0(subtotalT) != subtotal.round(d))
    falta("comprobante.subtotal", "Comprobante@SubTotal", subtotalT,
          "el SAT espera la suma de los importes de los conceptos, " + fijo(subtotal, d) + ".");
  const std::optional<std::string> descuentoT = attrOpt(c_, "Descuento");
  // Checked when either the voucher or any concept carries a discount. A missing side counts as
  // zero.
  if ((descuentoT || conDescuento) && numeroO0(descuentoT.value_or("")) != descuentos.round(d))
    falta("comprobante.descuento", "Comprobante@Descuento", descuentoT.value_or(""),
          "el SAT espera la suma de los descuentos de los conceptos, " + fijo(descuentos, d) + ".");

  // The voucher's own tax node (the direct child of the Comprobante).
  const xml::Element imp = hijo(c_, "Impuestos");
  Decimal traslados, retenciones;
  if (imp) {
    // Exempt transfers add nothing to the amounts, but the second loop still counts their bases.
    std::map<std::string, Decimal> globales, globalesRet;
    for (const xml::Element& t : hijos(hijo(imp, "Traslados"), "Traslado")) {
      if (attr(t, "TipoFactor") == "Exento") continue;
      const Decimal monto = numeroO0(attr(t, "Importe"));
      traslados += monto;
      globales[claveTraslado(attr(t, "Impuesto"), attr(t, "TipoFactor"), attr(t, "TasaOCuota"))] += monto;
    }
    // Every transfer's base, the exempt ones too: the SAT groups the concepts' bases the same way.
    std::map<std::string, Decimal> bases;
    for (const xml::Element& t : hijos(hijo(imp, "Traslados"), "Traslado"))
      bases[claveTraslado(attr(t, "Impuesto"), attr(t, "TipoFactor"), attr(t, "TasaOCuota"))] +=
          numeroO0(attr(t, "Base"));
    for (const xml::Element& t : hijos(hijo(imp, "Retenciones"), "Retencion")) {
      const Decimal monto = numeroO0(attr(t, "Importe"));
      retenciones += monto;
      globalesRet[attr(t, "Impuesto")] += monto;
    }
    // Only keys the concepts produced are compared. A key missing from the summary compares as
    // zero through operator[], and summary keys unknown to the concepts are not checked.
    for (const auto& [key, monto] : trasladosConceptos_)
      if (globales[key] != monto.round(d))
        falta("impuestos.traslado", "Impuestos/Traslado@Importe " + key, fijo(globales[key], d),
              "el SAT espera la suma de los traslados de los conceptos, " + fijo(monto, d) + ".");
    for (const auto& [key, base] : basesConceptos_)
      if (bases[key] != base.round(d))
        falta("impuestos.traslado.base", "Impuestos/Traslado@Base " + key, fijo(bases[key], d),
              "el SAT espera la suma de las bases de los traslados de los conceptos con el mismo impuesto, "
              "tipo de factor y tasa, " +
                  fijo(base, d) + ".");
    for (const auto& [key, monto] : retencionesConceptos_)
      if (globalesRet[key] != monto.round(d))
        falta("impuestos.retencion", "Impuestos/Retencion@Importe " + key, fijo(globalesRet[key], d),
              "el SAT espera la suma de las retenciones de los conceptos, " + fijo(monto, d) + ".");
    // The declared totals are compared with the summary's own unrounded sums, not with the
    // concepts'.
    if (const auto t = attrOpt(imp, "TotalImpuestosTrasladados"); t && numeroO0(*t) != traslados)
      falta("impuestos.total", "Impuestos@TotalImpuestosTrasladados", *t,
            "el SAT espera la suma de los traslados, " + fijo(traslados, d) + ".");
    if (const auto t = attrOpt(imp, "TotalImpuestosRetenidos"); t && numeroO0(*t) != retenciones)
      falta("impuestos.total", "Impuestos@TotalImpuestosRetenidos", *t,
            "el SAT espera la suma de las retenciones, " + fijo(retenciones, d) + ".");
  } else if (!trasladosConceptos_.empty() || !retencionesConceptos_.empty()) {
    falta("impuestos.total", "Impuestos", "",
          "los conceptos tienen impuestos y el comprobante no los resume.");
  }
  // Local taxes are part of the total.
  if (const xml::Element local = hijo(hijo(c_, "Complemento"), "ImpuestosLocales")) {
    // Added only after the summary checks, so local taxes affect the total alone.
    traslados += numeroO0(attr(local, "TotaldeTraslados"));
    retenciones += numeroO0(attr(local, "TotaldeRetenciones"));
  }
  // Uses SubTotal and Descuento as written, not the recomputed sums: 100.00 - 0 + 16.00 - 0 gives
  // 116.00.
  const Decimal esperado =
      (numeroO0(subtotalT) - numeroO0(descuentoT.value_or("")) + traslados - retenciones).round(d);
  const std::string totalT = attr(c_, "Total");
  if (!sinImportes() && numeroO0(totalT) != esperado)
    falta(
        "comprobante.total", "Comprobante@Total", totalT,
        "el SAT espera SubTotal - Descuento + impuestos trasladados - retenidos, " + fijo(esperado, d) + ".");
}

void Revision::complementos() {
  // A ComercioExterior complement forbids Exportacion 01. Each Mercancia's fraction is checked
  // against the catalog when present, and blank ones still take a number.
  const xml::Element cce = hijo(hijo(c_, "Complemento"), "ComercioExterior");
  if (cce && attr(c_, "Exportacion") == "01")
    falta("comercioexterior.exportacion", "Comprobante@Exportacion", "01",
          "un comprobante con Comercio Exterior es una exportación: el SAT espera 02, 03 o 04.");
  int n = 0;
  for (const xml::Element& m : hijos(hijo(cce, "Mercancias"), "Mercancia")) {
    ++n;
    const std::string fraccion = attr(m, "FraccionArancelaria");
    if (fraccion.empty()) continue;
    if (!enCatalogo("catFraccionArancelaria.txt", fraccion))
      falta("comercioexterior.fraccion", "Mercancia " + std::to_string(n) + " @FraccionArancelaria", fraccion,
            "no es una fracción arancelaria del catálogo del SAT (10 dígitos: fracción y NICO).");
  }
}

}  // namespace detalle

std::vector<FaltaSat> revisaReglasSat(const xml::Document& comprobante, const fs::path& catalogos) {
  const xml::Element root = comprobante.root();
  // Only a root named Comprobante with Version "4.0" is checked. Any other document gives no
  // faults.
  if (!root || root.localName() != "Comprobante" || detalle::attr(root, "Version") != "4.0") return {};
  // An empty catalog path falls back to the default catalog folder.
  detalle::Revision r(root, catalogos.empty() ? data::catalogFolder() : catalogos);
  try {
    r.revisa();
  } catch (const core::NumericError&) {
    // A figure no calculation holds (the concepts name theirs; this is any other).
    const auto [campo, valor] = detalle::cifraMayor(root, {"SubTotal", "Descuento", "Total", "TipoCambio"});
    // An overflow outside the concepts ends the check at that point. Faults found so far are kept,
    // and one more names the largest voucher-level figure.
    r.faltas.push_back({"comprobante.magnitud", "Comprobante@" + campo, valor,
                        "Comprobante@" + campo + " \"" + valor + "\": " + detalle::kCifraDesmedida});
  }
  return std::move(r.faltas);
}

std::optional<Decimal> variacionTipoCambio(const std::string& moneda, const fs::path& catalogos) {
  // Reads the catMoneda "variacion" cell. Nothing comes back when the catalog is unavailable or
  // the cell is missing, not a number, zero or negative.
  const auto monedas =
      detalle::catalogoSat(catalogos.empty() ? data::catalogFolder() : catalogos, "catMoneda.txt");
  if (!monedas) return std::nullopt;
  const auto v = detalle::numero(monedas->valor(moneda, "variacion"));
  if (!v || v->sign() <= 0) return std::nullopt;
  return v;
}

std::string textoFaltasSat(const std::vector<FaltaSat>& faltas) {
  // Fixed heading, then one "- " line per fault joined with CRLF. An empty list still gives the
  // heading.
  std::string t = "El comprobante no cumple las reglas del SAT y no se envió a timbrar:";
  for (const FaltaSat& f : faltas) t += "\r\n- " + f.mensaje;
  return t;
}

}  // namespace noravik::cfdi_xml
