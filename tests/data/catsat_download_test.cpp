#include "data/catsat_download.h"

#include <gtest/gtest.h>

#include "../fakes/ftp_fake_server.h"
#include "foundation/logs/debug.h"
#include "platform/crypto/crypto.h"
#include "sat_catalog_files.h"
#include "test_support.h"

namespace noravik::data {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

const char* kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\">|<xsl:value-of select=\"*/@a\"/>|</xsl:template>"
    "</xsl:stylesheet>";

std::string sha256sum(const fs::path& p) {
  auto r = testing::runCommand({"sha256sum", p.string()});
  return r.output.substr(0, 64);
}

struct CatalogDownload : ::testing::Test {
  testing::TempDir work;
  testing::ScopedEnv cache{"XDG_CACHE_HOME", (work / "cache").c_str()};
  fs::path remote = work / "remoto";
  fs::path server = remote / "Novelta" / "catSAT";
  CatalogFolders local{work / "Drivers", work / "catSAT", work / "XSLT"};
  StylesheetManifest manifest;

  void SetUp() override {
    foundation::setDebugOutput([](std::string_view) {});
    auto tables = testing::satSmallCatalogs();
    std::map<std::string, testing::SatTable> published = {{"catFormaPago.txt", tables["catFormaPago.txt"]},
                                                          {"catMetodoPago.txt", tables["catMetodoPago.txt"]}};
    testing::satWriteCatalogs(server / "Catalogos", published);
    writeFile(server / "Catalogos" / "catVacio.txt", "");
    testing::satWriteCatalogs(server, {{"catalogos.txt",
                                        {{"tipo", "dato", "descripcion", "archivo"},
                                         {{"C", "", "Formas de pago", "catFormaPago.txt"},
                                          {"C", "", "Métodos de pago", "catMetodoPago.txt"},
                                          {"C", "", "Vacío", "catVacio.txt"},
                                          {"C", "", "Fuera", "../x.txt"},
                                          {"C", "", "Carpeta", "a/b.txt"},
                                          {"C", "", "Programa", "catX.exe"},
                                          {"E", "", "Cadena", "cadena.xslt"},
                                          {"E", "", "Ajena", "ajena.xslt"}}}}});
    fs::create_directories(server / "XSLT");
    writeFile(server / "XSLT" / "cadena.xslt", kStylesheet);
    writeFile(server / "XSLT" / "ajena.xslt", std::string(kStylesheet) + " ");
    manifest["cadena.xslt"] = crypto::digestHex(crypto::Digest::Sha256, kStylesheet);
    fs::create_directories(local.catalogs);
    fs::create_directories(local.xslt);
    writeFile(local.catalogs / "catVacio.txt", "clave\r\n1\r\n");
    writeFile(local.xslt / "ajena.xslt", "vieja");
  }
  void TearDown() override { foundation::setDebugOutput({}); }

