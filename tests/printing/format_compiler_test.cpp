/*
 * Exercises the compiler of printing formats in two ways. One test runs the built zcompile dump
 * tool on the fixture formats and compares its output with reviewed golden dumps. The other tests
 * drive zCompiler and ZExpParser directly on statement templates, variable substitution,
 * tokenizing, translation into message sends, loading with includes, and structural error
 * reporting. Each compiler is built over a pair of folders, formats first and drivers second:
 * either the fixture tree or one temporary folder holding both the commands table
 * CommandsVars.tolv and the format files.
 */
#include "printing/format/format_compiler.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace noravik::printing {
namespace {

using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sourceDir;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Root of the fixture tree inside the source tree; the formats, drivers and golden subfolders all
// hang from it.
std::filesystem::path dataDir() {
  return sourceDir() / "tests/printing/data";
}
// The pair is formats then drivers, the same order the temporary-folder tests use when they pass
// one folder for both roles.
FormatFolders fixtureFolders() {
  return {dataDir() / "formats", dataDir() / "drivers"};
}

// The dump tool on the fixture formats gives the reviewed compiled lists: sections, prefixes, blocks,
// procedures, includes, comments and the rewriting quirks existing formats rely on.
TEST(FormatCompiler, DumpsOfTheFixtureFormatsMatchTheirGoldenFiles) {
  // The tool is taken from the build tree, so this test needs zcompile built before it runs.
  const std::filesystem::path tool = noravik::testing::binaryDir() / "src/printing/format/zcompile";
  struct Case {
    const char* format;
    int exitCode;
  };
  // Vacio is expected to exit with 1, yet its output is still compared with a golden file, so the
  // error text it prints is pinned as well.
  for (const Case& c : {Case{"Golden", 0}, Case{"Ciclo", 0}, Case{"Vacio", 1}}) {
    SCOPED_TRACE(c.format);
    // Command shape: --dump with the format path, then --drivers with the folder that holds the
    // commands table.
    const auto result = runCommand({tool.string(), "--dump",
                                    (dataDir() / "formats" / (std::string(c.format) + ".z")).string(),
                                    "--drivers", (dataDir() / "drivers").string()});
    EXPECT_EQ(result.exitCode, c.exitCode);
    // The comparison is byte for byte, so any change in dump wording or order needs the golden
    // file updated with it.
    EXPECT_EQ(result.output, readFile(dataDir() / "golden" / (std::string(c.format) + ".dump")));
  }
}

TEST(FormatCompiler, TemplatesTakeKeywordsInAnyOrderAndChainsOfPlus) {
  // The compiler only supplies aDefCommands, the templates read from the fixture drivers; the name
  // x.z is never loaded here.
  zCompiler c(fixtureFolders(), "x.z");
  const ZExpParser p;
  struct Case {
    const char* statement;
    const char* expected;
  };
  // Keywords match in any letter case and any order, and a missing one leaves its argument empty
  // (":Line(800, )"). A "+" chain stays one text argument. After Str(x) the rest, "Fila 5"
  // included, stays inside the text. An unknown first word and empty input come back unchanged.
  const Case cases[] = {
      {"Texto \"Folio:\" Columna 1200 Fila 300", ":TextOut(1200, 300, \"Folio:\")"},
      {"texto \"a\" + cB + \"c\" FILA 2", ":TextOut(, 2, \"a\" + cB + \"c\")"},
      {"Linea 800", ":Line(800, )"},
      {"Texto Str(x) Fila 5", ":TextOut(, , Str(x) Fila 5)"},
      {"Desconocido 1 2", "Desconocido 1 2"},
      {"", ""},
  };
  for (const Case& k : cases)
    EXPECT_EQ(p.ReplaceCommands(k.statement, c.aDefCommands), k.expected) << k.statement;
}

TEST(FormatCompiler, VariablesAreReplacedOutsideQuotesWithTheirValuesAsText) {
  ZExpParser p;
  // Cargo is what a block variable is called with: Bloque returns its first argument, so <Bloque>
  // turns into "carga".
  p.Cargo = core::Value("carga");
  // A text value is inserted as code, as it stands; the others become their text, e.g. the date
  // 2026-03-09 as 09/03/2026, the decimal with its two places, and the nil value as nothing.
  const std::vector<VarEntry> vars = {
      {"Total", "oSelf:VarGet(\"Total\")"},
      {"Activo", true},
      {"Fecha", core::Date(2026, 3, 9)},
      {"Monto", core::Decimal::parse("12.50").value()},
      {"Vacio", core::Value()},
      {"Bloque", core::Value::block([](const std::vector<core::Value>& a) { return a.at(0); })},
  };
  struct Case {
    const char* text;
    const char* expected;
  };
  // Names match in any letter case; quoted stretches, double or single, are untouched; bare "<"
  // and ">" comparisons are not markers; unknown names such as <Otra> and <Cliente> stay; no word
  // boundary is needed after ">", as "<Total>x" shows.
  const Case cases[] = {
      {"Texto <total>", "Texto oSelf:VarGet(\"Total\")"},
      {"<ACTIVO>,<Fecha>,<Monto>,<Vacio>,<Bloque>", "True,09/03/2026,12.50,,carga"},
      {"\"<Total>\" y '<Total>'", "\"<Total>\" y '<Total>'"},
      {"(a < b) .AND. (c > d)", "(a < b) .AND. (c > d)"},
      {"<Otra> <Total>x", "<Otra> oSelf:VarGet(\"Total\")x"},
      {"Estimado <Cliente>", "Estimado <Cliente>"},
  };
  for (const Case& k : cases) EXPECT_EQ(p.ReplaceVars(k.text, vars), k.expected) << k.text;
}

TEST(FormatCompiler, TokensKeepQuotesAndBracketsAndDescendIntoThem) {
  const ZExpParser p;
  // "$", "=", "!", ":", commas and spaces all split; a quoted string stays whole with its quotes;
  // a bracketed call stays whole and its inside, "g(1), 2", is added as one more token after it.
  EXPECT_EQ(p.GetTokens("Texto \"a b\", x$y=z!w : f(g(1), 2)"),
            (std::vector<std::string>{"Texto", "\"a b\"", "x", "y", "z", "w", "f(g(1), 2)", "g(1), 2"}));
  // Only "Texto", "cTexto", "-3" and "+" survive; 12, .T., .OR., the member chain a:b, the call
  // f(x) and the quoted 'q' are dropped.
  EXPECT_EQ(p.GetVars("Texto cTexto 12 -3 .T. .OR. a:b + f(x) 'q'"),
            (std::vector<std::string>{"Texto", "cTexto", "-3", "+"}));
  std::vector<std::string> ops;
  // Splits only on top-level .AND./.OR. in any letter case: the one inside parentheses and the one
  // inside quotes stay in their parts, which keep their leading space.
  EXPECT_EQ(p.GetExpr("a .and. (b .OR. c) .Or. \" .AND. \"", &ops),
            (std::vector<std::string>{"a", " (b .OR. c)", " \" .AND. \""}));
  // The operators come back upper-cased, in the order they joined the parts.
  EXPECT_EQ(ops, (std::vector<std::string>{".AND.", ".OR."}));
  // Pins the whole guarded text, spacing included, since later steps work on this text as it
  // stands.
  EXPECT_EQ(p.AddNoNILToVars("x > 1 .AND. (y)"),
            "( x != NIL .AND. > != NIL .AND. x > 1 ) .AND. ( y != NIL .AND.  (y) )");
}

TEST(FormatCompiler, TranslationMakesSendsCallsAndExplicitObjects) {
  // Translation writes into this compiler: VarDefine registers its name in aDefVars, which the
  // last check reads.
  zCompiler c(fixtureFolders(), "x.z");
  struct Case {
    const char* statement;
    const char* expected;
  };
  // ":" statements and bare words become __ObjSendMsg on oSelf with the method name quoted; "#"
  // marks a plain call whose ":" chains get oSelf; outer parentheses drop and ":" or "::" become
  // "oSelf:"; a ")" inside quotes does not end the arguments; "(2" is closed; ".t." alone yields
  // nothing.
  const Case cases[] = {
      {":TextOut(1, 2, \"x\")", "__ObjSendMsg( oSelf, 'TextOut', 1, 2, \"x\")"},
      {"Skip", "__ObjSendMsg( oSelf, 'Skip', )"},
      {"#Upper(:oDocumento:cFolio)", "Upper(oSelf:oDocumento:cFolio)"},
      {"(:oPago:nMonto > 0)", "oSelf:oPago:nMonto > 0"},
      {"(::PartidasNum)", "oSelf:PartidasNum"},
      {":TextOut(1, 2, \")\")", "__ObjSendMsg( oSelf, 'TextOut', 1, 2, \")\")"},
      {":TextOut(1, (2", "__ObjSendMsg( oSelf, 'TextOut', 1, (2)"},
      {".t.", ""},
      {"VarDefine(nSuma, 5)", "__ObjSendMsg( oSelf, 'VarDefine', \"nSuma\", 5)"},
  };
  for (const Case& k : cases) EXPECT_EQ(ZTRANSCOMMAND(k.statement, c), k.expected) << k.statement;
  ZExpParser p;
  // Depends on the loop above having run: only after VarDefine(nSuma, 5) does <NSUMA> resolve, in
  // any case, to a VarGet on the name as it was defined.
  EXPECT_EQ(p.ReplaceVars("Texto <NSUMA>", c.aDefVars), "Texto oSelf:VarGet(\"nSuma\")");
}

TEST(FormatCompiler, ReadsAnyLineEndAndSwitchesIncludesOffByTheirName) {
  TempDir dir;
  // The three lines end in "\n", "\r" and "\r\n" on purpose; each must still split into one
  // statement.
  writeFile(dir / "Doc.z", "(1)\n#incluye Carta\r#INCLUYE ine\r\n(4)");
  writeFile(dir / "carta.Z", "(2)\n");
  writeFile(dir / "INE.z", "(3)\n");
  // Load needs the commands table in the drivers folder (see the next test); two empty lines are
  // enough for a table with no templates.
  writeFile(dir / "CommandsVars.tolv", "\n\n");
  zCompiler c({dir.path(), dir.path()}, "DOC.Z");
  // aComplement switches includes by name in any letter case: Carta is off so its "(2)" is
  // skipped, INE is on and matches "#INCLUYE ine" and the file INE.z.
  c.aComplement = {{"Carta", false}, {"INE", true}};
  ASSERT_TRUE(c.Load());
  // The outer parentheses of each statement are gone in aCommands, and the DOC.Z/carta.Z names
  // matched files of other case.
  EXPECT_EQ(c.aCommands, (Statements{"1", "3", "4"}));
  EXPECT_TRUE(c.aErrors.empty());
}

TEST(FormatCompiler, MissingFilesAreReportedAndNothingIsCreated) {
  TempDir dir;
  zCompiler c({dir.path(), dir.path()}, "Factura.z");
  EXPECT_FALSE(c.Load());
  // Three messages yet nError is 1: nError does not count messages one by one.
  EXPECT_EQ(c.nError, 1);
  EXPECT_EQ(
      c.aErrors,
      (Statements{"No existe la tabla de comandos \"CommandsVars.tolv\" en la carpeta de controladores.",
                  "No existe el formato \"Factura.z\" en la carpeta de formatos.",
                  "El Formato no Existe o no Contiene Información para Impresión"}));
  // A failed Load leaves the folder empty: no table or format is written in place of a missing
  // one.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // Names that would leave the formats folder are not looked for.
  writeFile(dir / "CommandsVars.tolv", "\n\n");
  std::filesystem::create_directory(dir / "f");
  // A relative climb and an absolute path are both refused as include names.
  writeFile(dir / "f/Doc.z", "#incluye ../Secreto\n#incluye /etc/passwd\n(1)");
  writeFile(dir / "Secreto.z", "(99)");
  zCompiler d({dir / "f", dir.path()}, "Doc.z");
  // Refused includes are reported, two messages, but Load still succeeds with the statements it
  // could read.
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(d.aCommands, (Statements{"1"}));
  EXPECT_EQ(d.aErrors.size(), 2u);
  // A format name that climbs out of the formats folder makes Load itself fail.
  zCompiler e({dir / "f", dir.path()}, "../Secreto.z");
  EXPECT_FALSE(e.Load());
}

TEST(FormatCompiler, HelperWordsAndPatterns) {
  // Leading spaces are skipped and the word ends at a space.
  EXPECT_EQ(ZGETWORD("  Texto \"a\""), "Texto");
  // The second argument picks the word number and the third gives the separators; the leading
  // space is dropped but the trailing one before "(" is kept.
  EXPECT_EQ(ZGETWORD(" :Skip (1)", 1, "("), ":Skip ");
  // Asking past the last word gives empty text.
  EXPECT_EQ(ZGETWORD("abc", 9), "");
  // With true, only characters found in the pattern are kept, in any letter case ("b" matches
  // "B"); with false, the rest is kept, "ñ" included.
  EXPECT_EQ(STRPATTERN("Año 2026-b", "0123456789B", true), "2026b");
  EXPECT_EQ(STRPATTERN("Año 2026-b", "0123456789B", false), "Año -");
}

// A format whose sections are not closed in order, whose statements leave quotes or parentheses
// open or give negative sizes, is refused with the file and line of each fault.
TEST(FormatCompiler, StructuralErrorsAreRefusedWithTheirLine) {
  TempDir dir;
  // An include with a negative size, so the last case checks that errors name the included file
  // and count lines within it.
  writeFile(dir / "Pie.z", "PieDocumento\r\n  Tamano -2\r\nFinPieDocumento\r\n");
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"Encabezado\n  Fila 580\nPartidas\nFinPartidas\n",
       "Roto.z\", línea 1: falta \"FinEncabezado\" para cerrar \"Encabezado\"."},
      {"Encabezado\nFinEncabezado\nFinEncabezado\n", "línea 3: \"FinEncabezado\" no cierra ninguna sección"},
      {"Plantillas\nFinPartidas\n", "línea 2: \"FinPartidas\" no cierra ninguna sección"},
      {"Encabezado\n  Tamano -8\nFinEncabezado\n", "línea 2: \"Tamano -8\": el valor no puede ser negativo."},
      {"Partidas\n  Columna \"x\" Izquierda 10 Tamano -5\nFinPartidas\n", "línea 2: \"Tamano -5\""},
      {"Encabezado\n  Texto \"Folio: Fila 10\nFinEncabezado\n", "línea 2: comillas sin cerrar"},
      {"Encabezado\n  (:SetRow(10)\nFinEncabezado\n", "línea 2: paréntesis sin cerrar"},
      {"PieDocumento\n  Si (.T.\n  FinSi\nFinPieDocumento\n", "línea 2: paréntesis sin cerrar"},
      {"PieDocumento\n  Mientras .T.\nFinPieDocumento\n",
       "línea 2: falta \"FinMientras\" para cerrar \"Mientras\"."},
      {"FinSi\n", "línea 1: \"FinSi\" no cierra ninguna sección"},
      {"Procedimiento Total\n  Fila 1\n", "línea 1: falta \"FinProcedimiento\""},
      {"Encabezado\n/* sin cierre\nFinEncabezado\n", "línea 2: falta \"*/\" para cerrar \"/*\"."},
      {"Encabezado\nFinEncabezado\n#incluye Pie\n", "Formato \"Pie.z\", línea 2: \"Tamano -2\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // A fresh compiler for each case, so errors from one text never reach the next.
    zCompiler c({dir.path(), fixtureFolders().drivers}, "Roto.z");
    // LoadText compiles the given text instead of reading a file; "Roto.z" is only the name used
    // in the messages.
    EXPECT_FALSE(c.LoadText(k.text));
    EXPECT_EQ(c.nError, 2);
    std::string all;
    for (const auto& e : c.aErrors) all += e + "\n";
    // Only a fragment is searched in all the messages joined, so a message may carry more text or
    // come with others.
    EXPECT_NE(all.find(k.error), std::string::npos) << all;
  }
  // Sound nesting, comments and sizes of zero compile clean.
  zCompiler good({dir.path(), fixtureFolders().drivers}, "Bien.z");
  // The comment block spanning lines, the "// fin" tail, a Si nested in a section, a size of 0 and
  // an empty procedure must all pass.
  EXPECT_TRUE(good.LoadText(
      "/* nota\n*/\nEncabezado\n  Si (1 > 0)\n    Tamano 0\n  FinSi\nFinEncabezado // fin\nFinEncabezado\n"
      "Procedimiento P\nFinProcedimiento\n"))
      << ::testing::PrintToString(good.aErrors);
}

}  // namespace
}  // namespace noravik::printing
