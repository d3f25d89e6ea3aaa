/*
 * Tests parseStructure and readStructureFile, which turn a structure text into a StructureFile of
 * tables with typed fields, initial rows and rename lists. One group reads the shipped
 * Instalar.Tolv resource and checks the tables, fields and rows that the program and its index
 * keys rely on. Another group builds small texts with header() and structure(). These check width
 * letters, value conversion, Windows-1252 text, rename blocks and appended fields. They also check
 * the StructureError each malformed input raises, which names the file and the line.
 */
#include "data/structure_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/cp1252.h"
#include "test_support.h"

namespace {

using noravik::data::FieldDef;
using noravik::data::KeyWidths;
using noravik::data::parseStructure;
using noravik::data::StructureError;
using noravik::data::StructureFile;
using noravik::data::WidthCode;

std::string header() {
  std::string line(78, '*');
  line += "\r\n";
  return line;
}

// A structure text from its lines after the header, CR LF line ends.
std::string structure(std::initializer_list<std::string> lines) {
  std::string s = header();
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Reads the resource from the source tree, so these tests check the file that ships, sized with
// the given key widths.
StructureFile shipped(const KeyWidths& widths = {}) {
  return noravik::data::readStructureFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv",
                                          widths);
}

TEST(StructureFile, ShippedFileHoldsEveryStartUpTable) {
  StructureFile s = shipped();
  for (const char* name :
       {"Params",   "Almacens",  "Concepto", "Clientes", "CliexMes", "Mostrado", "Alumnos",  "CuenxCob",
        "CxCDocs",  "Vendedor",  "CFDDocs",  "CFDLeynd", "CFDINE",   "CFDRtLoc", "CFDMail",  "Facturas",
        "FactPar",  "FacPagos",  "CFDPagos", "CFDPgRel", "CFDPRImp", "NotaCred", "NCredPar", "CajaPago",
        "CompXTda", "ImpDoctos", "ImpParts", "MultOpcs", "Direccns", "DocsCtrl"})
    EXPECT_NE(s.table(name), nullptr) << name;
  EXPECT_NE(s.table("FACTPAR"), nullptr) << "names compare without regard to case";
}

// Fields the rest of the program reads and writes, as the file must define them.
TEST(StructureFile, ShippedFileDefinesTheFieldsTheProgramUses) {
  struct Case {
    const char* table;
    const char* field;
    char type;
    int length;
    int decimals;
  };
  const Case cases[] = {
      {"Params", "SERIE", 'C', 10, 0},        {"Params", "FOLFACTURA", 'C', 6, 0},
      {"Params", "FOLMOVCXC", 'C', 6, 0},     {"Params", "CXC_FACRED", 'L', 1, 0},
      {"Params", "ID_LOCALID", 'C', 2, 0},    {"Clientes", "CLAVE", 'C', 5, 0},
      {"Clientes", "SALDO", 'N', 14, 2},      {"Clientes", "DIASCREDIT", 'N', 3, 0},
      {"Clientes", "ULTFCOMPRA", 'D', 8, 0},  {"Clientes", "COMENTARIO", 'M', 10, 0},
      {"Facturas", "FOLIO", 'C', 6, 0},       {"Facturas", "CLIENTE", 'C', 5, 0},
      {"Facturas", "IVA", 'N', 16, 6},        {"Facturas", "TOTAL", 'N', 14, 2},
      {"Facturas", "IMPRESO", 'L', 1, 0},     {"Facturas", "COMCANCELA", 'M', 10, 0},
      {"FactPar", "PARTIDA", 'C', 5, 0},      {"FactPar", "PRECIO", 'N', 16, 6},
      {"CFDDocs", "FOLFISCAL", 'C', 36, 0},   {"CFDDocs", "TIMBRAFECH", 'D', 8, 0},
      {"CFDDocs", "SELLOSAT", 'M', 10, 0},    {"ImpParts", "MONTO", 'N', 18, 6},
      {"ImpParts", "TASA", 'N', 10, 6},       {"CuenxCob", "CONCEPTO", 'C', 2, 0},
      {"CuenxCob", "FOLIOMOVTO", 'C', 6, 0},  {"CuenxCob", "TIPOCAMBIO", 'N', 12, 4},
      {"CxCDocs", "FSALDO", 'D', 8, 0},       {"CFDPgRel", "RELFOLIO", 'C', 6, 0},
      {"CFDPgRel", "PARCIALIDD", 'N', 3, 0},  {"CFDPagos", "PAGO", 'C', 2, 0},
      {"CajaPago", "CIERRE", 'L', 1, 0},      {"Concepto", "CLAVE", 'C', 2, 0},
      {"Concepto", "DESCRIP", 'C', 20, 0},    {"NotaCred", "DOCTOFOLIO", 'C', 6, 0},
      {"CFDRtLoc", "PORCENT", 'N', 10, 4},    {"CliexMes", "MES", 'D', 8, 0},
      {"Facturas", "NCRED_COST", 'N', 16, 6}, {"Facturas", "NOTACREDIT", 'C', 20, 0},
      {"Facturas", "DOCUMENTO", 'C', 40, 0},  {"FactPar", "DESCRIP", 'M', 10, 0},
      {"NCredPar", "DESCRIP", 'M', 10, 0},    {"CFDMail", "CORREO", 'C', 254, 0},
      {"Params", "EMPRESA", 'C', 60, 0},      {"Params", "RFC", 'C', 15, 0},
      {"Params", "DIRECCION", 'C', 50, 0},    {"Params", "CODPOSTAL", 'C', 8, 0},
  };
  // Each case puts its table and field in the trace, so a failure shows which definition differs.
  StructureFile s = shipped();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.field);
    const auto* t = s.table(c.table);
    ASSERT_NE(t, nullptr);
    const FieldDef* f = t->field(c.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, c.type);
    EXPECT_EQ(f->length, c.length);
    EXPECT_EQ(f->decimals, c.decimals);
  }
}

