/*
 * Builds, checks, reads and saves a transport complement ("Carta Porte") kept in six tables keyed
 * by a DocumentoClave: a header, locations, transport figures, a goods summary, goods lines and a
 * road vehicle. Capture rows are position-indexed rows; the FieldAt tables link each position to a
 * table field, and readFields and writeFields walk those tables in both directions. Every save
 * function deletes the document's rows and then appends one record per capture row.
 * grabarCartaPorte settles the IDCCP identifier first and derives the distance and departure from
 * the locations before it writes the header and then the goods, locations and figures. The check
 * functions return CRLF-ended messages and an empty text when nothing is wrong; the actualiza
 * functions rewrite a single locked record in place.
 */
#include "complements/carta_porte.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "foundation/text/chars.h"
#include "foundation/text/guid.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/xml/document.h"

namespace noravik::complements {

using core::Decimal;
using core::Value;

namespace {

// Every check message ends with this pair, so several messages joined together read as one
// multi-line text.
constexpr const char* kCrLf = "\r\n";

std::string trim(std::string_view s) {
  return std::string(foundation::trimBlanks(s));
}

// Trimmed before uppercasing, so a type such as " origen" still compares by its first letter.
std::string upper(std::string_view s) {
  return core::asciiUpper(trim(s));
}

// A time text with nothing but blanks and separators is no time.
bool horaVacia(const std::string& hora) {
  // An empty text also counts as no time, because all_of is true on an empty range; "  :  " is
  // likewise empty.
  return std::all_of(hora.begin(), hora.end(), [](char c) { return c == ' ' || c == ':'; });
}

// False on an empty text, so an empty key is never treated as numeric.
bool digitsOnly(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The currency key of a stored combo text ("USD: Dólar americano", "USD-Dólar") or a plain key.
std::string monedaClave(const std::string& text) {
  const std::string t = trim(text);
  // Counts the leading letters: "USD: Dólar" gives 3 and so "USD". "Pesos" gives 5, so the whole
  // trimmed text comes back unchanged. An empty text stays empty, and callers then fall back to
  // MXN.
  size_t n = 0;
  while (n < t.size() && std::isalpha(static_cast<unsigned char>(t[n]))) ++n;
  return n == 3 ? t.substr(0, 3) : t;
}

// "01-Operador" gives "Operador" (the text after the first hyphen, trimmed). "01 Operador" has no
// hyphen, so the part after the first three characters is used, also "Operador". Any entry of
// three characters or fewer without a hyphen gives an empty text.
std::string catalogoDescripcion(const std::string& entry) {
  const size_t hyphen = entry.find('-');
  if (hyphen != std::string::npos) return trim(std::string_view(entry).substr(hyphen + 1));
  return entry.size() > 3 ? trim(std::string_view(entry).substr(3)) : std::string();
}

// The descriptions of figure entries: an entry's own ("01-Operador"), or the SAT catalog's for a bare
// key (read once, when first needed; numeric keys compared as two digits). An unlisted key has none.
class FiguraDescripciones {
 public:
  // An empty entry or one longer than three characters never reaches the catalog. Only bare keys
  // of one to three characters are looked up.
  std::string operator()(const std::string& entry) {
    if (entry.empty() || entry.size() > 3) return catalogoDescripcion(entry);
    // The optional is filled before the catalog is read. If the read gives an unexpected shape,
    // the list stays empty and is not read again, so every later key has no description.
    if (!catalog_) {
      catalog_.emplace();
      // Two parallel arrays are expected, keys first and names second; the shape is checked before
      // either is used.
      const Value pairs =
          data::SATFIGURATRANSPORTEARRAY(Value::array({"clave", "descripcion"}), {}, {}, false, {});
      if (pairs.isArray() && pairs.asArray().size() == 2 && pairs.asArray()[0].isArray() &&
          pairs.asArray()[1].isArray()) {
        const core::Array& keys = pairs.asArray()[0].asArray();
        const core::Array& names = pairs.asArray()[1].asArray();
        // Stops at the shorter of the two arrays, so an extra key or name is dropped.
        for (size_t i = 0; i < keys.size() && i < names.size(); ++i)
          catalog_->emplace_back(dosDigitos(positionText(keys[i])), trim(positionText(names[i])));
      }
    }
    // A key "1" is looked up as "01", matching catalog keys that were normalised the same way.
    const std::string key = dosDigitos(entry);
    // Linear search; the first matching key wins.
    for (const auto& [k, name] : *catalog_)
      if (k == key) return name;
    return {};
  }

 private:
  // "1" becomes "01". "10", "A" and "123" are returned as they are.
  static std::string dosDigitos(const std::string& key) {
    return key.size() == 1 && digitsOnly(key) ? "0" + key : key;
  }
  // Empty until the first bare key is asked for.
  std::optional<std::vector<std::pair<std::string, std::string>>> catalog_;
};

const std::regex& idUbicacionPattern() {
  // Built once on first use. regex_match needs the whole text to match, so "OR000001" passes while
  // "OR1" and "XOR000001" do not.
  static const std::regex pattern("(OR|DE)[0-9]{6}");
  return pattern;
}

const std::regex& idCCPPattern() {
  // Three C characters followed by hex groups of 5, 4, 4, 4 and 12 digits joined by hyphens, 36
  // characters in all, with either letter case.
  static const std::regex pattern(
      "[C]{3}[a-f0-9A-F]{5}-[a-f0-9A-F]{4}-[a-f0-9A-F]{4}-[a-f0-9A-F]{4}-[a-f0-9A-F]{12}");
  return pattern;
}

// How a position of a capture row is kept in a table's field: read as the field's text, number or
// date; written trimmed, as the key of a "key-name" item, as a number or as a date. A field that is
// only written (a second copy of a position) is not read back.
enum class Kind { Text, Key, Number, Date };
// pos indexes the capture row, field names the table column, and kind chooses the conversion. read
// set to false leaves the entry to writing only.
struct FieldAt {
  int pos;
  const char* field;
  Kind kind = Kind::Text;
  bool read = true;
};

// The fields of `parts` one after another.
template <size_t... N>
constexpr std::array<FieldAt, (N + ...)> joined(const std::array<FieldAt, N>&... parts) {
  // Value-initialised and then overwritten in full, since the size is the sum of all the parts.
  std::array<FieldAt, (N + ...)> out{};
  auto at = out.begin();
  ((at = std::copy(parts.begin(), parts.end(), at)), ...);
  return out;
}

// The address of a location or a transport figure, kept in the same fields by both.
template <class Row>
constexpr std::array<FieldAt, 10> kDomicilioCampos = {{{Row::CodPostal, "CODPOSTAL"},
                                                       {Row::NoExterior, "NOEXTERIOR"},
                                                       {Row::NoInterior, "NOINTERIOR"},
                                                       {Row::Calle, "CALLE"},
                                                       {Row::Colonia, "ID_COLONIA", Kind::Key},
                                                       {Row::Referencia, "REFERENCIA"},
                                                       {Row::Localidad, "ID_LOCALID"},
                                                       {Row::Municipio, "ID_CIUDAD"},
                                                       {Row::Estado, "ID_ESTADO"},
                                                       {Row::Pais, "ID_PAIS"}}};

// `map`: the fields of a table, an array of FieldAt.
template <size_t N, class Map>
void readFields(const data::TDBFDataSet& ds, PositionRow<N>& r, const Map& map) {
  // Entries marked write-only are skipped, so a position stored in two fields is filled from the
  // readable one alone.
  for (const FieldAt& f : map) {
    if (!f.read) continue;
    switch (f.kind) {
      case Kind::Number:
        r[f.pos] = Value(data::numberField(ds, f.field));
        break;
      case Kind::Date:
        r[f.pos] = Value(data::dateField(ds, f.field));
        break;
      default:
        // Text and Key both read the stored text as it is; only writing reduces an item to its
        // key.
        r[f.pos] = Value(data::textField(ds, f.field));
    }
  }
}

template <size_t N, class Map>
void writeFields(data::TDBFDataSet& ds, const PositionRow<N>& r, const Map& map) {
  // Every entry is written, write-only ones included, so ubic::Colonia lands in both ID_COLONIA
  // and COLONIA.
  for (const FieldAt& f : map) {
    switch (f.kind) {
      case Kind::Text:
        ds.FieldPut(f.field, r.text(f.pos));
        break;
      case Kind::Key:
        // The Kind comment above describes the value put here as the key of a "key-name" item.
        ds.FieldPut(f.field, keyOfItem(r.text(f.pos)));
        break;
      case Kind::Number:
        ds.FieldPut(f.field, r.number(f.pos));
        break;
      case Kind::Date:
        ds.FieldPut(f.field, Value(r.date(f.pos)));
        break;
    }
  }
}

// CPUbica. The distance is kept apart (stored for destinations only). A neighbourhood chosen from
// the list reads "key-name": the key is stored in both fields, the name is the catalogue's.
constexpr auto kUbicacionCampos =
    joined(std::array<FieldAt, 6>{{{ubic::Tipo, "UBICTIPO"},
                                   {ubic::Id, "UBICID"},
                                   {ubic::Rfc, "ODRFC"},
                                   {ubic::Nombre, "ODNOMBRE"},
                                   {ubic::Fecha, "ESFECHA", Kind::Date},
                                   {ubic::Hora, "ESHORA"}}},
           kDomicilioCampos<ubic>,
           std::array<FieldAt, 7>{{{ubic::Colonia, "COLONIA", Kind::Key, false},
                                   {ubic::ResFiscal, "RESFISCAL", Kind::Key},
                                   {ubic::NumRegIdTrib, "NREGIDTRIB"},
                                   {ubic::NavTrafico, "NAVTRAFIC", Kind::Key},
                                   {ubic::NumEstacion, "ESTACIONUM"},
                                   {ubic::NombreEstacion, "ESTACIONOM"},
                                   {ubic::TipoEstacion, "ESTACIONTP", Kind::Key}}});

// CPFigura. TIPO, the entry's description, is kept apart.
constexpr auto kFiguraCampos =
    joined(std::array<FieldAt, 7>{{{fig::Figura, "IDFIGURA"},
                                   {fig::Rfc, "RFC"},
                                   {fig::Nombre, "NOMBRE"},
                                   {fig::Licencia, "LICENCIA"},
                                   {fig::ResFiscal, "RESFISCAL", Kind::Key},
                                   {fig::NumRegIdTrib, "NREGIDTRIB"},
                                   {fig::ParteTransporte, "PARTTRANS", Kind::Key}}},
           kDomicilioCampos<fig>);

// CPMerc. The line number and the currency are kept apart; the unit is read from UNIMED when
// UNIDADCVE is empty.
constexpr FieldAt kMercanciaCampos[] = {
    {merc::ClaveProd, "BIENTRANSP", Kind::Key}, {merc::Descripcion, "DESCRIP"},
    {merc::Cantidad, "CANTIDAD", Kind::Number}, {merc::Unidad, "UNIDADCVE", Kind::Key},
    {merc::Unidad, "UNIMED", Kind::Key, false}, {merc::Valor, "VALOR", Kind::Number},
    {merc::PesoKg, "PESOKG", Kind::Number},     {merc::Dimensiones, "DIMENSION"},
    {merc::MatPeligro, "MATPELIGRO"},           {merc::CveMatPeligro, "CVEMATPEL", Kind::Key},
    {merc::Embalaje, "EMBALAJE", Kind::Key},    {merc::FraccArancel, "FRACARANC", Kind::Key},
    {merc::ClaveStcc, "CVESTCC", Kind::Key},    {merc::Codigo, "CODIGO"}};

}  // namespace

// ---- locations ----

UbicacionRow nuevaUbicacion(const std::string& tipo) {
  // Positions 1 to 22 start as empty text. Km is set as a decimal zero so that number() and the
  // sum read 0, and the name of the neighbourhood is set after the loop.
  UbicacionRow r;
  for (int p = 1; p <= 22; ++p) r[p] = Value(std::string());
  r[ubic::Km] = Value(Decimal(0));
  r[ubic::NombreColonia] = Value(std::string());
  r[ubic::Tipo] = Value(tipo);
  return r;
}

bool esOrigen(const UbicacionRow& row) {
  // Matches any type whose trimmed, uppercased text starts with O. A type starting with neither O
  // nor D is neither an origin nor a destination.
  return upper(row.text(ubic::Tipo)).starts_with("O");
}

bool esDestino(const UbicacionRow& row) {
  return upper(row.text(ubic::Tipo)).starts_with("D");
}

namespace {

// The address of a row of the company's parameters or of a customer: the name in `nameField`, the
// reference only where the row has one to give.
Domicilio domicilioDeFila(const data::TDBFDataSet& row, const char* nameField, bool referencia) {
  // Each field is read as text from the current record of `row`.
  const auto field = [&](const char* name) { return data::textField(row, name); };
  Domicilio d;
  d.rfc = field("RFC");
  d.nombre = field(nameField);
  d.codPostal = field("CODPOSTAL");
  // The street comes from DIRECCION here, while the location and figure tables keep it in CALLE.
  d.calle = field("DIRECCION");
  d.noExterior = field("NOEXTERIOR");
  d.noInterior = field("NOINTERIOR");
  // For the company row the reference stays default-empty.
  if (referencia) d.referencia = field("REFERENCIA");
  d.idColonia = field("ID_COLONIA");
  d.idLocalidad = field("ID_LOCALID");
  d.idMunicipio = field("ID_CIUDAD");
  d.idEstado = field("ID_ESTADO");
  d.idPais = field("ID_PAIS");
  d.colonia = field("COLONIA");
  return d;
}

}  // namespace

Domicilio domicilioEmpresa(const data::TDBFDataSet& p) {
  return domicilioDeFila(p, "EMPRESA", false);
}

std::optional<Domicilio> domicilioCliente(data::TDBFDataSet& c, const std::string& clave) {
  // keep is held for the whole lookup, around the scope and order changes made below.
  data::ScopedDataSetState keep(c);
  c.ClearScope();
  c.OrdSetFocus("Clave", {}, false);
  const int width = c.FieldObject("CLAVE").length;
  // Keys made only of digits go through ZFILLZERO with the field's width; other keys stay trimmed.
  // resize then pads with blanks or cuts to the width, so "ABC" with width 6 becomes "ABC   ".
  std::string key = digitsOnly(trim(clave)) ? foundation::ZFILLZERO(trim(clave), width) : trim(clave);
  key.resize(static_cast<size_t>(width), ' ');
  // An unknown customer gives nullopt rather than an empty address.
  if (!c.Seek(Value(key))) return std::nullopt;
  return domicilioDeFila(c, "NOMBRE", true);
}

// Only the address and the name are copied. Type, id, date, time and Km are left as they were, so
// this can refill an address without losing the schedule.
void UbicaAlmacen(UbicacionRow& r, const Domicilio& d) {
  r[ubic::Rfc] = Value(d.rfc);
  r[ubic::Nombre] = Value(d.nombre);
  r[ubic::CodPostal] = Value(d.codPostal);
  r[ubic::Calle] = Value(d.calle);
  r[ubic::NoExterior] = Value(d.noExterior);
  r[ubic::NoInterior] = Value(d.noInterior);
  r[ubic::Colonia] = Value(d.idColonia);
  r[ubic::Localidad] = Value(d.idLocalidad);
  r[ubic::Referencia] = Value(d.referencia);
  r[ubic::Municipio] = Value(d.idMunicipio);
  r[ubic::Estado] = Value(d.idEstado);
  r[ubic::Pais] = Value(d.idPais);
  // The neighbourhood id goes to Colonia and its trimmed name goes to NombreColonia.
  r[ubic::NombreColonia] = Value(trim(d.colonia));
}

// Always two rows, origin first and destination second.
std::vector<UbicacionRow> ubicacionesIniciales(const Domicilio& empresa,
                                               const std::optional<Domicilio>& destino,
                                               const core::Date& fecha, const std::string& hora) {
  UbicacionRow origen = nuevaUbicacion(kOrigen);
  UbicaAlmacen(origen, empresa);
  UbicacionRow llegada = nuevaUbicacion(kDestino);
  // Without a customer address the destination repeats the company's.
  UbicaAlmacen(llegada, destino.value_or(empresa));
  // Both rows get the same date and time.
  for (UbicacionRow* r : {&origen, &llegada}) {
    (*r)[ubic::Fecha] = Value(fecha);
    (*r)[ubic::Hora] = Value(hora);
  }
  return {origen, llegada};
}

// Builds a 24-slot panel list, with panels numbered from 1. Panels 1 to 10 take rows 5 to 14, and
// panel 20 takes row 24. Panels 21 to 24 repeat rows 10, 12, 13 and 14. Unlisted panels stay empty
// text.
core::Value LeerDir(const UbicacionRow& r) {
  core::Array list(24, Value(std::string()));
  const std::pair<int, int> from[] = {{1, 5},   {2, 6},   {3, 7},   {4, 8},   {5, 9},
                                      {6, 10},  {7, 11},  {8, 12},  {9, 13},  {10, 14},
                                      {20, 24}, {21, 10}, {22, 12}, {23, 13}, {24, 14}};
  // Panel numbers are 1-based and are shifted down by one to index the list.
  for (const auto& [panel, row] : from) list[static_cast<size_t>(panel - 1)] = r[row];
  return Value::array(std::move(list));
}

// A value that is not an array leaves the row untouched.
void GuardarDir(UbicacionRow& r, const core::Value& list) {
  if (!list.isArray()) return;
  const core::Array& a = list.asArray();
  auto at = [&](int panel) {
    // A panel beyond the end of a short list gives an empty Value.
    return panel <= static_cast<int>(a.size()) ? a[static_cast<size_t>(panel - 1)] : Value();
  };
  // Rows 10, 12, 13 and 14 are taken back from panels 21 to 24, not from panels 6, 8, 9 and 10
  // that LeerDir also filled from them. Row 11 comes from panel 7 and row 24 from panel 20.
  const std::pair<int, int> to[] = {{5, 1},   {6, 2},   {7, 3},   {8, 4},   {9, 5},  {11, 7},
                                    {10, 21}, {12, 22}, {13, 23}, {14, 24}, {24, 20}};
  for (const auto& [row, panel] : to) r[row] = at(panel);
}

Decimal UbicacionesCalcKM(const std::vector<UbicacionRow>& rows) {
  Decimal total(0);
  // Sums every row's Km, origins included; an empty list gives 0.
  for (const UbicacionRow& r : rows) total += r.number(ubic::Km);
  return total;
}

bool idUbicacionValido(const std::string& id) {
  return std::regex_match(id, idUbicacionPattern());
}

// Reports the problems of the first row that has any, then whether an origin and a destination
// exist and whether the total is zero. With spaced set, a blank line comes before a message once
// text already exists: origin CP and date messages sit on adjacent lines, and the hour message
// follows after a blank line.
std::string ubicacionesValiDatos(const std::vector<UbicacionRow>& rows) {
  std::string out;
  auto add = [&](const char* text, bool spaced) {
    if (spaced && !out.empty()) out += kCrLf;
    out += std::string(text) + kCrLf;
  };
  for (const UbicacionRow& r : rows) {
    const size_t before = out.size();
    const bool sinFecha = r.date(ubic::Fecha).isEmpty();
    const bool sinHora = horaVacia(r.text(ubic::Hora));
    if (esOrigen(r)) {
      if (r.text(ubic::CodPostal).empty()) add("Debe Ingresar la dirección Origen (Código Postal)", false);
      if (sinFecha) add("Debe Ingresar la Fecha de Salida", false);
      if (sinHora) add("Debe Ingresar la Hora de Salida", true);
    } else if (esDestino(r)) {
      if (r.text(ubic::CodPostal).empty()) add("Debe Ingresar la dirección Destino (Código Postal)", false);
      if (sinFecha) add("Debe Ingresar la Fecha de Llegada", true);
      if (sinHora) add("Debe Ingresar la Hora de Llegada", true);
      if (r.number(ubic::Km) <= Decimal(0)) add("Debe Ingresar el Kilometraje a recorrer", true);
    }
    const std::string id = r.text(ubic::Id);
    // A present id must fit the pattern, and its OR prefix must agree with the row being an
    // origin: an origin with "DE000001" fails, as does a destination with "OR000001". A row of
    // neither type passes only with a DE id.
    if (!id.empty() && (!idUbicacionValido(id) || (esOrigen(r) != id.starts_with("OR"))))
      add("El ID de la Ubicación debe ser OR (Origen) o DE (Destino) seguido de 6 dígitos", true);
    // Stops at the first row that added a message, so later rows are not checked until it is
    // corrected.
    if (out.size() != before) break;
  }
  const bool origen = std::any_of(rows.begin(), rows.end(), esOrigen);
  const bool destino = std::any_of(rows.begin(), rows.end(), esDestino);
  if (!origen) add("Debe Ingresar la Ubicación Origen", true);
  if (!destino) add("Debe Ingresar la Ubicación Destino", true);
  // Appended without a blank line before it.
  if (UbicacionesCalcKM(rows).isZero())
    out += std::string("No se registró el total de kilometros recorridos.") + kCrLf;
  return out;
}

std::optional<std::string> ubicacionFinEdicion(const UbicacionRow& r) {
  // The destination's Km is checked before its date and time; only the first problem is returned.
  if (esDestino(r) && r.number(ubic::Km) <= Decimal(0)) return "Indique el Kilometraje recorrido en el envío";
  if (r.date(ubic::Fecha).isEmpty() || horaVacia(r.text(ubic::Hora)))
    return esOrigen(r) ? "Indique la Fecha y Hora de Salida del envío"
                       : "Indique la Fecha y Hora de Llegada del envío";
  return std::nullopt;
}

void asignaIdsUbicacion(std::vector<UbicacionRow>& rows) {
  // Holds every id present, including the empty text, so new ids never repeat a stored one.
  std::set<std::string> usados;
  for (const UbicacionRow& r : rows) usados.insert(r.text(ubic::Id));
  int n = 0;
  for (UbicacionRow& r : rows) {
    // n counts every row, skipped ones too, so the number starts at the row's 1-based position.
    ++n;
    if (!r.text(ubic::Id).empty() || !(esOrigen(r) || esDestino(r))) continue;
    int numero = n;
    std::string id;
    // Tries numbers upward until a free one is found. If row 1 is a destination without an id and
    // row 2 already holds the id built from 1, row 1 moves on to 2.
    do {
      id = (esOrigen(r) ? "OR" : "DE") + foundation::ZFILLZERO(numero++, 6);
    } while (usados.count(id));
    // Reserved at once, so later rows in the same pass cannot take it.
    usados.insert(id);
    r[ubic::Id] = Value(id);
  }
}

std::vector<UbicacionRow> leerUbicaciones(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  std::vector<UbicacionRow> rows;
  forEachRowOf(ds, clave, [&] {
    UbicacionRow r = nuevaUbicacion();
    readFields(ds, r, kUbicacionCampos);
    // KM sits outside the field map because it is stored for destinations only.
    r[ubic::Km] = Value(data::numberField(ds, "KM"));
    rows.push_back(std::move(r));
  });
  return rows;
}

// rows is a copy, so ids are assigned to it and the caller's vector keeps its empty ids.
void grabarUbicaciones(data::TDBFDataSet& ds, const DocumentoClave& clave, std::vector<UbicacionRow> rows) {
  asignaIdsUbicacion(rows);
  inTransaction(ds, [&] {
    // The document's locations are replaced as a whole: the old records are deleted, then one is
    // appended per row in order.
    deleteRowsOf(ds, clave);
    for (const UbicacionRow& r : rows)
      appendRow(ds, clave, [&](data::TDBFDataSet& t) {
        writeFields(t, r, kUbicacionCampos);
        // Only a type equal to "DESTINO" after trimming and uppercasing stores KM, while esDestino
        // accepts any type starting with D.
        if (upper(r.text(ubic::Tipo)) == "DESTINO") t.FieldPut("KM", r.number(ubic::Km));
      });
  });
}

// ---- figures ----

FiguraRow nuevaFigura() {
  FiguraRow r;
  // Positions run from 1 to size(), each set to empty text.
  for (int p = 1; p <= FiguraRow::size(); ++p) r[p] = Value(std::string());
  return r;
}

bool licenciaEditable(const FiguraRow& row) {
  // Compared without trimming, so the figure text must begin with "01" itself.
  return row.text(fig::Figura).starts_with("01");
}

std::optional<std::string> ordenDireccionFigura(const std::string& figura) {
  // The first two characters of the trimmed entry: "01-Operador" gives "Chofer", and an empty
  // entry gives nullopt.
  const std::string k = trim(figura).substr(0, 2);
  if (k == "01") return "Chofer";
  if (k == "02") return "Propiet";
  if (k == "03") return "Arrendat";
  if (k == "04") return "Notifica";
  return std::nullopt;
}

void figuraDesdeParticipante(FiguraRow& r, const data::TDBFDataSet& p, data::TDBFDataSet* direcciones) {
  r[fig::Rfc] = Value(data::textField(p, "RFC"));
  r[fig::Nombre] = Value(data::textField(p, "NOMBRE"));
  // The licence is taken only for figure 01, so Figura must be set before this call.
  if (licenciaEditable(r)) r[fig::Licencia] = Value(data::textField(p, "LICENCIA"));
  r[fig::ResFiscal] = Value(data::textField(p, "RESFISCAL"));
  r[fig::NumRegIdTrib] = Value(data::textField(p, "NREGIDTRIB"));
  if (!direcciones) return;
  data::ScopedDataSetState keep(*direcciones);
  direcciones->ClearScope();
  std::string key = data::textField(p, "CLAVE");
  // The participant's key is padded with blanks to the width of CLAVE; max keeps a negative length
  // from becoming a huge size.
  key.resize(static_cast<size_t>(std::max(0, direcciones->FieldObject("CLAVE").length)), ' ');
  // When the key is not found, the address positions keep their previous values.
  if (!direcciones->Seek(Value(key))) return;
  const std::pair<int, const char*> fields[] = {
      {fig::CodPostal, "CODPOSTAL"},   {fig::Calle, "CALLE"},         {fig::NoExterior, "NOEXTERIOR"},
      {fig::NoInterior, "NOINTERIOR"}, {fig::Colonia, "ID_COLONIA"},  {fig::Localidad, "ID_LOCALID"},
      {fig::Referencia, "REFERENCIA"}, {fig::Municipio, "ID_CIUDAD"}, {fig::Estado, "ID_ESTADO"},
      {fig::Pais, "ID_PAIS"}};
  for (const auto& [pos, field] : fields) r[pos] = Value(data::textField(*direcciones, field));
}

std::string figurasValiDatos(const std::vector<FiguraRow>& rows) {
  // Rows without an RFC are ignored both here and when saving.
  const bool any =
      std::any_of(rows.begin(), rows.end(), [](const FiguraRow& r) { return !r.text(fig::Rfc).empty(); });
  if (!any) return std::string("Debe específicar un elemento de Figura de Transporte") + kCrLf;
  // Only the first row with an RFC but no figure type is reported.
  for (const FiguraRow& r : rows)
    if (!r.text(fig::Rfc).empty() && r.text(fig::Figura).empty())
      return std::string("Indique el Tipo de Figura de Transporte de ") + r.text(fig::Rfc) + kCrLf;
  return {};
}

std::vector<FiguraRow> leerFiguras(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  std::vector<FiguraRow> rows;
  forEachRowOf(ds, clave, [&] {
    FiguraRow r = nuevaFigura();
    readFields(ds, r, kFiguraCampos);
    rows.push_back(std::move(r));
  });
  return rows;
}

void grabarFiguras(data::TDBFDataSet& ds, const DocumentoClave& clave, const std::vector<FiguraRow>& rows) {
  // One object per save, so the SAT catalog is read at most once per save.
  FiguraDescripciones descripcion;
  inTransaction(ds, [&] {
    deleteRowsOf(ds, clave);
    for (const FiguraRow& r : rows) {
      if (r.text(fig::Rfc).empty()) continue;  // the grid drops such rows
      appendRow(ds, clave, [&](data::TDBFDataSet& t) {
        // TIPO holds the description of the figure entry, such as the text after the hyphen or the
        // catalog's name for a bare key.
        t.FieldPut("TIPO", descripcion(r.text(fig::Figura)));
        writeFields(t, r, kFiguraCampos);
      });
    }
  });
}

bool esFiguraOperador(const data::TDBFDataSet& ds) {
  // A row counts as an operator by its key "01" or by a TIPO starting with "OPER".
  return keyOfItem(data::textField(ds, "IDFIGURA")) == "01" ||
         upper(data::textField(ds, "TIPO")).starts_with("OPER");
}

// ---- goods ----

MercanciaRow nuevaMercancia() {
  MercanciaRow r;
  for (int p = 1; p <= MercanciaRow::size(); ++p) r[p] = Value(std::string());
  // Quantity and weight start as decimal zeros so number() reads 0 and the weight check can reject
  // them.
  r[merc::Cantidad] = Value(Decimal(0));
  r[merc::PesoKg] = Value(Decimal(0));
  return r;
}

MercanciasTotales BrwCPMercanciasCalcDatos(const std::vector<MercanciaRow>& rows) {
  MercanciasTotales t;
  t.numero = static_cast<int>(rows.size());
  // The gross weight sums PesoKg over all lines; the net weight is set equal to it.
  for (const MercanciaRow& r : rows) t.pesoBruto += r.number(merc::PesoKg);
  t.pesoNeto = t.pesoBruto;
  return t;
}

namespace {

// The vehicle fields the catalogue and the stored road row share; the configuration and the permit
// are named differently in each.
Autotransporte leeVehiculo(const data::TDBFDataSet& v, const char* configuracion, const char* permisoTipo,
                           const char* permisoNumero) {
  // SCTPERMISO is the permit number when the catalogue is read and the permit type when the stored
  // row is read; the callers pass the field names that fit each table.
  Autotransporte a;
  a.placa = data::textField(v, "PLACA");
  a.modelo = data::textField(v, "MODELO");
  a.pesoBruto = data::numberField(v, "PESOBRUTO");
  a.configuracion = data::textField(v, configuracion);
  a.remolque1 = data::textField(v, "REMOLQ1");
  a.placaRemolque1 = data::textField(v, "REMOLQ1PLA");
  a.remolque2 = data::textField(v, "REMOLQ2");
  a.placaRemolque2 = data::textField(v, "REMOLQ2PLA");
  a.permisoTipo = data::textField(v, permisoTipo);
  a.permisoNumero = data::textField(v, permisoNumero);
  a.aseguraCivil = data::textField(v, "ASEGCIVIL");
  a.polizaCivil = data::textField(v, "POLIZCIVIL");
  a.aseguraCarga = data::textField(v, "ASEGCARGA");
  a.polizaCarga = data::textField(v, "POLIZCARGA");
  a.aseguraAmbiente = data::textField(v, "ASEGMEDAMB");
  a.polizaAmbiente = data::textField(v, "POLIZMEDAM");
  a.prima = data::numberField(v, "PRIMA");
  return a;
}

}  // namespace

Autotransporte vehiculoDesdeCatalogo(const data::TDBFDataSet& v) {
  return leeVehiculo(v, "TIPOVEHIC", "SCTTIPO", "SCTPERMISO");
}

std::string mercanciasValiDatos(const Mercancias& m) {
  auto one = [](const std::string& text) { return text + kCrLf; };
  // Returns the first problem only. Goods are numbered from 1 in row order, so the third row
  // without weight gives "Mercancía 3".
  if (m.filas.empty()) return one("Debe específicar al menos una Mercancía");
  int n = 0;
  for (const MercanciaRow& r : m.filas) {
    ++n;
    if (r.number(merc::PesoKg) <= Decimal(0))
      return one("Debe específicar el Peso en KG de la Mercancía " + std::to_string(n));
  }
  if (trim(m.unidadPeso).empty()) return one("Debe específicar la Unidad de Peso de las Mercancías");
  // The plate and vehicle type are checked only when the goods travel by road.
  if (m.autotransporte) {
    if (trim(m.vehiculo.placa).empty())
      return one("Debe específicar la Unidad de Transporte para las Mercancías");
    if (trim(m.vehiculo.configuracion).empty()) return one("Debe específicar un Tipo de Vehículo");
  }
  return {};
}

Mercancias leerMercancias(data::TDBFDataSet& cpMercs, data::TDBFDataSet& cpMerc, data::TDBFDataSet& cpAutotr,
                          const DocumentoClave& clave) {
  Mercancias m;
  // Weight unit and rating charge come from the document's first summary row.
  firstRowOf(cpMercs, clave, [&] {
    m.unidadPeso = data::textField(cpMercs, "UNIDADPESO");
    m.cargoTasacion = data::numberField(cpMercs, "CARGOTASA");
  });
  forEachRowOf(cpMerc, clave, [&] {
    MercanciaRow r = nuevaMercancia();
    readFields(cpMerc, r, kMercanciaCampos);
    // UNIMED is write-only in the map, so the fallback to it happens here when UNIDADCVE is empty.
    if (r.text(merc::Unidad).empty()) r[merc::Unidad] = Value(data::textField(cpMerc, "UNIMED"));
    r[merc::Moneda] = Value(data::textField(cpMerc, "MONEDA"));
    m.filas.push_back(std::move(r));
  });
  const bool road = firstRowOf(
      cpAutotr, clave, [&] { m.vehiculo = leeVehiculo(cpAutotr, "CONFVEHIC", "SCTPERMISO", "SCTNUMPERM"); });
  m.autotransporte = road;
  return m;
}

void grabarMercancias(data::TDBFDataSet& cpMercs, data::TDBFDataSet& cpMerc, data::TDBFDataSet& cpAutotr,
                      const DocumentoClave& clave, const Mercancias& m) {
  const MercanciasTotales totales = BrwCPMercanciasCalcDatos(m.filas);
  // The summary, goods and vehicle rows of the document are replaced together inside one block
  // started on cpMerc.
  inTransaction(cpMerc, [&] {
    deleteRowsOf(cpMercs, clave);
    deleteRowsOf(cpMerc, clave);
    deleteRowsOf(cpAutotr, clave);
    appendRow(cpMercs, clave, [&](data::TDBFDataSet& t) {
      // Both count fields get the number of goods lines.
      t.FieldPut("NUMTOTMERC", Decimal(totales.numero));
      t.FieldPut("NUMMERCS", Decimal(totales.numero));
      t.FieldPut("PESOBRUTOT", totales.pesoBruto);
      t.FieldPut("PESONETOT", totales.pesoNeto);
      t.FieldPut("CARGOTASA", m.cargoTasacion);
      t.FieldPut("UNIDADPESO", keyOfItem(m.unidadPeso));
    });
    int partida = 0;
    for (const MercanciaRow& r : m.filas)
      appendRow(cpMerc, clave, [&](data::TDBFDataSet& t) {
        // partida is shared by reference and goes up once per line, so lines are numbered 1, 2, 3
        // through ZFILLZERO with width 5.
        t.FieldPut("PARTIDA", foundation::ZFILLZERO(++partida, 5));
        writeFields(t, r, kMercanciaCampos);
        const std::string moneda = monedaClave(r.text(merc::Moneda));
        // A line without a currency is stored as MXN.
        t.FieldPut("MONEDA", moneda.empty() ? std::string("MXN") : moneda);
      });
    const Autotransporte& a = m.vehiculo;
    // Leaving the block here skips only the vehicle row; the summary and goods are already
    // appended.
    if (trim(a.placa).empty()) return;
    appendRow(cpAutotr, clave, [&](data::TDBFDataSet& t) {
      const std::pair<const char*, const std::string*> texts[] = {{"PLACA", &a.placa},
                                                                  {"MODELO", &a.modelo},
                                                                  {"REMOLQ1PLA", &a.placaRemolque1},
                                                                  {"REMOLQ2PLA", &a.placaRemolque2},
                                                                  {"SCTNUMPERM", &a.permisoNumero},
                                                                  {"ASEGCIVIL", &a.aseguraCivil},
                                                                  {"POLIZCIVIL", &a.polizaCivil},
                                                                  {"ASEGCARGA", &a.aseguraCarga},
                                                                  {"POLIZCARGA", &a.polizaCarga},
                                                                  {"ASEGMEDAMB", &a.aseguraAmbiente},
                                                                  {"POLIZMEDAM", &a.polizaAmbiente}};
      // Plain texts are stored trimmed, while the catalogue choices below keep just their key.
      for (const auto& [field, value] : texts) t.FieldPut(field, trim(*value));
      const std::pair<const char*, const std::string*> keys[] = {{"CONFVEHIC", &a.configuracion},
                                                                 {"REMOLQ1", &a.remolque1},
                                                                 {"REMOLQ2", &a.remolque2},
                                                                 {"SCTPERMISO", &a.permisoTipo}};
      for (const auto& [field, value] : keys) t.FieldPut(field, keyOfItem(*value));
      t.FieldPut("PESOBRUTO", a.pesoBruto);
      t.FieldPut("PRIMA", a.prima);
    });
  });
}

std::vector<MercanciaRow> Actualiza(data::TDBFDataSet& partidas, const DocumentoClave& documento,
                                    const std::string& moneda) {
  std::vector<MercanciaRow> rows;
  // The document's currency is reduced to its key once and is given to every line, or MXN when it
  // is empty.
  const std::string clave = monedaClave(moneda);
  forEachRowOf(partidas, documento, [&] {
    // PesoKg stays zero, so mercanciasValiDatos will ask for each line's weight.
    MercanciaRow r = nuevaMercancia();
    r[merc::ClaveProd] = Value(data::textField(partidas, "CVEPROSER"));
    r[merc::Descripcion] = Value(trim(data::textField(partidas, "DESCRIP")));
    r[merc::Cantidad] = Value(data::numberField(partidas, "CANTIDAD"));
    r[merc::Unidad] = Value(data::textField(partidas, "UNIMEDCVE"));
    r[merc::Valor] = Value(data::numberField(partidas, "PRECIO"));
    r[merc::Moneda] = Value(clave.empty() ? std::string("MXN") : clave);
    r[merc::Codigo] = Value(data::textField(partidas, "CODIGO"));
    rows.push_back(std::move(r));
  });
  return rows;
}

CompraXML LeeCompraXML(const std::filesystem::path& file) {
  CompraXML out;
  const std::string error = "Existe un Error en el XML.";
  std::error_code ec;
  // A missing or unreadable file sets ec and is reported as an error.
  const auto size = std::filesystem::file_size(file, ec);
  // A voucher is far below this; anything bigger is not one.
  if (ec || size > 20u * 1024 * 1024) {
    out.error = error;
    return out;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  // No voucher declares a document type: one that does is refused before it is parsed.
  if (core::asciiUpper(text).find("<!DOCTYPE") != std::string::npos) {
    out.error = error;
    return out;
  }
  try {
    const xml::Document doc = xml::Document::parse(text, file.filename().string());
    const xml::Element root = doc.root();
    // The root's local name is compared, so any namespace prefix is accepted.
    if (!root || root.localName() != "Comprobante") {
      out.error = error;
      return out;
    }
    const std::string version = root.unqualifiedAttribute("Version");
    // Any other version gives no rows and no error.
    if (version != "4.0" && version != "3.3") return out;
    const std::string moneda = root.unqualifiedAttribute("Moneda");
    const xml::Element conceptos = root.findFirst("Conceptos");
    if (!conceptos) return out;
    for (const xml::Element& c : conceptos.children()) {
      if (c.localName() != "Concepto") continue;
      const std::string clave = trim(c.unqualifiedAttribute("ClaveProdServ"));
      // A concept without a product key is skipped.
      if (clave.empty()) continue;
      MercanciaRow r = nuevaMercancia();
      r[merc::ClaveProd] = Value(clave);
      r[merc::Descripcion] = Value(c.unqualifiedAttribute("Descripcion"));
      // An unparsable quantity or unit value becomes 0.
      r[merc::Cantidad] = Value(Decimal::parse(c.unqualifiedAttribute("Cantidad")).value_or(Decimal(0)));
      r[merc::Valor] = Value(Decimal::parse(c.unqualifiedAttribute("ValorUnitario")).value_or(Decimal(0)));
      r[merc::Unidad] = Value(c.unqualifiedAttribute("ClaveUnidad"));
      r[merc::Moneda] = Value(moneda.empty() ? std::string("MXN") : moneda);
      // Each imported line gets a small positive weight, so the weight check does not stop on it.
      r[merc::PesoKg] = Value(Decimal::fromText("0.001"));
      out.filas.push_back(std::move(r));
    }
  } catch (const core::Error&) {
    // A parse failure drops any rows already collected and reports the error.
    out.filas.clear();
    out.error = error;
  }
  return out;
}

// ---- header, capture and tables ----

std::string viaDeBotones(bool carretera, bool aereo, bool maritimo, bool ferroviario) {
  // The first flag set wins: road takes precedence over air, sea and rail. With none set, the
  // result is empty.
  if (carretera) return "01";
  if (aereo) return "02";
  if (maritimo) return "03";
  if (ferroviario) return "04";
  return {};
}

std::string cartaPorteValiDatos(const CartaPorteCaptura& c) {
  std::string out =
      ubicacionesValiDatos(c.ubicaciones) + mercanciasValiDatos(c.mercancias) + figurasValiDatos(c.figuras);
  // With a zero total the text carries this message as well as the one from ubicacionesValiDatos,
  // this one without a trailing CRLF.
  if (UbicacionesCalcKM(c.ubicaciones).isZero()) out += "No se registró los Kilometros Totales";
  return out;
}

CartaPorteTablas CartaPorteTablas::open(const std::shared_ptr<data::TDataSource>& source) {
  // Each table is opened by name through useTable on the shared source.
  auto use = [&](const char* name) { return data::useTable(name, source, "Carta Porte", ""); };
  CartaPorteTablas t;
  t.cartaPorte = use("CPCarta");
  t.ubicaciones = use("CPUbica");
  t.mercancias = use("CPMercs");
  t.mercancia = use("CPMerc");
  t.autotransporte = use("CPAutotr");
  t.figuras = use("CPFigura");
  return t;
}

void CartaPorteTablas::close() {
  // Only tables that were opened are closed.
  for (auto* ds : {&cartaPorte, &ubicaciones, &mercancias, &mercancia, &autotransporte, &figuras})
    if (*ds) (*ds)->Close();
}

bool tieneCartaPorte(data::TDBFDataSet& cpCarta, const DocumentoClave& clave) {
  // True when the document has at least one header row.
  return firstRowOf(cpCarta, clave, [] {});
}

CartaPorteCaptura leerCartaPorte(CartaPorteTablas& t, const DocumentoClave& clave) {
  CartaPorteCaptura c;
  data::TDBFDataSet& h = *t.cartaPorte;
  // Without a header row the header keeps its default values, while the other parts are still
  // read.
  firstRowOf(h, clave, [&] {
    CartaPorteEncabezado& e = c.encabezado;
    e.idCCP = data::textField(h, "IDCCP");
    e.fecha = data::dateField(h, "FSALIDA");
    e.hora = data::textField(h, "HSALIDA");
    e.internacional = data::textField(h, "INTERNAL");
    e.entradaSalida = data::textField(h, "ENTSAL");
    e.via = data::textField(h, "VIA");
    e.distancia = data::numberField(h, "DISTANCIA");
    e.pais = data::textField(h, "PAISORIDES");
  });
  c.ubicaciones = leerUbicaciones(*t.ubicaciones, clave);
  c.mercancias = leerMercancias(*t.mercancias, *t.mercancia, *t.autotransporte, clave);
  c.figuras = leerFiguras(*t.figuras, clave);
  return c;
}

void grabarCartaPorte(CartaPorteTablas& t, const DocumentoClave& clave, CartaPorteCaptura c,
                      const std::function<std::string()>& nuevoId) {
  data::TDBFDataSet& h = *t.cartaPorte;
  // The captured id is used when it fits the pattern after trimming. Otherwise the first valid id
  // stored for the document is used, and failing that a new one from nuevoId, or from ZIDCCP when
  // none is given.
  std::string id = trim(c.encabezado.idCCP);
  if (!std::regex_match(id, idCCPPattern())) {
    id.clear();
    forEachRowOf(h, clave, [&] {
      const std::string stored = data::textField(h, "IDCCP");
      // id.empty() keeps the first valid stored id found.
      if (id.empty() && std::regex_match(stored, idCCPPattern())) id = stored;
    });
  }
  if (id.empty()) id = nuevoId ? nuevoId() : foundation::ZIDCCP();
  // Checked before anything is written, so an invalid generated id leaves the tables untouched.
  if (!std::regex_match(id, idCCPPattern()))
    throw core::Error("El identificador de la Carta Porte no es válido: " + id, "Carta Porte", {});
  CartaPorteEncabezado& e = c.encabezado;
  // The stored distance is always the sum of the locations' Km, whatever was captured.
  e.distancia = UbicacionesCalcKM(c.ubicaciones);
  // The departure is the origin's.
  for (const UbicacionRow& r : c.ubicaciones)
    if (esOrigen(r)) {
      // Date and time are taken from the first origin only where the header left them blank.
      if (e.fecha.isEmpty()) e.fecha = r.date(ubic::Fecha);
      if (trim(e.hora).empty()) e.hora = r.text(ubic::Hora);
      break;
    }
  // Any other text, empty included, is stored as "No".
  const bool internacional = upper(e.internacional) == "SI" || upper(e.internacional) == "SÍ";
  inTransaction(h, [&] {
    deleteRowsOf(h, clave);
    appendRow(h, clave, [&](data::TDBFDataSet& row) {
      row.FieldPut("IDCCP", id);
      row.FieldPut("FSALIDA", Value(e.fecha));
      row.FieldPut("HSALIDA", trim(e.hora));
      row.FieldPut("INTERNAL", std::string(internacional ? "Si" : "No"));
      row.FieldPut("ENTSAL", trim(e.entradaSalida));
      row.FieldPut("VIA", e.via);
      row.FieldPut("DISTANCIA", e.distancia);
      row.FieldPut("PAISORIDES", keyOfItem(e.pais));
    });
    // The goods, locations and figures are saved within the header's block, after the header row.
    grabarMercancias(*t.mercancias, *t.mercancia, *t.autotransporte, clave, c.mercancias);
    grabarUbicaciones(*t.ubicaciones, clave, c.ubicaciones);
    grabarFiguras(*t.figuras, clave, c.figuras);
  });
}

CartaPorteMenu cartaPorteMenu(const std::string& status, bool conEncabezado, const std::string& cfdTipo,
                              const std::string& folFiscal, int figurasOperador) {
  CartaPorteMenu m;
  // Hidden for status "C" or when the document has no header; a hidden menu keeps its default
  // enabled flag and count.
  m.visible = trim(status) != "C" && conEncabezado;
  if (!m.visible) return m;
  // Enabled only for CFD type "2" with no fiscal folio yet.
  m.enabled = trim(cfdTipo) == "2" && trim(folFiscal).empty();
  m.figurasOperador = figurasOperador;
  return m;
}

namespace {

// The record `recno` of `ds` rewritten by `put`, under its lock; a failure throws core::Error naming
// the table.
void rewrite(data::TDBFDataSet& ds, uint32_t recno, const std::function<void(data::TDBFDataSet&)>& put) {
  // Eof after Goto means the record is not there, and a failed Edit means its lock was refused;
  // both raise the same error.
  ds.Goto(recno);
  if (ds.Eof() || !ds.Edit())
    throw core::Error("No se pudo bloquear el registro de " + ds.cName + ": otra terminal lo está usando.",
                      "Carta Porte");
  try {
    put(ds);
  } catch (...) {
    // A failure inside put cancels the edit before the exception goes on.
    ds.Cancel();
    throw;
  }
  if (!ds.Update(true))
    throw core::Error("No se pudo grabar el registro de " + ds.cName + ".", "Carta Porte");
}

// The record of the document's first row in `ds`, 0 when there is none.
uint32_t firstRecord(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  uint32_t recno = 0;
  // firstRowOf calls the lambda only when a row exists, so recno stays 0 otherwise.
  firstRowOf(ds, clave, [&] { recno = ds.RecNo(); });
  return recno;
}

}  // namespace

bool actualizaIdCCP(CartaPorteTablas& t, const DocumentoClave& clave,
                    const std::function<std::string()>& nuevoId) {
  const uint32_t recno = firstRecord(*t.cartaPorte, clave);
  // nuevoId is called only once a header row has been found.
  if (recno == 0) return false;
  const std::string id = nuevoId();
  inTransaction(*t.cartaPorte, [&] {
    rewrite(*t.cartaPorte, recno, [&](data::TDBFDataSet& r) { r.FieldPut("IDCCP", id); });
  });
  return true;
}

bool actualizaTransporte(CartaPorteTablas& t, const DocumentoClave& clave, data::TDBFDataSet* vehiculos) {
  // A document without a vehicle row, or no catalogue, changes nothing and returns false.
  const uint32_t recno = firstRecord(*t.autotransporte, clave);
  if (recno == 0 || !vehiculos) return false;
  std::string placa;
  firstRowOf(*t.autotransporte, clave, [&] { placa = data::textField(*t.autotransporte, "PLACA"); });
  if (placa.empty()) return false;
  std::optional<Autotransporte> v;
  {
    data::ScopedDataSetState keep(*vehiculos);
    // Linear scan over the whole catalogue, stopping at the first record whose PLACA text equals
    // the stored one exactly.
    for (vehiculos->GoTop(); !vehiculos->Eof() && !v; vehiculos->Skip())
      if (data::textField(*vehiculos, "PLACA") == placa) v = vehiculoDesdeCatalogo(*vehiculos);
  }
  if (!v) return false;
  inTransaction(*t.autotransporte, [&] {
    rewrite(*t.autotransporte, recno, [&](data::TDBFDataSet& r) {
      // The plate itself is not rewritten, and the catalogue choices are stored trimmed rather
      // than reduced to their key as in grabarMercancias.
      const std::pair<const char*, const std::string*> texts[] = {{"MODELO", &v->modelo},
                                                                  {"CONFVEHIC", &v->configuracion},
                                                                  {"REMOLQ1", &v->remolque1},
                                                                  {"REMOLQ1PLA", &v->placaRemolque1},
                                                                  {"REMOLQ2", &v->remolque2},
                                                                  {"REMOLQ2PLA", &v->placaRemolque2},
                                                                  {"SCTPERMISO", &v->permisoTipo},
                                                                  {"SCTNUMPERM", &v->permisoNumero},
                                                                  {"ASEGCIVIL", &v->aseguraCivil},
                                                                  {"POLIZCIVIL", &v->polizaCivil},
                                                                  {"ASEGCARGA", &v->aseguraCarga},
                                                                  {"POLIZCARGA", &v->polizaCarga},
                                                                  {"ASEGMEDAMB", &v->aseguraAmbiente},
                                                                  {"POLIZMEDAM", &v->polizaAmbiente}};
      for (const auto& [field, value] : texts) r.FieldPut(field, trim(*value));
      r.FieldPut("PESOBRUTO", v->pesoBruto);
      r.FieldPut("PRIMA", v->prima);
    });
  });
  return true;
}

bool actualizaFigura(CartaPorteTablas& t, const DocumentoClave& clave, int operador,
                     const data::TDBFDataSet& chofer, data::TDBFDataSet* direcciones) {
  // A figure is updated only when the document also has a vehicle row.
  if (firstRecord(*t.autotransporte, clave) == 0) return false;
  uint32_t recno = 0;
  int n = 0;
  forEachRowOf(*t.figuras, clave, [&] {
    // operador is 1-based and counts only operator rows in document order: with rows [operator,
    // owner, operator], operador 2 picks the third row.
    if (esFiguraOperador(*t.figuras) && ++n == operador && recno == 0) recno = t.figuras->RecNo();
  });
  if (recno == 0) return false;
  FiguraRow r = nuevaFigura();
  // Set to "01" first so that figuraDesdeParticipante takes the licence.
  r[fig::Figura] = Value(std::string("01"));
  figuraDesdeParticipante(r, chofer, direcciones);
  // The stored address is replaced only when the participant gave a postal code, street or state;
  // otherwise the old address stays.
  const bool domicilio =
      !r.text(fig::CodPostal).empty() || !r.text(fig::Calle).empty() || !r.text(fig::Estado).empty();
  inTransaction(*t.figuras, [&] {
    rewrite(*t.figuras, recno, [&](data::TDBFDataSet& f) {
      f.FieldPut("RFC", r.text(fig::Rfc));
      f.FieldPut("NOMBRE", r.text(fig::Nombre));
      f.FieldPut("LICENCIA", r.text(fig::Licencia));
      if (!domicilio) return;
      const std::pair<int, const char*> fields[] = {
          {fig::CodPostal, "CODPOSTAL"},  {fig::NoExterior, "NOEXTERIOR"}, {fig::NoInterior, "NOINTERIOR"},
          {fig::Calle, "CALLE"},          {fig::Referencia, "REFERENCIA"}, {fig::Colonia, "ID_COLONIA"},
          {fig::Localidad, "ID_LOCALID"}, {fig::Municipio, "ID_CIUDAD"},   {fig::Estado, "ID_ESTADO"},
          {fig::Pais, "ID_PAIS"}};
      for (const auto& [pos, field] : fields) f.FieldPut(field, r.text(pos));
    });
  });
  return true;
}

CartaPorteMenu cartaPorteMenu(const data::TDBFDataSet& documento, CartaPorteTablas& t,
                              const std::string& tipo) {
  // The key combines the given type with the document's warehouse, series and folio.
  const DocumentoClave clave{tipo, data::textField(documento, "ALMACEN"), data::textField(documento, "SERIE"),
                             data::textField(documento, "FOLIO")};
  const bool header = tieneCartaPorte(*t.cartaPorte, clave);
  int operadores = 0;
  // Operator figures are counted only when a header exists.
  if (header) forEachRowOf(*t.figuras, clave, [&] { operadores += esFiguraOperador(*t.figuras) ? 1 : 0; });
  return cartaPorteMenu(data::textField(documento, "STATUS"), header, data::textField(documento, "CFDTIPO"),
                        data::textField(documento, "FOLFISCAL"), operadores);
}

}  // namespace noravik::complements
