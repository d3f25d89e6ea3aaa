/*
 * Builds SAT-style catalog folders for tests and benchmarks. A SatTable holds column names and
 * UTF-8 rows. satFileText renders a header row and the data rows in one of four layouts, each line
 * ending in CRLF, then converts the whole text once to the dialect's character set through
 * satEncode. satSchemaSection writes the matching schema.ini section, taking its fixed widths from
 * the same satWidths so the declared widths match the padding. satWriteCatalogs writes every table
 * and one schema.ini; satSmallCatalogs supplies hand-made tables and satGeneratedTable large
 * numbered ones.
 */
#pragma once

// Writes SAT catalog folders of the real shape for tests and benchmarks: Windows-1252 (or OEM or
// UTF-8) text files with a header row, "Sí" flags, dd/mm/yyyy dates and keys with leading zeros, plus
// the "schema.ini" that declares their format.

#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/cp1252.h"

namespace noravik::testing {

// Each row is expected to hold one value per column, because satWidths indexes every row by every
// column position.
struct SatTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // UTF-8
};

// The defaults (CSV, ANSI) are what satWriteCatalogs uses when no dialect is passed.
struct SatDialect {
  enum class Format { Csv, Tab, Pipe, Fixed };
  enum class Charset { Ansi, Oem, Utf8 };
  Format format = Format::Csv;
  Charset charset = Charset::Ansi;
};