// Every field that a tag of the index catalogue names must exist, or the index cannot be built.
TEST(StructureFile, ShippedFileHasEveryFieldTheIndexKeysName) {
  const std::pair<const char*, std::vector<const char*>> keys[] = {
      {"CFDDocs", {"SERIE", "FOLIO", "COMPROBANT", "TIMBRAFECH", "FOLFISCAL"}},
      {"CFDRtLoc", {"ALMACEN", "SERIE", "FOLIO"}},
      {"CFDMail", {"SERIE", "FOLIO"}},
      {"Almacens", {"CLAVE"}},
      {"MultOpcs", {"TIPO"}},
      {"Concepto", {"CLAVE", "TIPO", "CLAVESAT"}},
      {"Direccns", {"TIPO", "ALMACEN", "SERIE", "FOLIO", "CLAVE"}},
      {"Clientes", {"CLAVE", "STATUS", "NOMBRE", "RFC"}},
      {"CliexMes", {"CLAVE", "MES"}},
      {"Mostrado", {"ALMACEN", "TIPO", "SERIE", "FOLIO"}},
      {"Alumnos", {"RFCTUTOR", "CURP"}},
      {"DocsCtrl", {"TIPO", "ALMACEN", "SERIE", "FOLIO", "CODIGO"}},
      {"CFDLeynd", {"ALMACEN", "SERIE", "FOLIO"}},
      {"CFDINE", {"ALMACEN", "SERIE", "FOLIO"}},
      {"Facturas", {"SERIE",      "FOLIO",      "STATUS",    "CFDTIPO",  "FSALDO",   "SALDO",   "CONDICION",
                    "CLIENTE",    "FECHA",      "ALMACEN",   "TOTAL",    "CAJAPAGO", "IMPRESO", "NOTACREDIT",
                    "FCANCELADA", "ENTREGADOF", "ENTREGADO", "VENDEDOR", "COMISION", "PROCEDE"}},
      {"FactPar", {"ALMACEN", "SERIE", "FOLIO"}},
      {"ImpDoctos", {"DOCUMENTO", "ALMACEN", "SERIE", "FOLIO"}},
      {"ImpParts", {"DOCUMENTO", "ALMACEN", "SERIE", "FOLIO", "CODIGO", "PARTIDA"}},
      {"FacPagos", {"SERIE", "FOLIO", "CLIENTE", "STATUS", "FECHA"}},
      {"CFDPagos", {"SERIE", "FOLIO", "FECHA"}},
      {"CFDPgRel", {"SERIE", "FOLIO", "PAGO", "FOLFISCAL", "RELALMACEN", "RELSERIE", "RELFOLIO"}},
      {"CFDPRImp", {"SERIE", "FOLIO", "PAGO", "FOLFISCAL"}},
      {"CajaPago", {"CAJA", "FECHA", "TIPODOC", "SERIE", "FOLIO", "CIERRE"}},
      {"NotaCred",
       {"SERIE", "FOLIO", "CLIENTE", "DOCTOSERIE", "DOCTOFOLIO", "FECHA", "FCANCELADA", "ALMACEN"}},
      {"NCredPar", {"SERIE", "FOLIO"}},
      {"Traslado",
       {"SERIE", "FOLIO", "CLIENTE", "DOCTOSERIE", "DOCTOFOLIO", "DOCTOTIPO", "FECHA", "FCANCELADA",
        "ALMACEN"}},
      {"TrasPar", {"ALMACEN", "SERIE", "FOLIO"}},
      {"CxCDocs", {"SERIE", "FOLIO", "CLIENTE", "APLICA"}},
      {"CuenxCob", {"SERIE", "FOLIO", "APLICA", "CLIENTE", "FOLIOMOVTO", "VENCE", "CONCEPTO"}},
  };
  // Only existence is checked here, not type or length. A missing table ends the test at once,
  // while a missing field is reported and the loop goes on.
  StructureFile s = shipped();
  for (const auto& [table, fields] : keys) {
    const auto* t = s.table(table);
    ASSERT_NE(t, nullptr) << table;
    for (const char* f : fields) EXPECT_NE(t->field(f), nullptr) << table << "." << f;
  }
}

