// The SAT catalogs and stylesheets the program carries, installed where a company reads them.
#include "data/catsat_shipped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/catsat_download.h"
#include "data/catsat_readers.h"
#include "data/catsat_store.h"
#include "foundation/settings/appdata.h"
#include "platform/core/date.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/crypto.h"
#include "platform/xslt/stylesheet.h"
#include "test_support.h"

namespace noravik::data {
namespace {

namespace fs = std::filesystem;
using core::Value;
using testing::readFile;
using testing::writeFile;

// Turns an array Value into strings: text items as they are, anything else through toDisplay, so
// lookups compare as plain strings.
std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.asArray()) out.push_back(v.isText() ? v.asText() : v.toDisplay());
  return out;
}

bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// An installation folder with no catalog setting: the catalogs go to its own SAT folder.
class ShippedSat : public ::testing::Test {
 protected:
  // CATSATINIT runs after the system folder and working date are set. Neither DIR_CATSAT nor
  // DIR_SAT is set, so both folders resolve under empresa/SAT.
  void SetUp() override {
    foundation::resetAppData();
    foundation::ZSETAPPDATA("Dir_Sistema", (dir / "empresa").string() + "/");
    foundation::ZSETAPPDATA("dFechadeTrabajo", core::Date(2026, 8, 10));
    CATSATINIT();
  }
  void TearDown() override { foundation::resetAppData(); }
  testing::TempDir dir;
  // Keeps the cache directory inside the temporary folder.
  testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
};

TEST_F(ShippedSat, ANewCompanyReadsTheCatalogsOfAFirstInvoiceInsideItsOwnFolder) {
  const fs::path catalogs = dir / "empresa" / "SAT" / "Catalogos";
  EXPECT_EQ(catalogFolder(), catalogs);
  EXPECT_EQ(xsltFolder(), dir / "empresa" / "SAT" / "XSLT");
  // Before any file is installed, the lookup returns an empty array.
  EXPECT_TRUE(SQLREGIMENFISCALCARGA(Value("AAA010101AAA")).asArray().empty());  // nothing installed yet

  // With no arguments the copy goes to catalogFolder() and xsltFolder(). Each copied file is three
  // levels below empresa, as in empresa/SAT/Catalogos/file.
  const ShippedSatCopy copy = installShippedSatFiles();
  EXPECT_TRUE(copy.errors.empty()) << copy.errors.front();
  EXPECT_EQ(copy.copied.size(), shippedCatalogFiles().size() + shippedStylesheetFiles().size());
  for (const fs::path& file : copy.copied)
    EXPECT_EQ(file.parent_path().parent_path().parent_path(), dir / "empresa");

  // The 12-character and 13-character RFCs select different regimes: 8 for the moral person and 13
  // for the physical one. Regime 626 appears in both lists.
  const auto moral = texts(SQLREGIMENFISCALCARGA(Value("AAA010101AAA")));
  const auto fisica = texts(SQLREGIMENFISCALCARGA(Value("AAAA010101AAA")));
  EXPECT_EQ(moral.size(), 8u);
  EXPECT_EQ(fisica.size(), 13u);
  EXPECT_EQ(moral.front(), "601-General de Ley Personas Morales");
  EXPECT_TRUE(holds(fisica, "612-Personas Físicas con Actividades Empresariales y Profesionales"));
  EXPECT_TRUE(holds(fisica, "626-Régimen Simplificado de Confianza"));
  EXPECT_TRUE(holds(moral, "626-Régimen Simplificado de Confianza"));

  // Uses by the receiver's regime; payroll only for the person's wages regime.
  const auto uses612 = texts(SQLUSOCFDICARGA40(Value(false), Value("612")));
  EXPECT_TRUE(holds(uses612, "G03-Gastos en general."));
  EXPECT_TRUE(holds(uses612, "D01-Honorarios médicos, dentales y gastos hospitalarios."));
  EXPECT_FALSE(holds(uses612, "CN01-Nómina"));
  EXPECT_FALSE(holds(texts(SQLUSOCFDICARGA40(Value(true), Value("601"))),
                     "D01-Honorarios médicos, dentales y gastos hospitalarios."));
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  const Value byRegime = SATUSOCFDIXREGFISCAL(Value("AAAA010101AAA"), "605", true, 2);
  EXPECT_TRUE(holds(texts(byRegime.asArray()[0]), "D01"));
  EXPECT_FALSE(holds(texts(byRegime.asArray()[0]), "CN01"));  // four-character keys are left out
  EXPECT_EQ(SQLUSOCFDILEE(Value("S01")), "Sin efectos fiscales.");

  // Keys of two digits stay texts, so "01" is found as stored in a document.
  const auto forms = texts(SQLFORMAPAGOCARGA(false));
  // Keys such as "01" stay text, so the list reads "01: Efectivo" and SQLFORMAPAGOLEE finds "03"
  // as written.
  ASSERT_EQ(forms.size(), 22u);
  EXPECT_EQ(forms.front(), "01: Efectivo");
  EXPECT_EQ(forms.back(), "99: Por definir");
  EXPECT_EQ(SQLFORMAPAGOLEE(Value("03")), "Transferencia electrónica de fondos");
  EXPECT_EQ(texts(SQLMETODOPAGOCARGA(false)),
            (std::vector<std::string>{"PUE: Pago en una sola exhibición",
                                      "PPD: Pago en parcialidades o diferido"}));
  EXPECT_TRUE(holds(texts(SQLTIPORELACIONCARGA(false)), "04: Sustitución de los CFDI previos"));
  EXPECT_EQ(SQLMUNICIPIOLEE(Value("039"), Value("JAL")), "Guadalajara");
  EXPECT_EQ(SQLUNIMEDIDALEE(Value("H87")), "Pieza");
  EXPECT_EQ(SQLFRACCIONARANCELARIALEE(Value("0101210100")), "Reproductores de raza pura");
  EXPECT_EQ(SQLIMPUESTOLEE(Value("002")), "IVA");
  // The cancellation's motives, keys as the SAT's two-digit texts.
  const Value motives = SATMOTIVOCANCELACIONTOARRAY(Value("clave,descripcion"));
  ASSERT_TRUE(motives.isArray());
  ASSERT_EQ(motives.asArray().size(), 4u);
  EXPECT_EQ(motives.asArray()[1].asArray()[0], Value("02"));
  EXPECT_EQ(motives.asArray()[1].asArray()[1], Value("Comprobante emitido con errores sin relación"));

  // Every shipped catalog reads with the columns its schema declares, its key first and a text.
  CatalogStore store(catalogs, dir / "verify.sqlite");
  for (const std::string& file : shippedCatalogFiles()) {
    if (file == "schema.ini") continue;
    SCOPED_TRACE(file);
    EXPECT_GT(store.verify(file), 0);
    EXPECT_EQ(store.columns(file).front().type, CatalogColumnType::Text);
  }
}

