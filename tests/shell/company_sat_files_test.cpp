// A new company has the SAT catalogs and stylesheets of a first CFDI without anything from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "foundation/settings/appdata.h"
#include "shell/companies.h"
#include "shell/startup.h"
#include "shell/startup_defaults.h"
#include "test_support.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;
using core::Value;
using foundation::appdataGet;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

std::string structureText() {
  return readFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv");
}

// A folder as a comparable path, with or without its last separator.
fs::path folder(const fs::path& path) {
  return (path / "").lexically_normal();
}

fs::path folderSetting(const char* name) {
  return fs::path(appdataGet<std::string>(name, "")).lexically_normal();
}

class CompanySatFiles : public ::testing::Test {
 protected:
  void SetUp() override { foundation::resetAppData(); }
  void TearDown() override {
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    foundation::resetAppData();
  }
  StartupSequence::Prepared start(const fs::path& installation) {
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    foundation::resetAppData();
    StartupHooks hooks;
    hooks.confirm = [](const std::string&, const std::string&) { return true; };
    hooks.stop = [this](const std::string& text, const std::string&) { stops.push_back(text); };
    StartupSequence sequence(installation, hooks);
    return sequence.prepare(structureText());
  }
  TempDir dir;
  noravik::testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
  std::vector<std::string> stops;
};

TEST_F(CompanySatFiles, AFirstRunReadsTheRegimesAndSealsFromItsOwnFolderAndAStartPutsBackWhatIsMissing) {
  const fs::path inst = dir / "noravik";
  ASSERT_EQ(start(inst), StartupSequence::Prepared::Installed) << ::testing::PrintToString(stops);

  // Inside the installation given, never in the user's data folder.
  EXPECT_EQ(folder(data::catalogFolder()), folder(inst / "SAT" / "Catalogos"));
  EXPECT_EQ(folder(data::xsltFolder()), folder(folderSetting("DIR_XSLT")));
  EXPECT_TRUE(fs::exists(folderSetting("DIR_XSLT") / "cadenaoriginal_4_0.xslt"));
  EXPECT_TRUE(fs::exists(folderSetting("DIR_XSLT") / "cadenaoriginal_TFD_1_1.xslt"));
  EXPECT_EQ(appdataGet<std::string>("CFD_VersionXML", ""), "CFDV4.0");

  EXPECT_EQ(data::SQLREGIMENFISCALCARGA(Value("AAA010101AAA")).asArray().size(), 8u);
  EXPECT_EQ(data::SQLREGIMENFISCALCARGA(Value("AAAA010101AAA")).asArray().size(), 13u);
  EXPECT_FALSE(data::SQLUSOCFDICARGA40(Value(true), Value("601")).asArray().empty());
  EXPECT_EQ(data::SQLFORMAPAGOCARGA(false).asArray().size(), 22u);
  EXPECT_EQ(data::SQLMETODOPAGOCARGA(false).asArray().size(), 2u);

  // A company that lost a stylesheet and a catalog, and downloaded a newer stylesheet: the next
  // start brings back what is missing and keeps the download.
  const fs::path xslt = folderSetting("DIR_XSLT");
  fs::remove(xslt / "cadenaoriginal_4_0.xslt");
  fs::remove(inst / "SAT" / "Catalogos" / "catUsoCFDi.txt");
  writeFile(xslt / "Pagos20.xslt", "<!-- más nueva -->");
  ASSERT_EQ(start(inst), StartupSequence::Prepared::Ready) << ::testing::PrintToString(stops);
  EXPECT_EQ(readFile(xslt / "cadenaoriginal_4_0.xslt"),
            data::shippedStylesheetBytes("cadenaoriginal_4_0.xslt"));
  EXPECT_EQ(readFile(xslt / "Pagos20.xslt"), "<!-- más nueva -->");
  EXPECT_EQ(data::SQLUSOCFDILEE(Value("G03")), "Gastos en general.");
}

TEST_F(CompanySatFiles, ACompanyCreatedBesideTheRunningOneFindsThemWhereItsSettingsLook) {
  INITSYSTEM(dir / "noravik");
  setCompanyFilesHook([](const fs::path& root) { return data::installCompanySatFiles(root).errors; });
  CreateCompanyOptions options;
  options.structure = structureText();
  const CreateCompanyResult created = CREAEMPRESA(dir / "noravik", "F2", options);
  setCompanyFilesHook({});
  ASSERT_TRUE(created.ok) << created.message;
  // Still the running company's folders...
  EXPECT_EQ(folder(data::catalogFolder()), folder(dir / "noravik" / "SAT" / "Catalogos"));
  EXPECT_TRUE(fs::exists(created.root / "SAT" / "Catalogos" / "catRegimenFiscal.txt"));

  // ... and the new company's, once it runs, are the ones the files went to.
  foundation::resetAppData();
  INITSYSTEM(created.root);
  EXPECT_EQ(folder(data::catalogFolder()), folder(created.root / "SAT" / "Catalogos"));
  EXPECT_EQ(folder(data::xsltFolder()), folder(created.root / "SAT" / "XSLT"));
  EXPECT_EQ(data::SQLMETODOPAGOLEE(Value("PPD")), "Pago en parcialidades o diferido");
}

}  // namespace
}  // namespace noravik::shell