TEST(StructureFile, ShippedFileWritesTheFirstRows) {
  StructureFile s = shipped();
  const auto* params = s.table("Params");
  ASSERT_EQ(params->initialRows.size(), 1u) << "the parameters table has exactly one row";
  // An initial row holds one string per field, so a value is found by the field's position from
  // fieldIndex.
  EXPECT_EQ(params->initialRows[0][params->fieldIndex("SERIE")], "A");

  const auto* conceptos = s.table("Concepto");
  std::vector<std::string> keys;
  for (const auto& row : conceptos->initialRows) keys.push_back(row[conceptos->fieldIndex("CLAVE")]);
  // IsSupersetOf lets the file carry more concepts than these eight.
  EXPECT_THAT(keys, ::testing::IsSupersetOf({"01", "10", "11", "51", "52", "65", "91", "PP"}));

  const auto* clientes = s.table("Clientes");
  ASSERT_EQ(clientes->initialRows.size(), 1u);
  EXPECT_EQ(clientes->initialRows[0][clientes->fieldIndex("CLAVE")], "00001") << "the walk-in customer";
}

TEST(StructureFile, WidthLettersTakeTheCompanyWidths) {
  std::string text = structure(
      {"{C+}", "{B+}", "Facturas", "SERIE C X 0", "FOLIO C Z 0", "CLIENTE C K 0", "TOTAL N 14 2", "{B-}"});
  // KeyWidths takes folio, serie and cliente in that order. So letter Z gets 10, X gets 3 and K
  // gets 8, while TOTAL keeps its written length of 14.
  StructureFile s = parseStructure(text, KeyWidths{10, 3, 8});
  const auto& t = *s.table("facturas");
  EXPECT_EQ(t.field("FOLIO")->length, 10);
  EXPECT_EQ(t.field("SERIE")->length, 3);
  EXPECT_EQ(t.field("CLIENTE")->length, 8);
  EXPECT_EQ(t.field("TOTAL")->length, 14);
  EXPECT_EQ(t.field("FOLIO")->widthCode, WidthCode::Folio);
  // Z and K fields are zero-filled and X fields are not. TOTAL, whose length is a number, is not
  // zero-filled either.
  EXPECT_TRUE(t.field("FOLIO")->zeroFilled());
  EXPECT_TRUE(t.field("CLIENTE")->zeroFilled());
  EXPECT_FALSE(t.field("SERIE")->zeroFilled()) << "series are letters, never zero-filled";
  EXPECT_FALSE(t.field("TOTAL")->zeroFilled());

  // The same letters in the shipped file follow the widths passed in: 10, 4 and 7 show up in
  // Facturas.FOLIO, CFDPgRel.RELSERIE and Clientes.CLAVE.
  StructureFile wide = shipped(KeyWidths{10, 4, 7});
  EXPECT_EQ(wide.table("Facturas")->field("FOLIO")->length, 10);
  EXPECT_EQ(wide.table("CFDPgRel")->field("RELSERIE")->length, 4);
  EXPECT_EQ(wide.table("Clientes")->field("CLAVE")->length, 7);
}