// UTF-8 passes through unchanged, ANSI goes through the core Windows-1252 helper, and OEM is
// converted with iconv to CP850.
inline std::string satEncode(const std::string& utf8, SatDialect::Charset charset) {
  if (charset == SatDialect::Charset::Utf8) return utf8;
  if (charset == SatDialect::Charset::Ansi) return core::utf8ToCp1252(utf8);
  iconv_t cd = iconv_open("CP850", "UTF-8");
  // CP850 has one byte per character and a UTF-8 character takes at least one byte, so the output
  // never needs more bytes than the input; the 16 extra bytes are spare room.
  std::string out(utf8.size() + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = out.data();
  // A single iconv call converts the whole input; it returns -1 when a character has no CP850 form
  // or the room runs out, and that case throws.
  size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("CP850");
  // outLeft is the room left unwritten, so this trims the string to the bytes produced.
  out.resize(out.size() - outLeft);
  return out;
}

// Column widths of a fixed-length file: the longest value (in characters) plus one.
inline std::vector<size_t> satWidths(const SatTable& t) {
  // Lengths are counted in characters, which matches bytes once the text is in ANSI or OEM.
  // Example: for "clave" with values "01" and "3", the longest is 5, so the width is 6.
  std::vector<size_t> w;
  for (size_t c = 0; c < t.columns.size(); ++c) {
    size_t m = core::utf8Length(t.columns[c]);
    for (const auto& r : t.rows) m = std::max(m, core::utf8Length(r[c]));
    w.push_back(m + 1);
  }
  return w;
}

// The text is assembled in UTF-8 first and encoded only at the end, so widths and quoting work on
// characters, not encoded bytes.
inline std::string satFileText(const SatTable& t, const SatDialect& d) {
  std::string out;
  auto line = [&](const std::vector<std::string>& values, bool header) {
    // Widths come from the whole table, header included, so the header and every row pad to the
    // same column widths.
    std::vector<size_t> widths = d.format == SatDialect::Format::Fixed ? satWidths(t) : std::vector<size_t>();
    for (size_t c = 0; c < values.size(); ++c) {
      const std::string& v = values[c];
      switch (d.format) {
        case SatDialect::Format::Csv: {
          if (c) out += ',';
          std::string q;
          // In CSV, data values are wrapped in double quotes with any embedded quote doubled (a"b
          // becomes "a""b"), while header names are written bare.
          for (char ch : v) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
          out += header ? v : "\"" + q + "\"";
          break;
        }
        case SatDialect::Format::Tab:
          if (c) out += '\t';
          out += v;
          break;
        case SatDialect::Format::Pipe:
          if (c) out += '|';
          out += v;
          break;
        case SatDialect::Format::Fixed:
          // Fixed layout has no separators; since each width is the longest value plus one, at
          // least one space follows every value, e.g. "01" in width 6 becomes "01" and four
          // spaces.
          out += v + std::string(widths[c] - core::utf8Length(v), ' ');
          break;
      }
    }
    // Every line, the last included, ends in CRLF.
    out += "\r\n";
  };
  line(t.columns, true);
  for (const auto& r : t.rows) line(r, false);
  return satEncode(out, d.charset);
}

// ColNameHeader=True is always written because satFileText always writes a header row.
inline std::string satSchemaSection(const std::string& file, const SatTable& t, const SatDialect& d) {
  std::string s = "[" + file + "]\r\nColNameHeader=True\r\n";
  switch (d.format) {
    case SatDialect::Format::Csv:
      s += "Format=CSVDelimited\r\n";
      break;
    case SatDialect::Format::Tab:
      s += "Format=TabDelimited\r\n";
      break;
    case SatDialect::Format::Pipe:
      s += "Format=Delimited(|)\r\n";
      break;
    case SatDialect::Format::Fixed:
      s += "Format=FixedLength\r\n";
      break;
  }
  // UTF-8 is declared by its code page number, 65001, and the date format matches the dd/mm/yyyy
  // values in the catalogs.
  s += std::string("CharacterSet=") +
       (d.charset == SatDialect::Charset::Ansi  ? "ANSI"
        : d.charset == SatDialect::Charset::Oem ? "OEM"
                                                : "65001") +
       "\r\nMaxScanRows=0\r\nDateTimeFormat=dd/mm/yyyy\r\n";
  // Fixed-length files need a ColN entry per column; for catFormaPago this gives "Col1=clave Width
  // 6".
  if (d.format == SatDialect::Format::Fixed) {
    auto w = satWidths(t);
    for (size_t c = 0; c < t.columns.size(); ++c)
      s += "Col" + std::to_string(c + 1) + "=" + t.columns[c] + " Width " + std::to_string(w[c]) + "\r\n";
  }
  return s;
}

// Binary mode keeps the CRLF endings and encoded bytes exactly as given, and trunc replaces any
// earlier file.
inline void satWriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The small catalogs with the cases the look-ups must get right.
inline std::map<std::string, SatTable> satSmallCatalogs() {
  std::map<std::string, SatTable> m;
  // The keys mix leading zeros ("01", "04") with one that has none ("3").
  m["catFormaPago.txt"] = {{"clave", "descripcion", "bancarizado"},
                           {{"01", "Efectivo", "No"},
                            {"3", "Transferencia electrónica de fondos", "Sí"},
                            {"04", "Tarjeta de crédito", "Sí"},
                            {"99", "Por definir", "No"}}};
  m["catMetodoPago.txt"] = {
      {"clave", "descripcion"},
      {{"PUE", "Pago en una sola exhibición"}, {"PPD", "Pago en parcialidades o diferido"}}};
  m["catImpuestos.txt"] = {{"clave", "descripcion"}, {{"001", "ISR"}, {"002", "IVA"}, {"003", "IEPS"}}};
  m["catBanco.txt"] = {{"clave", "descripcion", "RFC"},
                       {{"2", "Banamex", "BNM840515VB1"}, {"012", "BBVA Bancomer", "BBA830831LJ2"}}};
  m["catRegimenFiscal.txt"] = {{"clave", "descripcion", "fisica", "moral"},
                               {{"601", "General de Ley Personas Morales", "No", "Sí"},
                                {"605", "Sueldos y Salarios", "Sí", "No"},
                                {"612", "Personas Físicas con Actividades Empresariales", "Sí", "No"},
                                {"626", "Régimen Simplificado de Confianza", "Sí", "Sí"}}};
  m["catUsoCFDi.txt"] = {{"clave", "descripcion", "fisica", "moral", "regimen"},
                         {{"G01", "Adquisición de mercancías", "Sí", "Sí", "601,612,626"},
                          {"G03", "Gastos en general", "Sí", "Sí", "601,612"},
                          {"D01", "Honorarios médicos", "Sí", "No", "605,612"},
                          {"S01", "Sin efectos fiscales", "Sí", "Sí", "601,605,612,626"},
                          {"CP01", "Pagos", "Sí", "Sí", "601,605,612,626"}}};
  // Start and end dates may be empty, alone or together.
  m["catTipoRelacion.txt"] = {
      {"clave", "descripcion", "fini", "ffin"},
      {{"01", "Nota de crédito de los documentos relacionados", "01/01/2022", ""},
       {"04", "Sustitución de los CFDI previos", "", ""},
       {"05", "Traslados de mercancías facturados previamente", "01/01/2017", "31/12/2021"}}};
  m["catEstados.txt"] = {{"estado", "nombre", "pais"},
                         {{"JAL", "Jalisco", "MEX"}, {"NLE", "Nuevo León", "MEX"}, {"TX", "Texas", "USA"}}};
  // The same key "039" appears under two states, so a key alone does not identify a row here.
  m["catMunicipio.txt"] = {{"clave", "estado", "descripcion"},
                           {{"039", "JAL", "Guadalajara"}, {"039", "NLE", "Monterrey"}}};
  m["catLocalidad.txt"] = {{"clave", "estado", "descripcion"}, {{"01", "JAL", "Guadalajara"}}};
  // "0001" appears under two postal codes.
  m["catColonias.txt"] = {
      {"colonia", "codpostal", "nombre"},
      {{"0001", "44100", "Centro"}, {"0002", "44100", "Americana"}, {"0001", "64000", "Centro"}}};
  m["catPais.txt"] = {{"pais", "descripcion"}, {{"MEX", "México"}, {"USA", "Estados Unidos (los)"}}};
  m["catCodigoPostal.txt"] = {
      {"clave", "estado", "municipio", "localidad"},
      {{"44100", "JAL", "039", "01"}, {"01000", "CMX", "010", "01"}, {"64000", "NLE", "039", "01"}}};
  m["catTasaoCuota.txt"] = {{"rangofijo", "vmin", "vmax", "impuesto", "traslado", "retencion"},
                            {{"Fijo", "", "0.160000", "IVA", "Sí", "No"},
                             {"Fijo", "", "0.000000", "IVA", "Sí", "No"},
                             {"Rango", "0.000000", "0.160000", "IVA", "No", "Sí"}}};
  m["catFraccionArancelaria.txt"] = {{"fraccionarancelaria", "descripcion", "finicio", "ffin", "umt"},
                                     {{"01012101", "Caballos para reproducción", "01/01/2020", "", "06"},
                                      {"01012999", "Los demás caballos", "01/01/2012", "31/12/2019", "06"}}};
  m["catUnidadAduana.txt"] = {{"unidadmedida", "descripcion"}, {{"01", "Kilo"}, {"06", "Pieza"}}};
  m["catTipoOperacion.txt"] = {{"tipooperacion", "descripcion"}, {{"2", "Exportación"}}};
  m["catUniMedida.txt"] = {{"clave", "nombre", "simbolo", "descripcion"},
                           {{"H87", "Pieza", "", "Unidad de conteo"}, {"KGM", "Kilogramo", "kg", "Masa"}}};
  // Descriptions include an apostrophe, a percent sign, an underscore and one starting with Ñ.
  m["catCveProdServicio.txt"] = {{"claveprodserv", "descrip"},
                                 {{"01010101", "No existe en el catálogo"},
                                  {"10101500", "Animales vivos de granja"},
                                  {"50000001", "Servicio O'Brien"},
                                  {"50000002", "Descuento del 50% en flete"},
                                  {"50000003", "Clave a_b literal"},
                                  {"50000004", "Servicio abc de prueba"},
                                  {"50000005", "Ñandú disecado"}}};
  return m;
}

// Writes the catalogs and their schema.ini into `folder` in one dialect.
inline void satWriteCatalogs(const std::filesystem::path& folder,
                             const std::map<std::string, SatTable>& tables, const SatDialect& d = {}) {
  // Missing parent folders are created too, and an existing folder is not an error.
  std::filesystem::create_directories(folder);
  std::string schema;
  // std::map iterates in file-name order, so schema.ini sections come out sorted by file name.
  for (const auto& [file, t] : tables) {
    satWriteBytes(folder / file, satFileText(t, d));
    // A blank line separates consecutive sections.
    schema += satSchemaSection(file, t, d) + "\r\n";
  }
  // schema.ini is written as given, without going through satEncode.
  satWriteBytes(folder / "schema.ini", schema);
}

// A catalog of `n` rows of generated keys of `digits` digits (leading zeros kept) and descriptions.
inline SatTable satGeneratedTable(std::vector<std::string> columns, size_t n, int digits) {
  // The first column gets the key; every other column gets generated text.
  SatTable t{std::move(columns), {}};
  t.rows.reserve(n);
  static const char* words[] = {"Servicio", "Producto", "Artículo", "Pieza",  "Unidad",
                                "Equipo",   "Material", "Niño",     "Acción", "Camión"};
  for (size_t i = 0; i < n; ++i) {
    std::string key = std::to_string(i + 1);
    // The key is left-padded with zeros to `digits`; min keeps the pad at zero when the number is
    // already longer. Example: i = 41, digits 8 gives "00000042"; 123 with digits 2 stays "123".
    key.insert(0, static_cast<size_t>(digits) - std::min(key.size(), static_cast<size_t>(digits)), '0');
    std::vector<std::string> row = {key};
    // Example: i = 12, c = 1 picks words[85 % 10] = "Equipo" and words[2] = "Artículo", giving
    // "Equipo Artículo 12"; some words carry non-ASCII letters so encodings are exercised.
    for (size_t c = 1; c < t.columns.size(); ++c)
      row.push_back(std::string(words[(i * 7 + c) % 10]) + " " + words[(i / 10 + c) % 10] + " " +
                    std::to_string(i));
    t.rows.push_back(std::move(row));
  }
  return t;
}

}  // namespace noravik::testing