TEST_F(ShippedSat, FilesAlreadyThereAreKeptAndTheirSchemaSectionsToo) {
  const fs::path catalogs = dir / "cat", xslt = dir / "xslt";
  fs::create_directories(catalogs);
  fs::create_directories(xslt);
  // A downloaded catalog in the old text format, a section left by a catalog that is gone, and a
  // newer stylesheet.
  writeFile(catalogs / "CATFORMAPAGO.TXT", "clave;descripcion\r\n01;Efectivo (descargado)\r\n");
  writeFile(catalogs / "schema.ini",
            "[catFormaPago.txt]\r\nColNameHeader=True\r\nFormat=Delimited(;)\r\nCharacterSet=ANSI\r\n"
            "Col1=clave Text\r\nCol2=descripcion Text\r\n"
            "[catMetodoPago.txt]\r\nFormat=TabDelimited\r\nCol1=otra Text\r\n"
            "[catBanco.txt]\r\nFormat=CSVDelimited\r\n");
  writeFile(xslt / "cadenaoriginal_4_0.xslt", "<!-- descargada -->");

  // Existing files are kept whatever their letter case, so no catFormaPago.txt appears beside
  // CATFORMAPAGO.TXT.
  ShippedSatCopy copy = installShippedSatFiles(catalogs, xslt);
  EXPECT_TRUE(copy.errors.empty());
  EXPECT_EQ(readFile(catalogs / "CATFORMAPAGO.TXT"), "clave;descripcion\r\n01;Efectivo (descargado)\r\n");
  EXPECT_FALSE(fs::exists(catalogs / "catFormaPago.txt"));
  EXPECT_EQ(readFile(xslt / "cadenaoriginal_4_0.xslt"), "<!-- descargada -->");
  EXPECT_TRUE(fs::exists(xslt / "Pagos20.xslt"));
  // The kept file's section and the leftover catBanco section remain. The catMetodoPago section is
  // replaced, because that file was placed from the carried copy.
  const std::string schema = readFile(catalogs / "schema.ini");
  EXPECT_NE(schema.find("Format=Delimited(;)"), std::string::npos);
  EXPECT_NE(schema.find("[catBanco.txt]"), std::string::npos);
  EXPECT_EQ(schema.find("Col1=otra Text"), std::string::npos);  // the placed file's own section instead

  // Points the lookups at this folder, so the downloaded description wins.
  foundation::ZSETAPPDATA("DIR_CATSAT", catalogs.string());
  EXPECT_EQ(SQLFORMAPAGOLEE(Value("01")), "Efectivo (descargado)");
  EXPECT_EQ(SQLMETODOPAGOLEE(Value("PUE")), "Pago en una sola exhibición");
  EXPECT_EQ(SQLREGIMENFISCALCARGA(Value("AAA010101AAA")).asArray().size(), 8u);

  // Nothing is missing any more: a second run copies nothing.
  copy = installShippedSatFiles(catalogs, xslt);
  EXPECT_TRUE(copy.copied.empty());
  EXPECT_EQ(readFile(catalogs / "schema.ini"), schema);

  // A download brings a "schema.ini" of its own catalogs only: the shipped ones it did not replace
  // are still read as they were written, and nothing is placed.
  const std::string downloaded = "[catBanco.txt]\r\nFormat=CSVDelimited\r\nCharacterSet=ANSI\r\n";
  // A download's schema.ini replaces the merged one, and catMoneda.txt is removed.
  writeFile(catalogs / "schema.ini", downloaded);
  fs::remove(catalogs / "catMoneda.txt");
  // Only schema.ini is rewritten. The carried sections are appended after the downloaded text, and
  // the missing catalog is not restored.
  EXPECT_EQ(keepShippedCatalogSections(catalogs).copied, std::vector<fs::path>{catalogs / "schema.ini"});
  EXPECT_FALSE(fs::exists(catalogs / "catMoneda.txt"));
  EXPECT_TRUE(readFile(catalogs / "schema.ini").starts_with(downloaded));
  EXPECT_EQ(SQLMETODOPAGOLEE(Value("PUE")), "Pago en una sola exhibición");
  EXPECT_EQ(texts(SQLREGIMENFISCALCARGA(Value("AAA010101AAA"))).front(),
            "601-General de Ley Personas Morales");
}