  foundation::DistributionServer serverFor(const testing::FtpFakeServer& s) {
    foundation::DistributionServer d;
    d.server = s.address();
    d.user = "tolvane";
    d.password = "secreto";
    return d;
  }
};

TEST_F(CatalogDownload, FetchesTheListAndTheMarkedFilesAndKeepsGoodFilesOnEveryFailure) {
  testing::FtpFakeServer ftp(remote, work.path());
  CatalogDownloadService service(serverFor(ftp), local, manifest);
  ASSERT_TRUE(service.downloadList()) << ::testing::PrintToString(service.failures());
  EXPECT_EQ(sha256sum(local.drivers / "catalogos.txt"), sha256sum(server / "catalogos.txt"));

  std::vector<CatalogListRow> catalogs, stylesheets;
  service.readList(catalogs, stylesheets);
  std::vector<std::string> names;
  for (auto& r : catalogs) names.push_back(r.file);
  EXPECT_EQ(names, (std::vector<std::string>{"catFormaPago.txt", "catMetodoPago.txt", "catVacio.txt"}));
  ASSERT_EQ(stylesheets.size(), 2u);
  EXPECT_EQ(catalogs[1].description, "Métodos de pago");

  for (auto& r : catalogs) r.selected = true;
  std::vector<std::string> steps;
  int placed = service.downloadCatalogs(catalogs, [&](int, const std::string& text) {
    steps.push_back(text);
    return true;
  });
  EXPECT_EQ(placed, 3);  // schema.ini and two catalogs
  EXPECT_EQ(steps.size(), 4u);
  for (const char* f : {"schema.ini", "catFormaPago.txt", "catMetodoPago.txt"})
    EXPECT_EQ(sha256sum(local.catalogs / f), sha256sum(server / "Catalogos" / f)) << f;
  EXPECT_EQ(readFile(local.catalogs / "catVacio.txt"), "clave\r\n1\r\n");
  EXPECT_FALSE(catalogs[0].selected);
  EXPECT_TRUE(catalogs[2].selected);

  for (auto& r : stylesheets) r.selected = true;
  EXPECT_EQ(service.downloadStylesheets(stylesheets), 1);
  EXPECT_EQ(readFile(local.xslt / "cadena.xslt"), kStylesheet);
  EXPECT_EQ(readFile(local.xslt / "ajena.xslt"), "vieja");
  ASSERT_EQ(service.failures().size(), 1u);
  EXPECT_NE(service.failures()[0].find("no es una de las publicadas"), std::string::npos);

  // A stylesheet in the manifest that does not compile stays out as well.
  writeFile(server / "XSLT" / "cadena.xslt", "<xsl:stylesheet");
  manifest["cadena.xslt"] = crypto::digestHex(crypto::Digest::Sha256, "<xsl:stylesheet");
  CatalogDownloadService strict(serverFor(ftp), local, manifest);
  stylesheets[0].selected = true;
  EXPECT_EQ(strict.downloadStylesheets(stylesheets), 0);
  EXPECT_EQ(readFile(local.xslt / "cadena.xslt"), kStylesheet);
}

TEST_F(CatalogDownload, ACutTransferOrADeadServerLeavesTheOldFiles) {
  testing::SatTable big = testing::satGeneratedTable({"clave", "descripcion"}, 60000, 6);
  writeFile(server / "Catalogos" / "catFormaPago.txt", testing::satFileText(big, {}));
  writeFile(local.catalogs / "catFormaPago.txt", "clave,descripcion\r\n01,Efectivo\r\n");
  fs::create_directories(local.drivers);
  writeFile(local.drivers / "catalogos.txt", "viejo");
  testing::FtpServerOptions slow;
  slow.rate = 200000;
  auto ftp = std::make_unique<testing::FtpFakeServer>(remote, work.path(), slow);
  CatalogDownloadService service(serverFor(*ftp), local, manifest);
  std::vector<CatalogListRow> rows = {{true, "Formas de pago", "catFormaPago.txt"}};
  service.connection().OnProgress = [&](uint64_t, const std::string& from, const std::string&) {
    if (from.find("catFormaPago") != std::string::npos) ftp->kill();
  };
  service.downloadCatalogs(rows);
  EXPECT_EQ(readFile(local.catalogs / "catFormaPago.txt"), "clave,descripcion\r\n01,Efectivo\r\n");
  EXPECT_TRUE(rows[0].selected);
  EXPECT_FALSE(service.downloadList());
  EXPECT_EQ(readFile(local.drivers / "catalogos.txt"), "viejo");
}

TEST(CatalogFileNames, OnlyPlainNamesWithTheirExtension) {
  struct Case {
    const char* name;
    bool stylesheet, ok;
  } cases[] = {{"catFormaPago.txt", false, true}, {"CATPAIS.TXT", false, true}, {"../x.txt", false, false},
               {"a/b.txt", false, false},         {"a\\b.txt", false, false},   {"/etc/x.txt", false, false},
               {"x.exe", false, false},           {".txt", false, false},       {"c.xslt", true, true},
               {"c.xslt", false, false},          {"c.txt", true, false},       {"C:x.txt", false, false}};
  for (const auto& c : cases) EXPECT_EQ(acceptableCatalogFileName(c.name, c.stylesheet), c.ok) << c.name;
}

}  // namespace
}  // namespace noravik::data