TEST(StructureFile, WidthsComeFromTheSettings) {
  // An empty settings object gives folio 6, serie 10 and cliente 5.
  noravik::core::Object settings;
  EXPECT_EQ(noravik::data::keyWidthsOf(settings).folio, 6);
  EXPECT_EQ(noravik::data::keyWidthsOf(settings).serie, 10);
  EXPECT_EQ(noravik::data::keyWidthsOf(settings).cliente, 5);
  // A text value is converted to a number, and a zero keeps the default. Here "4" gives serie 4,
  // while 0 leaves cliente at 5.
  settings.set("nFolioDigs", noravik::core::Value(10));
  settings.set("nSerieDigs", noravik::core::Value("4"));
  settings.set("NCLIENTEDIGS", noravik::core::Value(0));
  const KeyWidths w = noravik::data::keyWidthsOf(settings);
  EXPECT_EQ(w.folio, 10);
  EXPECT_EQ(w.serie, 4) << "a width read as text";
  EXPECT_EQ(w.cliente, 5) << "zero is no width";
}

TEST(StructureFile, InitialRowsKeepTheirValuesAndTypes) {
  std::string text =
      structure({"{C+}", "{B+}", "T", "NOMBRE C 20 0", "ACTIVO L 1 0", "ALTA D 8 0", "LIMITE N 10 2", "{B-}",
                 "{D+}", "UNO,T,31/12/2024,1500.50", "DOS,F", "{D-}"});
  // Empty KeyWidths are enough here because no field uses a width letter.
  StructureFile s = parseStructure(text, {});
  const auto& t = *s.table("T");
  ASSERT_EQ(t.initialRows.size(), 2u);
  // A short row is padded with empty strings up to T's four fields.
  EXPECT_EQ(t.initialRows[1], (std::vector<std::string>{"DOS", "F", "", ""}));
  using noravik::data::initialValue;
  // initialValue converts by field type. L reads "T" as true and "F" or empty as false. D reads
  // day/month/year and gives an empty date for empty text. N keeps the two decimals written.
  EXPECT_EQ(initialValue(t.fields[1], "T"), noravik::core::Value(true));
  EXPECT_EQ(initialValue(t.fields[1], "F"), noravik::core::Value(false));
  EXPECT_EQ(initialValue(t.fields[1], ""), noravik::core::Value(false));
  EXPECT_EQ(initialValue(t.fields[2], "31/12/2024"), noravik::core::Value(noravik::core::Date(2024, 12, 31)));
  EXPECT_TRUE(initialValue(t.fields[2], "").asDate().isEmpty());
  EXPECT_EQ(initialValue(t.fields[3], "1500.50").asNumber().toString(), "1500.50");
}

TEST(StructureFile, TextIsReadAsWindows1252) {
  std::string text =
      structure({"{B+}", "Concepto", "DESCRIP C 20 0", "{B-}", "{D+}", "DEVOLUCI\xd3N", "{D-}"});
  StructureFile s = parseStructure(text, {});
  EXPECT_EQ(s.table("Concepto")->initialRows[0][0], "DEVOLUCIÓN");
}

TEST(StructureFile, LegacyRenameBlocksAreRead) {
  std::string text =
      structure({"{R+}", "FACTURA-Facturas", "{R-}", "{RF+}", "Clientes", "COD_POSTAL-CODPOSTAL", "{RF-}",
                 "{B+}", "Clientes", "CODPOSTAL C 6 0", "{B-}"});
  StructureFile s = parseStructure(text, {});
  ASSERT_EQ(s.fileRenames.size(), 1u);
  EXPECT_EQ(s.fileRenames[0], (std::pair<std::string, std::string>{"FACTURA", "Facturas"}));
  ASSERT_EQ(s.fieldRenames.size(), 1u);
  EXPECT_EQ(s.fieldRenames[0].renames[0].first, "COD_POSTAL");
}

TEST(StructureFile, ExtraFieldsAreAppended) {
  std::string text = structure({"{B+}", "Clientes", "CLAVE C K 0", "{B-}", "{D+}", "00001", "{D-}"});
  StructureFile s = parseStructure(text, {});
  // Table names match without regard to case, so CLIENTES reaches Clientes, and the entry for
  // Otra, which the text does not define, raises nothing. Each existing initial row grows by one
  // value for the new field.
  s.addExtraFields({{"CLIENTES", {FieldDef{"PUNTOS", 'N', 10, 2}}}, {"Otra", {FieldDef{"X", 'C', 1, 0}}}});
  const auto& t = *s.table("Clientes");
  ASSERT_EQ(t.fields.size(), 2u);
  EXPECT_EQ(t.fields[1].name, "PUNTOS");
  EXPECT_EQ(t.initialRows[0].size(), 2u);
  // A name already in the table is refused, even when written in another case.
  EXPECT_THROW(s.addExtraFields({{"Clientes", {FieldDef{"clave", 'C', 5, 0}}}}), StructureError);
}

