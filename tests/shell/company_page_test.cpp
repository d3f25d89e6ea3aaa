/*
 * Tests the company identity page TSysRegister, the read and save functions behind it, and the
 * zSysConfig window that holds it. The fixture builds a company whose data folder has only the
 * Params table, created from the shipped structure, and registers a data source over it. Tests
 * write Params rows directly, drive the page's widgets, and read Params back with dbfread in an
 * external Python process, so the stored bytes are checked as another DBF reader sees them.
 * FakeCatalogs answers the address catalog queries with a few fixed rows keyed by state and postal
 * code. A save writes both Params and the company ini, and a refused save must leave both as they
 * were.
 */
#include "shell/company_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "data/dataset_dbf.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "data/structure_file.h"
#include "data/structure_tables.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/settings/loaders.h"
#include "gui_app.h"
#include "shell/startup.h"
#include "shell/startup_defaults.h"
#include "shell/sys_config.h"
#include "test_support.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;
namespace nf = noravik::foundation;
using foundation::appdataGet;
using noravik::testing::readFile;
using noravik::testing::TempDir;

// A few rows of the SAT address catalogs.
class FakeCatalogs : public CompanyCatalogs {
 public:
  // Reports the catalogs as present, so the page asks them for its lists.
  bool available() const override { return true; }
  // The same two regimes for any RFC, so no filtering by RFC comes from here.
  std::vector<std::string> regimes(const std::string&) override {
    return {"601-General de Ley Personas Morales", "603-Personas Morales con Fines no Lucrativos"};
  }
  CatalogList countries() override { return {{"MEX", "USA"}, {"México", "Estados Unidos"}}; }
  CatalogList states() override { return {{"JAL", "NLE"}, {"Jalisco", "Nuevo León"}}; }
  // Any state other than JAL gets the single Monterrey row, in municipalities and localities
  // alike.
  CatalogList municipalities(const std::string& state) override {
    if (state == "JAL") return {{"039", "120"}, {"Guadalajara", "Zapopan"}};
    return {{"039"}, {"Monterrey"}};
  }
  CatalogList localities(const std::string& state) override {
    if (state == "JAL") return {{"02", "03"}, {"Guadalajara", "Zapopan"}};
    return {{"07"}, {"Monterrey"}};
  }
  // Only postal code 45010 has colonias; any other code gives an empty list.
  CatalogList colonias(const std::string& code) override {
    if (code == "45010") return {{"0101", "0102"}, {"Ciudad Granja", "El Colli"}};
    return {};
  }
  // 45010 resolves to state JAL, municipality 120 and locality 03, the keys the postal code test
  // expects in Params.
  std::optional<PostalCode> postalCode(const std::string& code) override {
    if (code == "45010") return PostalCode{"JAL", "120", "03"};
    return std::nullopt;
  }
  // The names are fixed whatever key is asked for, matching the 45010 entry.
  std::string stateName(const std::string&) override { return "Jalisco"; }
  std::string municipalityName(const std::string&, const std::string&) override { return "Zapopan"; }
  std::string localityName(const std::string&, const std::string&) override { return "Zapopan"; }
};

class CompanyPage : public ::testing::Test {
 protected:
  // The Datos folder exists before INITSYSTEM. dataFolder is read from DIR_Datos, so Params is
  // created and its data source registered only after INITSYSTEM.
  void SetUp() override {
    noravik::testing::guiApp();
    nf::resetAppData();
    std::filesystem::create_directories(dir / "Datos");  // the company's data folder
    INITSYSTEM(dir.path());
    const auto structure = data::parseStructure(
        readFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv"), data::KeyWidths{});
    data::createTable(dataFolder(), *structure.table("Params"), true);
    data::CDX_DATASOURCE(dataFolder());
  }
  void TearDown() override {
    nf::ZCLOSEDATABASES();
    nf::ZDATASOURCECLOSEALL();
    nf::resetAppData();
  }

  // Both paths come from the app data, so they stay valid after a test resets it only once
  // INITSYSTEM has run again.
  fs::path dataFolder() const { return appdataGet<std::string>("DIR_Datos", ""); }
  fs::path iniFile() const { return appdataGet<std::string>("cFileIni", ""); }

  // Edits the first Params row in place, bypassing the page, to set up what an earlier save would
  // have stored.
  void storeInParams(const std::string& field, const std::string& value) {
    auto params = data::ZDBUSE("Params");
    params->GoTop();
    ASSERT_TRUE(params->Edit());
    params->FieldPut(field, value);
    ASSERT_TRUE(params->Update());
    params->Close();
  }

  // The Params fields as python3-dbfread reads them.
  std::string dbfread(const std::string& fields) const {
    // Reads the first Params row and strips trailing blanks from each field named in the comma
    // list. It joins the fields with |, for example "45010|MEX|JAL", and the output ends in a
    // newline.
    const std::string script = R"(
import sys, os
from dbfread import DBF
row = list(DBF(os.path.join(sys.argv[1], 'Params.dbf'), encoding='cp1252'))[0]
print('|'.join(row[f].rstrip() for f in sys.argv[2].split(',')))
)";
    const auto r = noravik::testing::runCommand(
        {noravik::testing::systemPython(), "-c", script, dataFolder().string(), fields});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }

  TempDir dir;
};

// Answers every message box with 1 and records it, so a test can count the boxes and read their
// text.
auto recordBoxes() {
  return nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
}

TEST_F(CompanyPage, ANameOnlyChangeIsAppliedAndEveryFieldIsStoredPlainForTheNextStart) {
  storeInParams("RFC", "AAA010101AAA");
  TSysRegister page(nullptr);
  page.FormInitialize();
  // Aplicar starts disabled and is enabled by typing, because nothing has changed until then.
  EXPECT_FALSE(page.oBtnAplicar->isEnabled());
  // The RFC field is read-only while Params already holds a valid RFC.
  EXPECT_TRUE(page.oRFC->isReadOnly());
  QTest::keyClicks(page.oEmpresa, "COMERCIAL");
  EXPECT_TRUE(page.oBtnAplicar->isEnabled());

  // A 60-character name checks that all 60 characters come back.
  const std::string name(60, 'N');
  page.oEmpresa->setText(QString::fromStdString(name));
  page.oDireccion->setText("Av. Niños Héroes");
  page.oNumExterior->setText("1234-B");
  page.oNumInterior->setText("Piso 2");
  // The doubled space, CR/LF and trailing space are reduced to single spaces and trimmed, as the
  // expected COLONIA "Jardines del Bosque" shows.
  page.oColonia->setEditText("Jardines  del\r\nBosque ");
  page.oLocalidad->setEditText("Guadalajara");
  page.oCiudad->setEditText("Guadalajara");
  page.oEstado->setEditText("Jalisco");
  page.oPais->setEditText("México");
  page.oCPostal->setText("44520");
  page.oRazonSocial->setText("Ñandú & Cía");
  page.oCBxRegimen->setEditText("601-General de Ley Personas Morales");
  auto boxes = recordBoxes();
  // Exactly one box confirms the save, and its text ends in CR/LF.
  ASSERT_TRUE(page.Save());
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].text, "Los datos de la empresa se guardaron.\r\n");

  EXPECT_EQ(
      dbfread("RFC,EMPRESA,DIRECCION,NOEXTERIOR,NOINTERIOR,COLONIA,LOCALIDAD,CIUDAD,ESTADO,PAIS,CODPOSTAL"),
      "AAA010101AAA|" + name +
          "|Av. Niños Héroes|1234-B|Piso 2|Jardines del "
          "Bosque|Guadalajara|Guadalajara|Jalisco|México|44520\n");
  // The key of the country was in Params before: no catalog, no change.
  EXPECT_EQ(dbfread("ID_PAIS"), "\n");
  // The saved values also reach the running app data, with accents and Ñ kept.
  EXPECT_EQ(appdataGet<std::string>("EMPRESA_Direccion", ""), "Av. Niños Héroes");
  EXPECT_EQ(appdataGet<std::string>("EMPRESA_RazonSocial", ""), "Ñandú & Cía");
  EXPECT_EQ(nf::TIni(iniFile()).entry("EMPRESA", "RegimenFiscal"), "601-General de Ley Personas Morales");

  // The next start reads the same identity.
  nf::ZCLOSEDATABASES();
  // With everything closed, INITSYSTEM and the startup sequence run again and read the identity
  // the way the next start would, from what was stored.
  nf::ZDATASOURCECLOSEALL();
  nf::resetAppData();
  INITSYSTEM(dir.path());
  StartupSequence start(dir.path(), {});
  start.openTables();
  start.readIdentity();
  EXPECT_EQ(appdataGet<std::string>("EMPRESA_RFC", ""), "AAA010101AAA");
  EXPECT_EQ(appdataGet<std::string>("EMPRESA_Colonia", ""), "Jardines del Bosque");
  EXPECT_EQ(appdataGet<std::string>("EMPRESA_Nombre", ""), name);
  EXPECT_EQ(appdataGet<std::string>("EMPRESA_RazonSocial", ""), "Ñandú & Cía");
}

