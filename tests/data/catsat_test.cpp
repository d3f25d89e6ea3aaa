#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "data/catsat_readers.h"
#include "data/catsat_store.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/date.h"
#include "sat_catalog_files.h"
#include "test_support.h"

namespace noravik::data {
namespace {

using core::Value;
using testing::SatDialect;

// Flattens a list Value into strings: text elements as they stand, anything else (numbers,
// logicals) by its display form, so loaders that return mixed types can be compared with plain
// string vectors.
std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.asArray()) out.push_back(v.isText() ? v.asText() : v.toDisplay());
  return out;
}

class CatalogFolder : public ::testing::Test {
 protected:
  // Order matters: app data is reset before the folder and working date are written, and
  // CATSATINIT runs last so it sees both settings.
  void SetUp() override {
    foundation::resetAppData();
    folder = dir / "catSAT";
    testing::satWriteCatalogs(folder, testing::satSmallCatalogs());
    foundation::ZSETAPPDATA("DIR_CATSAT", folder.string() + "/");
    foundation::ZSETAPPDATA("dFechadeTrabajo", core::Date(2024, 6, 15));
    // Each debug line is appended to `debug` with a newline, so tests can search for an expected
    // message or demand that none was written.
    foundation::setDebugOutput([this](std::string_view t) { debug += std::string(t) + "\n"; });
    CATSATINIT();
  }
  // The debug hook captures `this`, so it is cleared here together with the caps-lock probe before
  // app data is reset, leaving no callback pointing at a destroyed fixture.
  void TearDown() override {
    foundation::setDebugOutput({});
    setCapsLockProbe({});
    foundation::resetAppData();
  }
  testing::TempDir dir;
  // XDG_CACHE_HOME is redirected into the temporary folder for the fixture's lifetime; the
  // replacement test checks that the store's cache file lands under it.
  testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
  std::filesystem::path folder;
  std::string debug;
};

// Writes the same tables in every format and character set combination, twelve in all, and demands
// identical rows from each.
TEST_F(CatalogFolder, EveryDialectAndCharacterSetReadsTheSameRows) {
  auto tables = testing::satSmallCatalogs();
  std::vector<std::vector<std::vector<std::string>>> results;
  for (auto format : {SatDialect::Format::Csv, SatDialect::Format::Tab, SatDialect::Format::Pipe,
                      SatDialect::Format::Fixed}) {
    for (auto charset : {SatDialect::Charset::Ansi, SatDialect::Charset::Oem, SatDialect::Charset::Utf8}) {
      // Each combination gets its own folder and cache file named by the current result count (d0
      // with c0.sqlite, d1 with c1.sqlite, and so on), so no combination can read another's
      // import.
      auto sub = dir / ("d" + std::to_string(results.size()));
      testing::satWriteCatalogs(sub, tables, {format, charset});
      CatalogStore store(sub, dir / ("c" + std::to_string(results.size()) + ".sqlite"));
      std::vector<std::vector<std::string>> rows;
      for (const char* file : {"catUsoCFDi.txt", "catCveProdServicio.txt", "catTipoRelacion.txt"}) {
        // An empty column list and empty filter select every row; each value is turned into
        // display text so typed values compare as strings across dialects.
        for (const auto& r : store.select(file, {}, {}).rows) {
          std::vector<std::string> row;
          for (const auto& v : r) row.push_back(v.toDisplay());
          rows.push_back(row);
        }
      }
      results.push_back(rows);
    }
  }
  // Every later combination is compared with the first; the message names the failing index.
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "dialect " << i;
  // Rows are concatenated in file order: 5 from catUsoCFDi, 7 from catCveProdServicio, 3 from
  // catTipoRelacion.
  ASSERT_EQ(results[0].size(), 5u + 7u + 3u);
  EXPECT_EQ(results[0][1][1], "Gastos en general");
  // Index 5 + 6 = 11 is the seventh and last row of catCveProdServicio, read in its second column,
  // so accented capitals survive every character set.
  EXPECT_EQ(results[0][5 + 6][1], "Ñandú disecado");

  // An independent reader of the quoted CSV agrees on the row count.
  testing::satWriteCatalogs(dir / "csv", tables, {SatDialect::Format::Csv, SatDialect::Charset::Ansi});
  // Python's csv reader counts records in cp1252 and subtracts one for the header; print adds a
  // newline, which the comparison below appends to the store's count.
  auto py = testing::runCommand({testing::systemPython(), "-c",
                                 "import csv,sys\nprint(sum(1 for _ in csv.reader(open(sys.argv[1], "
                                 "encoding='cp1252', newline=''))) - 1)",
                                 (dir / "csv" / "catCveProdServicio.txt").string()});
  ASSERT_EQ(py.exitCode, 0) << py.output;
  CatalogStore store(dir / "csv", dir / "csv.sqlite");
  EXPECT_EQ(std::to_string(store.count("catCveProdServicio.txt", {})) + "\n", py.output);
}