TEST(StructureFile, MalformedFilesAreRefusedNamingTheLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A valid table without its header, used both for the header check and for the initial-row value
  // count.
  const std::string ok = "{B+}\r\nT\r\nA C 1 0\r\n{B-}\r\n";
  const Case cases[] = {
      {"", "línea 1: el archivo está vacío"},
      {"corto\r\n" + ok, "línea 1: el encabezado debe ser una línea de 78"},
      {structure({"{B+}", "T", "FOLIO C Z", "{B-}"}),
       "línea 4: la definición de campo \"FOLIO C Z\" debe tener"},
      {structure({"{B+}", "T", "FOLIO  C Z 0", "{B-}"}), "línea 4: la definición de campo"},
      {structure({"{B+}", "T", "FOLIO Q 6 0", "{B-}"}), "línea 4: tipo de campo \"Q\" desconocido en FOLIO"},
      {structure({"{B+}", "T", "FOLIO C 1Z 0", "{B-}"}), "línea 4: longitud \"1Z\" no válida en FOLIO"},
      {structure({"{B+}", "T", "FOLIO C 6 x", "{B-}"}), "línea 4: decimales \"x\" no válidos en FOLIO"},
      {structure({"{B+}", "T", "TOTAL N Z 0", "{B-}"}),
       "línea 4: la longitud Z sólo se admite en campos de tipo C"},
      {structure({"{B+}", "T", "NOMBRE C 300 0", "{B-}"}),
       "línea 4: campo NOMBRE: la longitud de un campo C"},
      {structure({"{B+}", "T", "TOTAL N 4 3", "{B-}"}), "línea 4: campo TOTAL: los decimales no caben"},
      {structure({"{B+}", "T", "ALTA D 10 0", "{B-}"}), "línea 4: campo ALTA: un campo D mide 8"},
      {structure({"{B+}", "T", "A C 1 0", "a C 1 0", "{B-}"}), "línea 5: el campo a está repetido en T"},
      {structure({"{B+}", "T", "A C 1 0"}), "falta \"{B-}\" al final de la tabla T"},
      {structure({"{B+}", "T", "{B-}"}), "línea 4: la tabla T no tiene campos"},
      {structure({"{B+}", "..\\x", "A C 1 0", "{B-}"}), "línea 3: nombre de tabla no válido"},
      {structure({"{B-}"}), "línea 2: \"{B-}\" sin una tabla abierta"},
      {structure({"A C 1 0"}), "línea 2: línea fuera de una tabla"},
      {structure({"{D+}", "x", "{D-}"}), "línea 2: \"{D+}\" debe seguir a la estructura"},
      {header() + ok + "{D+}\r\nx,y\r\n{D-}\r\n", "línea 7: la información inicial de T tiene 2 valores"},
      {structure({"{B+}", "T", "N N 5 0", "{B-}", "{D+}", "abc", "{D-}"}),
       "línea 7: el valor \"abc\" del campo N"},
      {structure({"{B+}", "T", "F D 8 0", "{B-}", "{D+}", "2024-01-01", "{D-}"}), "no es una fecha"},
      {structure({"{B+}", "T", "A C 2 0", "{B-}", "{D+}", "abc", "{D-}"}), "no cabe en 2 caracteres"},
      {structure({"{B+}", "T", "A C 1 0", "{B-}", "{D+}", "x"}), "falta \"{D-}\""},
      {structure({"{B+}", "T", "A C 1 0", "{B-}", "{B+}", "t", "A C 1 0", "{B-}"}),
       "línea 7: la tabla t ya se definió en la línea 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      parseStructure(c.text, {});
      // A case fails as accepted if parsing returns. An exception of another type escapes and
      // fails the test. Every message must name Instalar.Tolv besides its case text.
      ADD_FAILURE() << "accepted";
    } catch (const StructureError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("Instalar.Tolv"));
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
    }
  }
}

TEST(StructureFile, MissingFileIsReported) {
  noravik::testing::TempDir dir;
  // The fresh temporary directory holds no structure file, and reading one there must throw
  // StructureError.
  EXPECT_THROW(noravik::data::readStructureFile(dir / "Instalar.Tolv", {}), StructureError);
}

}  // namespace