TEST_F(CompanyPage, ANewCompanyChoosesItsRegimeFromTheShippedCatalogBeforeItsRfcIsStored) {
  // The start installed the SAT catalogs the program carries; a new company issues CFDI 4.0.
  noravik::testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
  // XDG_CACHE_HOME points into the temporary directory for this test before the page opens the SAT
  // catalogs.
  TSysRegister page(satCompanyCatalogs());
  page.FormInitialize();
  ASSERT_EQ(page.oCBxRegimen->count(), 19);  // no RFC yet: every regime
  EXPECT_EQ(page.oCBxRegimen->itemText(0), "601-General de Ley Personas Morales");
  EXPECT_EQ(page.oCBxRegimen->currentText(), "");
  EXPECT_GT(page.oEstado->count(), 30);

  // Regime 626 is picked by its code prefix before any RFC is typed. It stays selected through
  // every RFC that follows, because every list kept includes it.
  page.oCBxRegimen->setCurrentIndex(page.oCBxRegimen->findText("626", Qt::MatchStartsWith));
  const struct {
    const char* rfc;
    int regimes;
  } cases[] = {{"aaa010101aaa", 8}, {"AAAA010101AAA", 13}, {"AAA0101", 19}};
  // Per the expected counts, a 12-character RFC narrows the regimes to 8 and a 13-character one to
  // 13, while a malformed RFC shows all 19. Lower case still counts as the 12-character shape
  // here.
  for (const auto& c : cases) {
    page.oRFC->setText(c.rfc);
    page.RFCExit();
    EXPECT_EQ(page.oCBxRegimen->count(), c.regimes) << c.rfc;
    EXPECT_EQ(page.oCBxRegimen->currentText(), "626-Régimen Simplificado de Confianza") << c.rfc;
  }
  // Leaving the field keeps the typed text when no valid RFC is stored.
  EXPECT_EQ(page.oRFC->text(), "AAA0101");
}

TEST_F(CompanyPage, AnRfcIsTypedOnceInItsShapeAndThenStays) {
  // Ñ and & are taken as letters. A comma, a character past the shape, lower case, a check part
  // that is too short, and a space are each refused on save.
  struct Case {
    const char* rfc;
    bool saved;
  } cases[] = {
      {"ÑAB010101AB1", true},   {"&AB010101AB1", true},  {"ABCD010101AB1", true}, {"A,B010101AB1", false},
      {"AB&010101AB1X", false}, {"aaa010101aaa", false}, {"AAA010101AA", false},  {"AAA 010101AAA", false},
  };
  auto params = data::ZDBUSE("Params");
  for (const Case& c : cases) {
    // The identity is read fresh each round, so only the RFC differs from what is stored.
    CompanyIdentity id = readCompanyIdentity(*params, iniFile());
    id.rfc = c.rfc;
    // The third argument is the RFC already stored. It is empty here, so any RFC of valid shape is
    // taken.
    const std::string error = saveCompanyIdentity(*params, iniFile(), "", id);
    EXPECT_EQ(error.empty(), c.saved) << c.rfc << ": " << error;
    if (c.saved) {
      EXPECT_EQ(readCompanyIdentity(*params, iniFile()).rfc, c.rfc);
    }
  }
  // Once a valid one is stored, another typed one is not taken.
  CompanyIdentity id = readCompanyIdentity(*params, iniFile());
  id.rfc = "ZZZ991231ZZ9";
  // With ABCD010101AB1 given as the stored RFC, the save succeeds but keeps that RFC and ignores
  // the typed one.
  EXPECT_EQ(saveCompanyIdentity(*params, iniFile(), "ABCD010101AB1", id), "");
  EXPECT_EQ(readCompanyIdentity(*params, iniFile()).rfc, "ABCD010101AB1");

  // On the page: a stored valid RFC is put back on leaving the field.
  params->Close();
  TSysRegister page(nullptr);
  page.FormInitialize();
  // No valid RFC is given to the page as typed, so on leaving the field it shows the stored one
  // again.
  page.oRFC->setText("XXX000000XXX");
  page.RFCExit();
  EXPECT_EQ(page.oRFC->text(), "ABCD010101AB1");
}

