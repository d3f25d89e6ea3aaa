/*
 * Parses the text structure file used by installation and normalisation into a StructureFile. The
 * result holds table definitions, their initial rows, table renames and field renames. Parser is a
 * line-driven state machine: run checks the header and converts Windows-1252 to UTF-8. It then
 * feeds each trimmed, non-blank line after the first to step, which dispatches on state_ and on
 * the upper-cased section marker. Every error throws StructureError with the source name and line
 * number. The free functions look tables and fields up ignoring ASCII case, append extra fields
 * and turn initial-row text into typed values.
 */
#include "data/structure_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/core/cp1252.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/letter_case.h"
#include "platform/core/lines.h"

namespace noravik::data {

namespace {

// The header length counts characters only, without the line end.
constexpr size_t kHeaderLength = 78;

std::string_view trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

std::optional<int> parseCount(std::string_view s) {
  int v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed and non-negative: "12a", "-1", " 12" and a value that
  // overflows int all give nullopt.
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// A name the DBF header can hold: 1 to 10 letters, digits or "_", starting with a letter.
bool validFieldName(std::string_view n) {
  if (n.empty() || n.size() > 10) return false;
  if (!std::isalpha(static_cast<unsigned char>(n[0]))) return false;
  return std::all_of(n.begin(), n.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A table name becomes a file name: no separators, no "..", nothing but a plain name.
bool validTableName(std::string_view n) {
  // Only letters, digits, "_" and "-" are accepted, so a dot or a path separator can never reach a
  // file name.
  if (n.empty() || n.size() > 64) return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

class Parser {
 public:
  Parser(std::string_view source, const KeyWidths& widths) : source_(source), widths_(widths) {}

  StructureFile run(std::string_view bytes) {
    if (bytes.empty()) fail(1, "el archivo está vacío");
    // The header is 80 bytes: a line of 78 characters and its line end.
    size_t firstEnd = bytes.find('\n');
    size_t firstLength = firstEnd == std::string_view::npos ? bytes.size() : firstEnd;
    // A CRLF end is allowed: the '\r' is not counted, so 78 characters followed by "\r\n" pass.
    // Input with no '\n' at all is taken as a header alone.
    if (firstLength > 0 && bytes[firstLength - 1] == '\r') --firstLength;
    if (firstLength != kHeaderLength)
      fail(1, "el encabezado debe ser una línea de " + std::to_string(kHeaderLength) + " caracteres");
    // The header is measured on the raw bytes, before the conversion can change lengths.
    std::string text = core::cp1252ToUtf8(bytes);
    std::vector<std::string_view> lines = core::textLines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
      line_ = static_cast<int>(i + 1);
      std::string_view l = trim(lines[i]);
      if (l.empty()) continue;
      step(l);
    }
    // Errors about sections left open are reported at the last line of the file.
    line_ = static_cast<int>(lines.size());
    // Only Outside and AfterStructure mean the file ended cleanly; each other state throws, so no
    // case falls through.
    switch (state_) {
      case State::Outside:
      case State::AfterStructure:
        break;
      case State::ExpectName:
        fail(line_, "falta el nombre de la tabla después de \"{B+}\"");
      case State::Fields:
        fail(line_, "falta \"{B-}\" al final de la tabla " + current_.name);
      case State::Data:
        // Data is entered only after endTable has pushed a table, so back() exists here.
        fail(line_, "falta \"{D-}\" al final de la información inicial de " + out_.tables.back().name);
      case State::Renames:
        fail(line_, "falta \"{R-}\"");
      case State::FieldRenameName:
      case State::FieldRenameLines:
        fail(line_, "falta \"{RF-}\"");
    }
    return std::move(out_);
  }

 private:
  enum class State {
    Outside,
    ExpectName,
    Fields,
    AfterStructure,
    Data,
    Renames,
    FieldRenameName,
    FieldRenameLines
  };

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw StructureError(
        "Error en " + std::string(source_) + ", línea " + std::to_string(line) + ": " + what + ".",
        "Lectura de Estructuras", {std::string(source_), std::to_string(line)});
  }

  void step(std::string_view l) {
    // Markers are matched upper-cased, so "{b+}" acts like "{B+}"; names and values are taken from
    // the original `l`.
    std::string tag = core::asciiUpper(l);
    switch (state_) {
      // States that consume lines return; Outside and AfterStructure fall through to the marker
      // checks below.
      case State::ExpectName:
        startTable(l);
        return;
      case State::Data:
        if (tag == "{D-}") {
          state_ = State::Outside;
        } else {
          dataLine(l);
        }
        return;
      case State::Renames:
        if (tag == "{R-}") {
          state_ = State::Outside;
        } else {
          out_.fileRenames.push_back(renamePair(l));
        }
        return;
      case State::FieldRenameName:
        if (!validTableName(l)) fail(line_, "nombre de tabla no válido: \"" + std::string(l) + "\"");
        out_.fieldRenames.push_back({std::string(l), {}});
        state_ = State::FieldRenameLines;
        return;
      case State::FieldRenameLines:
        if (tag == "{RF-}") {
          state_ = State::Outside;
        } else {
          out_.fieldRenames.back().renames.push_back(renamePair(l));
        }
        return;
      case State::Fields:
        if (tag == "{B-}") {
          endTable();
        } else if (tag.starts_with("{")) {
          fail(line_,
               "se esperaba una definición de campo o \"{B-}\" y se encontró \"" + std::string(l) + "\"");
        } else {
          current_.fields.push_back(fieldLine(l));
        }
        return;
      case State::Outside:
      case State::AfterStructure:
        break;
    }
    // "{C+}" resets the state to Outside, so a following "{D+}" fails because it no longer
    // directly follows a "{B-}".
    if (tag == "{C+}") {
      state_ = State::Outside;
    } else if (tag == "{B+}") {
      state_ = State::ExpectName;
    } else if (tag == "{D+}") {
      // Initial rows belong to the table just closed: only blank lines may stand between its
      // "{B-}" and "{D+}".
      if (state_ != State::AfterStructure)
        fail(line_, "\"{D+}\" debe seguir a la estructura de una tabla (\"{B-}\")");
      state_ = State::Data;
    } else if (tag == "{R+}") {
      state_ = State::Renames;
    } else if (tag == "{RF+}") {
      state_ = State::FieldRenameName;
    } else if (tag == "{B-}") {
      fail(line_, "\"{B-}\" sin una tabla abierta con \"{B+}\"");
    } else if (tag == "{D-}") {
      fail(line_, "\"{D-}\" sin \"{D+}\"");
    } else {
      fail(line_, "línea fuera de una tabla: \"" + std::string(l) + "\"");
    }
  }

  void startTable(std::string_view name) {
    if (name.starts_with("{")) fail(line_, "falta el nombre de la tabla después de \"{B+}\"");
    if (!validTableName(name)) fail(line_, "nombre de tabla no válido: \"" + std::string(name) + "\"");
    // Duplicate table names are found ignoring case, and the message cites the line of the first
    // definition.
    for (const TableDef& t : out_.tables)
      if (core::equalsIgnoringAsciiCase(t.name, name))
        fail(line_, "la tabla " + std::string(name) + " ya se definió en la línea " + std::to_string(t.line));
    current_ = TableDef{};
    current_.name = std::string(name);
    current_.line = line_;
    state_ = State::Fields;
  }

  void endTable() {
    if (current_.fields.empty()) fail(line_, "la tabla " + current_.name + " no tiene campos");
    // The definition is moved out, and current_ is reset so the next "{B+}" starts empty.
    out_.tables.push_back(std::move(current_));
    current_ = TableDef{};
    state_ = State::AfterStructure;
  }

  FieldDef fieldLine(std::string_view l) {
    // Items must be separated by exactly one space. "NOMBRE C 30 0" passes; two spaces in a row
    // leave an empty item and fail.
    const std::vector<std::string_view> items = core::splitAt(l, ' ');
    if (items.size() != 4 || std::any_of(items.begin(), items.end(), [](auto s) { return s.empty(); }))
      fail(line_, "la definición de campo \"" + std::string(l) +
                      "\" debe tener nombre, tipo, longitud y decimales separados por un espacio");
    FieldDef f;
    f.name = std::string(items[0]);
    if (!validFieldName(f.name)) fail(line_, "nombre de campo no válido: \"" + f.name + "\"");
    // field() compares ignoring case, so "Nombre" after "NOMBRE" is a repeat.
    if (current_.field(f.name)) fail(line_, "el campo " + f.name + " está repetido en " + current_.name);
    std::string type = core::asciiUpper(items[1]);
    if (type.size() != 1 || std::string_view("CNDLM").find(type[0]) == std::string_view::npos)
      fail(line_, "tipo de campo \"" + std::string(items[1]) + "\" desconocido en " + f.name +
                      " (se espera C, N, D, L o M)");
    f.type = type[0];
    std::string len = core::asciiUpper(items[2]);
    // Z, X and K take their length from the widths given to the parser and record which one in
    // widthCode. With a folio width of 8, "FOLIO C Z 0" gets length 8.
    if (len == "Z") {
      f.widthCode = WidthCode::Folio;
      f.length = widths_.folio;
    } else if (len == "X") {
      f.widthCode = WidthCode::Serie;
      f.length = widths_.serie;
    } else if (len == "K") {
      f.widthCode = WidthCode::Cliente;
      f.length = widths_.cliente;
    } else if (auto n = parseCount(len)) {
      f.length = *n;
    } else {
      fail(line_,
           "longitud \"" + std::string(items[2]) + "\" no válida en " + f.name + " (un número o Z, X, K)");
    }
    auto dec = parseCount(items[3]);
    if (!dec) fail(line_, "decimales \"" + std::string(items[3]) + "\" no válidos en " + f.name);
    f.decimals = *dec;
    // A coded width is accepted only on type C; it is checked after the decimals are parsed.
    if (f.widthCode != WidthCode::None && f.type != 'C')
      fail(line_, "la longitud " + len + " sólo se admite en campos de tipo C (" + f.name + ")");
    checkShape(f);
    return f;
  }

  void checkShape(const FieldDef& f) const {
    auto bad = [&](const std::string& why) { fail(line_, "campo " + f.name + ": " + why); };
    switch (f.type) {
      case 'C':
        if (f.length < 1 || f.length > 254) bad("la longitud de un campo C va de 1 a 254");
        if (f.decimals != 0) bad("un campo C no lleva decimales");
        break;
      case 'N':
        if (f.length < 1 || f.length > 20) bad("la longitud de un campo N va de 1 a 20");
        // Decimals may be at most the length minus 2: "N 10 2" passes and "N 3 2" fails.
        if (f.decimals > 0 && f.decimals > f.length - 2) bad("los decimales no caben en la longitud");
        break;
      case 'D':
        if (f.length != 8 || f.decimals != 0) bad("un campo D mide 8 sin decimales");
        break;
      case 'L':
        if (f.length != 1 || f.decimals != 0) bad("un campo L mide 1 sin decimales");
        break;
      case 'M':
        if ((f.length != 10 && f.length != 4) || f.decimals != 0)
          bad("un campo M mide 10 (o 4) sin decimales");
        break;
    }
  }

  void dataLine(std::string_view l) {
    const TableDef& t = out_.tables.back();
    std::vector<std::string> values;
    size_t pos = 0;
    while (true) {
      size_t comma = l.find(',', pos);
      // Values are split on every comma with no quoting, so a value cannot contain a comma.
      values.emplace_back(
          l.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
      if (comma == std::string_view::npos) break;
      pos = comma + 1;
    }
    // Fewer values than fields are allowed: resize pads with empty texts, so "A,B" in a
    // three-field table gets "" as its third value.
    if (values.size() > t.fields.size())
      fail(line_, "la información inicial de " + t.name + " tiene " + std::to_string(values.size()) +
                      " valores y la tabla " + std::to_string(t.fields.size()) + " campos");
    values.resize(t.fields.size());
    for (size_t i = 0; i < values.size(); ++i) {
      try {
        // The converted value is discarded; this only checks it, and the row keeps the texts. An
        // error is thrown again with the line prefix.
        initialValue(t.fields[i], values[i]);
      } catch (const StructureError& e) {
        fail(line_, e.description());
      }
    }
    out_.tables.back().initialRows.push_back(std::move(values));
  }

  std::pair<std::string, std::string> renamePair(std::string_view l) {
    // The split is at the first '-', so "A-B-C" renames A to "B-C".
    size_t dash = l.find('-');
    if (dash == std::string_view::npos)
      fail(line_, "se esperaba \"anterior-nuevo\" y se encontró \"" + std::string(l) + "\"");
    std::string from(trim(l.substr(0, dash))), to(trim(l.substr(dash + 1)));
    if (!validTableName(from) || !validTableName(to))
      fail(line_, "nombres no válidos en \"" + std::string(l) + "\"");
    return {from, to};
  }

  std::string_view source_;
  KeyWidths widths_;
  StructureFile out_;
  TableDef current_;
  State state_ = State::Outside;
  int line_ = 0;
};

}  // namespace

KeyWidths keyWidthsOf(const core::Object& settings) {
  // A number, or text that parses as one, is used when it lies in 1 to 254. Anything else keeps
  // the fallback: " 8 " gives 8, while 0 or "x" keep the default.
  auto width = [&](const char* member, int fallback) {
    const core::Value v = settings.get(member, core::Value());
    std::optional<core::Decimal> n;
    if (v.isNumber()) n = v.asNumber();
    if (v.isText()) n = core::Decimal::parse(trim(v.asText()));
    if (!n || *n < core::Decimal(1) || *n > core::Decimal(254)) return fallback;
    return n->toInt();
  };
  KeyWidths w;
  w.folio = width("nFolioDigs", w.folio);
  w.serie = width("nSerieDigs", w.serie);
  w.cliente = width("nClienteDigs", w.cliente);
  return w;
}

bool FieldDef::sameShape(const FieldDef& other) const {
  // The width code is not compared, and the name is compared ignoring case.
  return core::equalsIgnoringAsciiCase(name, other.name) && type == other.type && length == other.length &&
         decimals == other.decimals;
}

const FieldDef* TableDef::field(std::string_view fieldName) const {
  int i = fieldIndex(fieldName);
  return i < 0 ? nullptr : &fields[static_cast<size_t>(i)];
}

int TableDef::fieldIndex(std::string_view fieldName) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (core::equalsIgnoringAsciiCase(fields[i].name, fieldName)) return static_cast<int>(i);
  return -1;
}

const TableDef* StructureFile::table(std::string_view tableName) const {
  for (const TableDef& t : tables)
    if (core::equalsIgnoringAsciiCase(t.name, tableName)) return &t;
  return nullptr;
}

void StructureFile::addExtraFields(const std::vector<ExtraFields>& extras) {
  for (const ExtraFields& extra : extras) {
    for (TableDef& t : tables) {
      if (!core::equalsIgnoringAsciiCase(t.name, extra.table)) continue;
      for (const FieldDef& f : extra.fields) {
        if (t.field(f.name))
          throw StructureError("El campo adicional " + f.name + " ya existe en la tabla " + t.name + ".",
                               "Lectura de Estructuras", {t.name, f.name});
        t.fields.push_back(f);
        // Each existing initial row gains an empty value, so every row keeps one value per field.
        for (auto& row : t.initialRows) row.emplace_back();
      }
    }
  }
}

StructureFile parseStructure(std::string_view bytes, const KeyWidths& widths, std::string_view source) {
  return Parser(source, widths).run(bytes);
}

StructureFile readStructureFile(const std::filesystem::path& path, const KeyWidths& widths) {
  // The file is read in binary, so a CRLF reaches the header check unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw StructureError("Archivo de Normalización o Instalación no Existe: " + path.string(),
                         "Lectura de Estructuras", {path.string()});
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad())
    throw StructureError("No se pudo leer el archivo de estructuras " + path.string(),
                         "Lectura de Estructuras", {path.string()});
  // Messages name only the file name, not the full path.
  return parseStructure(buf.str(), widths, path.filename().string());
}

core::Value initialValue(const FieldDef& field, std::string_view text) {
  auto bad = [&](const std::string& why) -> StructureError {
    return StructureError("el valor \"" + std::string(text) + "\" del campo " + field.name + " " + why,
                          "Lectura de Estructuras", {field.name, std::string(text)});
  };
  switch (field.type) {
    case 'N': {
      std::string_view t = trim(text);
      // A blank numeric value reads as 0.
      if (t.empty()) return core::Decimal(0);
      auto d = core::Decimal::parse(t);
      if (!d) throw bad("no es un número");
      return *d;
    }
    case 'D': {
      auto d = core::Date::fromText(trim(text));
      if (!d) throw bad("no es una fecha dd/mm/aaaa");
      return *d;
    }
    case 'L': {
      std::string_view t = trim(text);
      // Only a first character of T or t reads true; unlike FieldReader, Y does not.
      return !t.empty() && (t[0] == 'T' || t[0] == 't');
    }
    case 'C':
      // Length is counted in UTF-8 characters, not bytes, so a two-byte letter counts once.
      if (core::utf8Length(text) > static_cast<size_t>(field.length))
        throw bad("no cabe en " + std::to_string(field.length) + " caracteres");
      return std::string(text);
    default:
      // M and any other type keep the text as given.
      return std::string(text);
  }
}

}  // namespace noravik::data