// The schema text uses CRLF line endings and a quoted column name containing a space.
TEST(CatalogSchema, HonoursEveryKeyAndRefusesMalformedValues) {
  auto schema = parseSchemaIni(
      "[catA.txt]\r\nColNameHeader=False\r\nFormat=Delimited(;)\r\nCharacterSet=1252\r\nTextDelimiter="
      "none\r\n"
      "MaxScanRows=1\r\nDateTimeFormat=yyyy-mm-dd\r\nCol1=clave Integer\r\nCol2=\"nombre largo\" Char Width "
      "30\r\n");
  // The file name is looked up as "CATA.TXT" while the section says catA.txt, so section lookup
  // ignores letter case.
  auto f = formatFor(schema, "CATA.TXT");
  EXPECT_FALSE(f.header);
  EXPECT_EQ(f.delimiter, ';');
  // TextDelimiter=none leaves the quote character at 0.
  EXPECT_EQ(f.quote, 0);
  EXPECT_EQ(f.maxScanRows, 1);
  ASSERT_EQ(f.columns.size(), 2u);
  EXPECT_EQ(f.columns[1].name, "nombre largo");
  EXPECT_EQ(f.columns[1].width, 30);
  EXPECT_EQ(f.columns[0].type, CatalogColumnType::Integer);
  // With a yyyy-mm-dd date format the leap day converts to ISO unchanged.
  EXPECT_EQ(catalogDateToIso("2024-02-29", f.dateFormat), "2024-02-29");

  // Without declared columns the type is guessed from MaxScanRows rows: a later text row does not count.
  f.columns.clear();
  // With maxScanRows 1 only "01" is scanned, so the column stays Integer although "ABC" comes
  // later.
  auto t = readCatalogText("01;\"a\"\n02;x\nABC;y\n", f);
  EXPECT_EQ(t.columns[0].type, CatalogColumnType::Integer);
  EXPECT_EQ(t.rows[0][1], "\"a\"");  // no text delimiter: quotes are content
  // With maxScanRows 0 the column comes out Text, so the "ABC" row is taken into account.
  f.maxScanRows = 0;
  EXPECT_EQ(readCatalogText("01;a\n02;x\nABC;y\n", f).columns[0].type, CatalogColumnType::Text);

  // Two-character delimiter, negative MaxScanRows, unknown type Blob, Col2 declared with no Col1,
  // and a header flag that is not a boolean: each must throw CatalogError.
  for (const char* bad :
       {"[x.txt]\nFormat=Delimited(ab)\n", "[x.txt]\nMaxScanRows=-1\n", "[x.txt]\nCol1=a Blob\n",
        "[x.txt]\nCol2=a Text\n", "[x.txt]\nColNameHeader=maybe\n"})
    EXPECT_THROW(parseSchemaIni(bad), CatalogError) << bad;
}