TEST_F(ShippedSat, CatalogFoldersFollowTheInstallation) {
  const fs::path root = dir / "empresa";
  struct Case {
    // In these cases DIR_CATSAT wins over DIR_SAT. Backslashes become path separators, a trailing
    // separator is kept, a blank setting counts as none, and an absolute path is used as given.
    // DIR_SAT only renames the SAT folder.
    const char* catsat;  // nullptr: no setting
    const char* sat;
    fs::path expected;
  } cases[] = {
      {nullptr, nullptr, root / "SAT" / "Catalogos"},
      {nullptr, "Fiscal\\", root / "Fiscal" / "Catalogos"},
      {"SAT\\catSAT\\", nullptr, root / "SAT" / "catSAT/"},
      {"  ", nullptr, root / "SAT" / "Catalogos"},
      {"/srv/catalogos/", nullptr, "/srv/catalogos/"},
  };
  for (const Case& c : cases) {
    foundation::resetAppData();
    foundation::ZSETAPPDATA("Dir_Sistema", root.string() + "/");
    if (c.catsat) foundation::ZSETAPPDATA("DIR_CATSAT", c.catsat);
    if (c.sat) foundation::ZSETAPPDATA("DIR_SAT", c.sat);
    EXPECT_EQ(catalogFolder(), c.expected) << (c.catsat ? c.catsat : "-") << " " << (c.sat ? c.sat : "-");
  }
}