TEST_F(CompanyPage, AValueThatCannotBeStoredWritesNothing) {
  nf::TIni(iniFile()).set("EMPRESA", "Nombre", "ANTES");
  const std::string iniBefore = readFile(iniFile());
  auto params = data::ZDBUSE("Params");
  struct Case {
    // A pointer to member, so each case sets a different field of the same identity.
    std::string CompanyIdentity::*member;
    std::string value;
    const char* said;
  } cases[] = {
      {&CompanyIdentity::estado, std::string(41, 'E'), "a lo más 40"},
      {&CompanyIdentity::direccion, "Calle 漢", "caracteres"},
      {&CompanyIdentity::correo, "ventas@x.mx\nURL=http://otro", "saltos de línea"},
  };
  // The cases are 41 characters where 40 is the limit, a character the table's code page cannot
  // hold, and a line break in the mail field. Each error must name its reason.
  for (const Case& c : cases) {
    CompanyIdentity id = readCompanyIdentity(*params, iniFile());
    id.rfc = "AAA010101AAA";
    id.nombre = "DESPUES";
    id.*c.member = c.value;
    const std::string error = saveCompanyIdentity(*params, iniFile(), "", id);
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  // The ini is byte for byte as before, and Params still has an empty RFC and name, even though
  // the RFC and name were valid in every case.
  EXPECT_EQ(readFile(iniFile()), iniBefore);
  EXPECT_EQ(dbfread("RFC,EMPRESA"), "|\n");
}

TEST_F(CompanyPage, ParamsLockedElsewhereLeavesTheIniAndParamsAsTheyWere) {
  nf::TIni(iniFile()).set("EMPRESA", "Nombre", "ANTES");
  const std::string iniBefore = readFile(iniFile());
  // ready lets the child tell the parent it holds the lock, and release lets the parent let it go.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  // The child opens Params on its own data source and locks the whole file. It holds the lock
  // until the parent writes to release.
  const pid_t child = noravik::testing::spawn([&] {
    auto source = std::make_shared<data::TDataSource>(dataFolder());
    auto params = data::TDBFDataSet::make(source, "Params");
    params->Create(true);
    if (!params->FilLock()) throw std::runtime_error("no lock");
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  auto params = data::ZDBUSE("Params");
  // The observer answers false to every lock wait, so the save stops at once instead of waiting
  // for the other process.
  params->oDataSource()->setLockWaitObserver([](const data::LockWaitEvent&) { return false; });
  CompanyIdentity id = readCompanyIdentity(*params, iniFile());
  id.rfc = "AAA010101AAA";
  id.nombre = "DESPUES";
  const std::string error = saveCompanyIdentity(*params, iniFile(), "", id);
  (void)!::write(release[1], &c, 1);
  // The child is released before the checks. Exit code 0 shows it did get the lock.
  EXPECT_EQ(noravik::testing::waitExit(child), 0);
  EXPECT_NE(error.find("otra terminal"), std::string::npos) << error;
  EXPECT_EQ(readFile(iniFile()), iniBefore);
  EXPECT_EQ(dbfread("RFC,EMPRESA"), "|\n");
  // The running app data did not take the new name either.
  EXPECT_NE(appdataGet<std::string>("EMPRESA_Nombre", ""), "DESPUES");
}

TEST_F(CompanyPage, AValueLeftEncipheredIsShownEmptyAndMustBeTypedAgain) {
  storeInParams("RFC", "AAA010101AAA");
  storeInParams("DIRECCION", "\x01\x1f\x05Zq");
  TSysRegister page(nullptr);
  // The unreadable DIRECCION value is shown empty, and a notice mentioning Calle appears.
  page.FormInitialize();
  EXPECT_EQ(page.oDireccion->text(), "");
  EXPECT_FALSE(page.oAviso->isHidden());
  EXPECT_NE(page.oAviso->text().indexOf("Calle"), -1);
  QTest::keyClicks(page.oTelefonos, "33 1234 5678");
  auto boxes = recordBoxes();
  // Saving with that field still empty is refused with one box that mentions Calle. Not even the
  // telephone just typed reaches the ini.
  EXPECT_FALSE(page.Save());
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_NE(boxes.asked()[0].text.find("Calle"), std::string::npos);
  EXPECT_EQ(nf::TIni(iniFile()).entry("EMPRESA", "Telefonos"), std::nullopt);

  page.oDireccion->setText("Hidalgo");
  // Once the field is typed again, the save goes through and the notice is hidden.
  EXPECT_TRUE(page.Save());
  EXPECT_EQ(dbfread("DIRECCION"), "Hidalgo\n");
  EXPECT_TRUE(page.oAviso->isHidden());
}

TEST_F(CompanyPage, ThePostalCodeFillsTheAddressAndItsKeysAreStored) {
  storeInParams("RFC", "AAA010101AAA");
  auto catalogs = std::make_shared<FakeCatalogs>();
  // The stored regime text differs from the catalog's wording, yet the page selects the catalog
  // entry with the same 603 code.
  nf::TIni(iniFile()).set("EMPRESA", "RegimenFiscal", "603-Personas Morales sin fines de lucro");
  TSysRegister page(catalogs);
  page.FormInitialize();
  EXPECT_EQ(page.oCBxRegimen->currentText(), "603-Personas Morales con Fines no Lucrativos");
  // Matching the stored regime to the catalog does not count as a change.
  EXPECT_FALSE(page.oBtnAplicar->isEnabled());

  page.oCPostal->setText("45010");
  // Looking up 45010 fills the country, state, municipality and locality, and selects the first of
  // its two colonias.
  ASSERT_TRUE(page.CPostalBtnClick());
  EXPECT_EQ(page.oPais->currentText(), "México");
  EXPECT_EQ(page.oEstado->currentText(), "Jalisco");
  EXPECT_EQ(page.oCiudad->currentText(), "Zapopan");
  EXPECT_EQ(page.oLocalidad->currentText(), "Zapopan");
  EXPECT_EQ(page.oColonia->count(), 2);
  EXPECT_EQ(page.oColonia->currentText(), "Ciudad Granja");
  EXPECT_TRUE(page.oBtnAplicar->isEnabled());
  auto boxes = recordBoxes();
  ASSERT_TRUE(page.Save());
  // Each catalog key goes to its own ID_ field beside the text: MEX, JAL, 120, 03 and 0101.
  EXPECT_EQ(dbfread("CODPOSTAL,ID_PAIS,ID_ESTADO,ID_CIUDAD,ID_LOCALID,ID_COLONIA,COLONIA"),
            "45010|MEX|JAL|120|03|0101|Ciudad Granja\n");

  // A colonia typed outside the catalog keeps the stored key.
  page.oColonia->setEditText("Otra Colonia");
  // The page is told of the edit before saving.
  page.Anychanged();
  ASSERT_TRUE(page.Save());
  // The new text is saved, but ID_COLONIA keeps 0101 because the typed name has no catalog key.
  EXPECT_EQ(dbfread("ID_COLONIA,COLONIA"), "0101|Otra Colonia\n");
}

TEST_F(CompanyPage, TheParametersWindowWarnsOfOtherUsersAndShowsOnePageAtATime) {
  auto boxes = recordBoxes();
  // The callback gives the count of connected users. With 2, showing the window warns once.
  zSysConfig window(nullptr, [] { return 2; });
  auto* first = dynamic_cast<TSysRegister*>(window.page());
  ASSERT_NE(first, nullptr);
  // The first page has the window as its oParent2.
  EXPECT_EQ(first->oParent2, &window);
  window.FormShow();
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].text,
            "Existen conexiones de usuario al Sistema,\r\nlos cambios realizados pueden no "
            "efectuarse.\r\nCierre la "
            "ventana y vuelva a intentar.\r\n");  // the box ends its text with a line break
  window.aGlassButtons.front()->click();          // "Empresa" again: the page shown stays
  EXPECT_EQ(window.page(), first);
  EXPECT_EQ(window.aGlassButtons.front()->text(), "Empresa");

  zSysConfig alone(nullptr, [] { return 1; });
  alone.FormShow();
  // With one user connected no warning is shown, so the count of boxes stays at one.
  EXPECT_EQ(boxes.asked().size(), 1u);
}

}  // namespace
}  // namespace noravik::shell