TEST_F(CatalogFolder, KeyLookUpsAndLoaders) {
  // "1" equals "01" because the key column reads as a number; loaders give keys their digits back.
  EXPECT_EQ(SQLFORMAPAGOLEE(Value("3")), "Transferencia electrónica de fondos");
  // A true second argument puts the key and " - " before the description.
  EXPECT_EQ(SQLFORMAPAGOLEE(Value("03"), true), "03 - Transferencia electrónica de fondos");
  // With true the list starts with a three-blank entry; each other entry is "key: description".
  EXPECT_EQ(texts(SQLFORMAPAGOCARGA(true)),
            (std::vector<std::string>{"   ", "01: Efectivo", "03: Transferencia electrónica de fondos",
                                      "04: Tarjeta de crédito", "99: Por definir"}));
  // With no blank entry and Value(false) as second argument, only the 99 row comes back.
  EXPECT_EQ(texts(SQLFORMAPAGOCARGA(false, Value(false))), (std::vector<std::string>{"99: Por definir"}));
  EXPECT_EQ(texts(SQLBANCOCARGA(false)), (std::vector<std::string>{"002: Banamex", "012: BBVA Bancomer"}));
  // RFC length decides moral or física.
  EXPECT_EQ(texts(SQLREGIMENFISCALCARGA(Value("ABC010101AB1"))),
            (std::vector<std::string>{"601-General de Ley Personas Morales",
                                      "626-Régimen Simplificado de Confianza"}));
  // The surrounding blanks are trimmed, leaving 13 characters, which gives three regimes where the
  // 12-character RFC gave two.
  EXPECT_EQ(SQLREGIMENFISCALCARGA(Value(" ABCD010101AB1 ")).asArray().size(), 3u);
  // A ten-character RFC matches neither length and gives an empty list.
  EXPECT_TRUE(SQLREGIMENFISCALCARGA(Value("ABC0101011")).asArray().empty());
  // Validity at the working date: expired rows go, undated rows stay.
  EXPECT_EQ(texts(SQLTIPORELACIONCARGA(false)),
            (std::vector<std::string>{"01: Nota de crédito de los documentos relacionados",
                                      "04: Sustitución de los CFDI previos"}));
  // With true the key and ": " precede the description.
  EXPECT_EQ(SQLFRACCIONARANCELARIALEE(Value("01012101"), true), "01012101: Caballos para reproducción");
  // An unknown fraction answers an empty string rather than the key.
  EXPECT_EQ(SQLFRACCIONARANCELARIALEE(Value("01012999")), "");
  // Postal codes and the address cascade.
  EXPECT_EQ(texts(SQLCODPOSTALLEE(Value("44100"))), (std::vector<std::string>{"JAL", "39", "1"}));
  EXPECT_EQ(texts(SQLCODPOSTALLEE(Value("99999"))), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(SQLMUNICIPIOLEE(Value("039"), Value("NLE")), "Monterrey");
  EXPECT_EQ(SQLESTADOIDLEE(Value("nuevo león")), "NLE");
  // The first element of the result is itself the list of state keys, headed by the three-blank
  // entry.
  auto states = SQLESTADOCARGA(true, true).asArray();
  EXPECT_EQ(texts(states[0]), (std::vector<std::string>{"   ", "JAL", "NLE"}));
  EXPECT_EQ(texts(SQLCOLONIACARGA(Value("44100"), false, true)),
            (std::vector<std::string>{"1-Centro", "2-Americana"}));
  // Taxes: as stored, the key when unknown.
  EXPECT_EQ(SQLIMPUESTOLEE(Value("002")), "IVA");
  // An unknown tax key is answered with the key itself.
  EXPECT_EQ(SQLIMPUESTOLEE(Value("009")), "009");
  EXPECT_EQ(texts(SQLIMPUESTOCARGA(false, "cl")), (std::vector<std::string>{"1", "2", "3"}));
  // "tras" and "traslado" name the same kind; 0.08 is not an accepted IVA transfer rate in this
  // data, while the six-decimal retention rate is.
  EXPECT_TRUE(SQLTASAVALIDA("IVA", "tras", core::Decimal::fromText("0.16")));
  EXPECT_FALSE(SQLTASAVALIDA("IVA", "traslado", core::Decimal::fromText("0.08")));
  EXPECT_TRUE(SQLTASAVALIDA("IVA", "ret", core::Decimal::fromText("0.106667")));
  // None of the lookups above may have written a debug line.
  EXPECT_TRUE(debug.empty()) << debug;
}

TEST_F(CatalogFolder, GenericReaders) {
  // Arguments are the columns to return, the column to search and the key; the result object
  // carries Found plus one entry per requested column.
  Value seek = SATFORMAPAGO(Value("clave,descripcion"), Value("clave"), Value("04"));
  EXPECT_TRUE(seek.asObject().get("Found").asLogical());
  EXPECT_EQ(seek.asObject().get("descripcion").asText(), "Tarjeta de crédito");
  // A miss still fills each requested column, as empty text.
  Value miss = SATFORMAPAGO(Value("clave,descripcion"), Value("clave"), Value("77"));
  EXPECT_FALSE(miss.asObject().get("Found").asLogical());
  EXPECT_EQ(miss.asObject().get("descripcion").asText(), "");

  // One column: a flat list; capitals on request; a typed blank row first.
  EXPECT_EQ(texts(SATIMPUESTOSARRAY(Value("descripcion"), {}, {}, true, Value(true))),
            (std::vector<std::string>{"", "ISR", "IVA", "IEPS"}));
  // The typed blank row puts a number in the key column and empty text in the description; true as
  // fourth argument uppercases the descriptions.
  Value rows = SATBANCOTOARRAY(Value("clave,descripcion"), {}, {}, true, Value(true));
  ASSERT_EQ(rows.asArray().size(), 3u);
  EXPECT_TRUE(rows.asArray()[0].asArray()[0].isNumber());
  EXPECT_EQ(rows.asArray()[0].asArray()[1].asText(), "");
  EXPECT_EQ(rows.asArray()[2].asArray()[1].asText(), "BBVA BANCOMER");
  // The hash is keyed by the numeric clave, so Value(2) finds "IVA".
  Value hash = SATIMPUESTOHASH(Value("clave,descripcion"));
  EXPECT_EQ(hash.asHash().get(Value(2)).asText(), "IVA");
  // catFraccionArancelaria answers to "clave" too.
  EXPECT_TRUE(SATFRACCIONARANCELARIA(Value("descripcion"), Value("clave"), Value("01012101"))
                  .asObject()
                  .get("Found")
                  .asLogical());
  EXPECT_EQ(MKSELECT(Value("clave,descripcion"), Value::array({Value("a"), Value("b")}),
                     Value::array({Value(1), Value(2)}), "catX"),
            "SELECT clave,descripcion FROM catX.txt WHERE a = ?  and b = ? \n");

  // The download list: rows {dato, descripcion, archivo} of one tipo.
  testing::satWriteCatalogs(
      dir / "Drivers", {{"catalogos.txt",
                         {{"tipo", "dato", "descripcion", "archivo"},
                          {{"C", "x", "Bancos", "catBanco.txt"}, {"E", "y", "Cadena", "cadena.xslt"}}}}});
  // Only rows of tipo E survive, each reduced to dato, descripcion and archivo.
  Value schemas = SATESQUEMAS(catalogQuery(dir / "Drivers"));
  ASSERT_EQ(schemas.asArray().size(), 1u);
  EXPECT_EQ(texts(schemas.asArray()[0]), (std::vector<std::string>{"y", "Cadena", "cadena.xslt"}));

  // CFDI uses for a regime: "612-name" works as "612"; four-character keys left out.
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  auto bare = texts(SATUSOCFDIXREGFISCAL(Value("ABCD010101AB1"), "612"));
  EXPECT_EQ(bare, (std::vector<std::string>{"G01-Adquisición de mercancías", "G03-Gastos en general",
                                            "D01-Honorarios médicos", "S01-Sin efectos fiscales"}));
  EXPECT_EQ(texts(SATUSOCFDIXREGFISCAL(Value("ABCD010101AB1"), "612-Personas Físicas")), bare);
  // This loader keeps the four-character CP01 that SATUSOCFDIXREGFISCAL drops, and its list for
  // 612 has no D01.
  EXPECT_EQ(texts(SQLUSOCFDICARGA40(Value(true), Value("612"))),
            (std::vector<std::string>{"G01-Adquisición de mercancías", "G03-Gastos en general",
                                      "S01-Sin efectos fiscales", "CP01-Pagos"}));
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV3.3");
  EXPECT_TRUE(SATUSOCFDIXREGFISCAL(Value("ABC010101AB1"), "601").asArray().empty());
}

TEST_F(CatalogFolder, CapitalsFollowCapsLockExceptForTaxesAndBanks) {
  // With the probe reporting caps lock on, descriptions come back in capitals, accented letters
  // included; tax and bank names keep their stored case.
  setCapsLockProbe([] { return true; });
  EXPECT_EQ(SQLFORMAPAGOLEE(Value("04")), "TARJETA DE CRÉDITO");
  EXPECT_EQ(SQLESTADOLEE(Value("NLE")), "NUEVO LEÓN");
  EXPECT_EQ(SQLIMPUESTOLEE(Value("002")), "IVA");
  EXPECT_EQ(SQLBANCOSLEE(Value("012")), "BBVA Bancomer");
  // Turning the probe off restores stored case with no other reset.
  setCapsLockProbe([] { return false; });
  EXPECT_EQ(SQLFORMAPAGOLEE(Value("04")), "Tarjeta de crédito");
}

TEST_F(CatalogFolder, MissingFilesAndColumnsGiveEmptyResultsAndADebugLine) {
  std::filesystem::remove(folder / "catBanco.txt");
  std::filesystem::remove(folder / "catImpuestos.txt");
  EXPECT_EQ(SQLBANCOSLEE(Value("012")), "");
  // A missing catalog still yields the three-blank entry when one is asked for.
  EXPECT_EQ(texts(SQLBANCOCARGA(true)), (std::vector<std::string>{"   "}));
  EXPECT_EQ(SQLIMPUESTOLEE(Value("002")), "");
  EXPECT_EQ(texts(SQLIMPUESTOCARGA(true)), (std::vector<std::string>{"   "}));
  EXPECT_FALSE(SATBANCO(Value("clave"), Value("clave"), Value("2")).asObject().get("Found").asLogical());
  EXPECT_NE(debug.find("Error No existe el catálogo catBanco.txt"), std::string::npos) << debug;
  // Cleared so the next check sees only the missing-column message.
  debug.clear();
  EXPECT_EQ(SATUSOCFDIARRAY(Value("nocolumna")).asArray().size(), 0u);
  EXPECT_NE(debug.find("no tiene la columna nocolumna"), std::string::npos) << debug;
  // This lookup throws CatalogError where the others answer empty.
  EXPECT_THROW(SQLPTIPOCADENAPAGOLEE(true), CatalogError);
}

TEST_F(CatalogFolder, TypedTextIsSearchedLiterallyAndNeverBecomesStatementText) {
  // Uses the shared store for the fixture folder, not a private one.
  CatalogStore& store = *catalogStoreFor(folder);
  // Wraps escapeLike(typed) in % signs and binds it as a LIKE value, so quotes, % and _ in typed
  // text match only themselves; returns the matching claveprodserv keys.
  auto contains = [&](const std::string& typed) {
    std::vector<std::string> keys;
    for (const auto& r :
         store
             .select("catCveProdServicio.txt", {"claveprodserv"},
                     {{"descrip", CatalogFilter::Op::Like, Value("%" + escapeLike(typed) + "%")}})
             .rows)
      keys.push_back(r[0].toDisplay());
    return keys;
  };
  EXPECT_EQ(contains("O'Brien"), (std::vector<std::string>{"50000001"}));
  // "50%" must match only the description with a literal percent sign, not every row beginning
  // with 50.
  EXPECT_EQ(contains("50%"), (std::vector<std::string>{"50000002"}));
  EXPECT_EQ(contains("a_b"), (std::vector<std::string>{"50000003"}));
  EXPECT_EQ(contains("ñandú"), (std::vector<std::string>{"50000005"}));
  // The pattern is bound, and UCASE applied to the column still finds no row for "ABC%".
  EXPECT_EQ(
      store.query("select descrip from catCveProdServicio.txt where UCASE(descrip) like ?", {Value("ABC%")})
          .rows.size(),
      0u);
  // A tautology, a second statement, an unknown column, a path in the table name, and a
  // placeholder with no bound value: each must be refused with CatalogError.
  for (const char* bad :
       {"SELECT * FROM catFormaPago.txt WHERE clave = '1' OR 1=1",
        "SELECT * FROM catFormaPago.txt; DROP TABLE meta", "SELECT x FROM catFormaPago.txt",
        "SELECT * FROM ../catFormaPago.txt", "SELECT * FROM catFormaPago.txt WHERE clave = ?"})
    EXPECT_THROW(store.query(bad, {}), CatalogError) << bad;
}

TEST_F(CatalogFolder, AFileReplacedByAnotherProgramIsReadAgain) {
  EXPECT_EQ(SQLMETODOPAGOLEE(Value("PUE")), "Pago en una sola exhibición");
  auto tables = testing::satSmallCatalogs();
  tables["catMetodoPago.txt"].rows[0][1] = "Pago en una exhibición";
  // The child writes a temporary file and renames it over the catalog so readers never see a
  // half-written file; its own store imports into the same user cache, and a throw gives a nonzero
  // exit code.
  pid_t child = testing::spawn([&] {
    auto tmp = folder / "nuevo.tmp";
    testing::satWriteBytes(tmp, testing::satFileText(tables["catMetodoPago.txt"], {}));
    std::filesystem::rename(tmp, folder / "catMetodoPago.txt");
    CatalogStore other(folder);  // imports into the same cache of this user
    if (other.select("catMetodoPago.txt", {"descripcion"}, {}).rows[0][0].asText() !=
        "Pago en una exhibición")
      throw std::runtime_error("no se leyó el archivo nuevo");
  });
  ASSERT_EQ(testing::waitExit(child), 0);
  // The parent's lookup sees the new text without being restarted.
  EXPECT_EQ(SQLMETODOPAGOLEE(Value("PUE")), "Pago en una exhibición");
  // A damaged cache is rebuilt from the files.
  auto cacheFile = catalogStoreFor(folder)->cacheFile();
  testing::writeFile(dir / "junk.sqlite", "esto no es una base de datos");
  // A cache file that is not a database is rebuilt from the files, giving the two rows again.
  CatalogStore fresh(folder, dir / "junk.sqlite");
  EXPECT_EQ(fresh.count("catMetodoPago.txt", {}), 2);
  // The shared store's cache lives under the redirected XDG_CACHE_HOME.
  EXPECT_TRUE(cacheFile.string().starts_with((dir / "cache").string()));
}

}  // namespace
}  // namespace noravik::data