// Without an installation folder the catalogs are the user's default installation's; with no home
// either, the password file's home, never a shared temporary folder another user could fill first.
TEST_F(ShippedSat, CatalogFoldersWithoutAnInstallationStayWithTheUser) {
  // Clears Dir_Sistema. The fallbacks are XDG_DATA_HOME, then HOME/.local/share.
  foundation::resetAppData();
  {
    testing::ScopedEnv data("XDG_DATA_HOME", (dir / "datos").c_str());
    EXPECT_EQ(catalogFolder(), dir / "datos" / "noravik" / "SAT" / "Catalogos");
  }
  testing::ScopedEnv data("XDG_DATA_HOME", nullptr);
  {
    testing::ScopedEnv home("HOME", (dir / "casa").c_str());
    EXPECT_EQ(catalogFolder(), dir / "casa" / ".local" / "share" / "noravik" / "SAT" / "Catalogos");
  }
  testing::ScopedEnv home("HOME", nullptr);
  // With neither variable set, either an absolute folder outside the temporary directory or an
  // error naming the user's folder passes.
  try {
    const fs::path folder = catalogFolder();
    EXPECT_FALSE(folder.string().starts_with(fs::temp_directory_path().string())) << folder;
    EXPECT_TRUE(folder.is_absolute()) << folder;
  } catch (const core::Error& e) {
    EXPECT_NE(e.description().find("carpeta del usuario"), std::string::npos) << e.description();
  }
}

TEST(ShippedStylesheets, AreTheSatsOwnAndTheCadenaOfFourCompilesWithEveryInclude) {
  // Every carried stylesheet must have a manifest entry, found by lowercased name, whose digest
  // matches its bytes.
  const StylesheetManifest manifest = shippedStylesheetManifest();
  const std::vector<std::string> names = shippedStylesheetFiles();
  for (const char* needed : {"cadenaoriginal_4_0.xslt", "cadenaoriginal_TFD_1_1.xslt", "Pagos20.xslt",
                             "CartaPorte31.xslt", "ComercioExterior20.xslt", "utilerias.xslt"})
    EXPECT_TRUE(holds(names, needed)) << needed;
  for (const std::string& name : names) {
    const auto it = manifest.find(core::asciiLower(name));
    ASSERT_NE(it, manifest.end()) << name;
    EXPECT_EQ(it->second, crypto::digestHex(crypto::Digest::Sha256, shippedStylesheetBytes(name))) << name;
  }

  testing::TempDir dir;
  ASSERT_TRUE(installShippedSatFiles(dir / "cat", dir / "xslt").errors.empty());
  for (const char* sheet : {"cadenaoriginal_4_0.xslt", "cadenaoriginal_TFD_1_1.xslt"}) {
    // After installation, both cadena sheets compile, with their includes found in the installed
    // xslt folder.
    const auto compiled = xslt::Stylesheet::compile(dir / "xslt" / sheet, {dir / "xslt", dir / "xslt"});
    EXPECT_EQ(compiled.file().filename(), sheet);
  }
}

TEST(UnshippedCatalogs, KeysAreCheckedForTheirFormOnly) {
  const struct {
    const char* file;
    const char* key;
    bool ok;
  } cases[] = {
      {"catClaveProdServicio.txt", "01010101", true},
      {"catClaveProdServicio", "0101010", false},
      {"CATCVEPRODSERVICIO.TXT", "1010150A", false},
      {"catCodigoPostal.txt", "44100", true},
      {"catCodigoPostal.txt", "4410", false},
      {"catColonias.txt", "0123", true},
      {"catColonias.txt", " 123", false},
      {"catFormaPago.txt", "anything", true},
  };
  // The cases show the rules: product and service keys are eight digits, postal codes five and
  // colonies four, and a leading space fails. Uppercase file names are recognized.
  // catFormaPago.txt has no form rule.
  for (const auto& c : cases) EXPECT_EQ(satKeyWellFormed(c.file, c.key), c.ok) << c.file << " " << c.key;
  // unshippedCatalog returns null for catalogs the program carries, and a record whose what
  // describes the catalog for one it does not carry.
  EXPECT_EQ(unshippedCatalog("catRegimenFiscal.txt"), nullptr);
  ASSERT_NE(unshippedCatalog("catCveProdServicio.txt"), nullptr);
  EXPECT_STREQ(unshippedCatalog("catCveProdServicio.txt")->what, "productos y servicios");
  for (const std::string& file : shippedCatalogFiles()) EXPECT_EQ(unshippedCatalog(file), nullptr) << file;
}

}  // namespace
}  // namespace noravik::data
