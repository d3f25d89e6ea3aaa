/*
 * Tests the catalog download service against a fake FTP server that holds a signed tree of
 * catalogs, a catalog list and stylesheets. The fixture writes the remote tree and signs it. Any
 * later change to a published file is followed by signList, or the service sees a file the
 * signature does not cover. Local folders start with old content, so each test can show that a
 * refused or cut download keeps it. Problems come back as Spanish texts from failures(), which the
 * tests match by phrase. Two plain tests cover which file names are accepted and how repeated
 * failures are merged.
 */
#include "data/catsat_download.h"

#include <gtest/gtest.h>

#include <functional>

#include "../fakes/ftp_fake_server.h"
#include "../fakes/maker_signed_list.h"
#include "../fakes/test_tls.h"
#include "foundation/logs/debug.h"
#include "platform/crypto/crypto.h"
#include "sat_catalog_files.h"
#include "test_support.h"

namespace noravik::data {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// A small XSLT that compiles. Its exact bytes are compared after installation, and its digest goes
// into the manifest in SetUp.
const char* kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\">|<xsl:value-of select=\"*/@a\"/>|</xsl:template>"
    "</xsl:stylesheet>";

// sha256sum prints the 64-character hex digest and then the file name, so only the first 64
// characters are kept.
std::string sha256sum(const fs::path& p) {
  auto r = testing::runCommand({"sha256sum", p.string()});
  return r.output.substr(0, 64);
}

// The maker's server (FTP over TLS) with a signed list of its catalogs and stylesheets, all but
// "ajena.xslt".
struct CatalogDownload : ::testing::Test {
  testing::TempDir work;
  // Points XDG_CACHE_HOME into the temporary folder for the fixture's lifetime, so anything
  // written under the cache directory is removed with it.
  testing::ScopedEnv cache{"XDG_CACHE_HOME", (work / "cache").c_str()};
  testing::TlsCertificates tls;
  testing::MakerKey maker;
  fs::path remote = work / "remoto";
  // remote is the FTP root the fake server serves. server is the subtree signTree signs, where the
  // list, Catalogos and XSLT live.
  fs::path server = remote / "Novelta" / "catSAT";
  // The three local destinations, used below as local.drivers (the list), local.catalogs and
  // local.xslt.
  CatalogFolders local{work / "Drivers", work / "catSAT", work / "XSLT"};
  StylesheetManifest manifest;

  // Only two of the small tables are published. The list adds an empty catalog, three names the
  // service must reject (a parent path, a subfolder and an .exe) and two stylesheets.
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
    // The trailing space makes ajena.xslt differ from cadena.xslt. It has no manifest entry and is
    // left out of the signed list, so no path accepts it.
    writeFile(server / "XSLT" / "ajena.xslt", std::string(kStylesheet) + " ");
    // Only cadena.xslt has a digest the program carries. Test three relies on this, because cadena
    // installs even when the list's signature is rejected.
    manifest["cadena.xslt"] = crypto::digestHex(crypto::Digest::Sha256, kStylesheet);
    fs::create_directories(local.catalogs);
    fs::create_directories(local.xslt);
    // A local catVacio.txt with content must survive, since the published one is empty.
    writeFile(local.catalogs / "catVacio.txt", "clave\r\n1\r\n");
    writeFile(local.xslt / "ajena.xslt", "vieja");
    // One PEM with certificate then key, given to the fake server through secure().
    writeFile(work / "servidor.pem", readFile(tls.server) + readFile(tls.serverKey));
    signList();
  }
  // By default the signature covers the whole tree except ajena.xslt. Tests call this again after
  // rewriting a published file.
  void signList(const std::set<std::string>& leaveOut = {"Novelta/catSAT/XSLT/ajena.xslt"}) {
    maker.signTree(remote, "Novelta/catSAT", CatalogDownloadService::kSignedList, leaveOut);
  }
  testing::FtpServerOptions secure() { return {.tlsCert = (work / "servidor.pem").string()}; }
  void TearDown() override { foundation::setDebugOutput({}); }

  // caFile is the test CA that issued the fake server's certificate, so the TLS check can pass.
  // allowPlain keeps its default here; the tests set it where needed.
  foundation::DistributionServer serverFor(const testing::FtpFakeServer& s) {
    foundation::DistributionServer d;
    d.server = s.address();
    d.user = "tolvane";
    d.password = "secreto";
    d.caFile = tls.ca.string();
    return d;
  }
};

TEST_F(CatalogDownload, FetchesTheListAndTheMarkedFilesAndKeepsGoodFilesOnEveryFailure) {
  testing::FtpFakeServer ftp(remote, work.path(), secure());
  CatalogDownloadService service(serverFor(ftp), local, manifest, maker.publicKey);
  // Prints the collected failures if the list download fails.
  ASSERT_TRUE(service.downloadList()) << ::testing::PrintToString(service.failures());
  EXPECT_EQ(sha256sum(local.drivers / "catalogos.txt"), sha256sum(server / "catalogos.txt"));

  std::vector<CatalogListRow> catalogs, stylesheets;
  service.readList(catalogs, stylesheets);
  std::vector<std::string> names;
  for (auto& r : catalogs) names.push_back(r.file);
  // readList drops the three rows whose names are unacceptable, keeps list order and splits the
  // rows by type into catalogs and stylesheets.
  EXPECT_EQ(names, (std::vector<std::string>{"catFormaPago.txt", "catMetodoPago.txt", "catVacio.txt"}));
  ASSERT_EQ(stylesheets.size(), 2u);
  EXPECT_EQ(catalogs[1].description, "Métodos de pago");

  for (auto& r : catalogs) r.selected = true;
  std::vector<std::string> steps;
  // The callback receives one text per step and always returns true.
  int placed = service.downloadCatalogs(catalogs, [&](int, const std::string& text) {
    steps.push_back(text);
    return true;
  });
  // The four steps are the three selected catalogs plus schema.ini. The empty catVacio.txt is not
  // placed, so the count is 3.
  EXPECT_EQ(placed, 3);  // schema.ini and two catalogs
  EXPECT_EQ(steps.size(), 4u);
  for (const char* f : {"schema.ini", "catFormaPago.txt", "catMetodoPago.txt"})
    EXPECT_EQ(sha256sum(local.catalogs / f), sha256sum(server / "Catalogos" / f)) << f;
  EXPECT_EQ(readFile(local.catalogs / "catVacio.txt"), "clave\r\n1\r\n");
  // A placed row is deselected. The refused empty catalog stays selected, and its old local bytes
  // stay too.
  EXPECT_FALSE(catalogs[0].selected);
  EXPECT_TRUE(catalogs[2].selected);

  for (auto& r : stylesheets) r.selected = true;
  // Only cadena.xslt installs. ajena.xslt is neither in the manifest nor signed, so it adds the
  // single failure and the local "vieja" stays.
  EXPECT_EQ(service.downloadStylesheets(stylesheets), 1);
  EXPECT_EQ(readFile(local.xslt / "cadena.xslt"), kStylesheet);
  EXPECT_EQ(readFile(local.xslt / "ajena.xslt"), "vieja");
  ASSERT_EQ(service.failures().size(), 1u);
  EXPECT_NE(service.failures()[0].find("no es una de las publicadas"), std::string::npos);

  // A stylesheet in the manifest that does not compile stays out as well.
  writeFile(server / "XSLT" / "cadena.xslt", "<xsl:stylesheet");
  // The broken text's digest now matches the manifest, so only compiling can stop it. The earlier
  // good cadena.xslt must remain.
  manifest["cadena.xslt"] = crypto::digestHex(crypto::Digest::Sha256, "<xsl:stylesheet");
  CatalogDownloadService strict(serverFor(ftp), local, manifest, maker.publicKey);
  stylesheets[0].selected = true;
  EXPECT_EQ(strict.downloadStylesheets(stylesheets), 0);
  EXPECT_EQ(readFile(local.xslt / "cadena.xslt"), kStylesheet);
}

TEST_F(CatalogDownload, ACutTransferOrADeadServerLeavesTheOldFiles) {
  // 60000 generated rows, served at the slow rate below, give the transfer time to be cut by the
  // kill in OnProgress.
  testing::SatTable big = testing::satGeneratedTable({"clave", "descripcion"}, 60000, 6);
  writeFile(server / "Catalogos" / "catFormaPago.txt", testing::satFileText(big, {}));
  writeFile(local.catalogs / "catFormaPago.txt", "clave,descripcion\r\n01,Efectivo\r\n");
  fs::create_directories(local.drivers);
  writeFile(local.drivers / "catalogos.txt", "viejo");
  testing::FtpServerOptions slow;
  slow.rate = 200000;
  auto ftp = std::make_unique<testing::FtpFakeServer>(remote, work.path(), slow);
  foundation::DistributionServer plain = serverFor(*ftp);
  plain.allowPlain = true;  // the slow server speaks no TLS
  CatalogDownloadService service(plain, local, manifest, maker.publicKey);
  std::vector<CatalogListRow> rows = {{true, "Formas de pago", "catFormaPago.txt"}};
  // The first progress report for catFormaPago kills the server mid-transfer.
  service.connection().OnProgress = [&](uint64_t, const std::string& from, const std::string&) {
    if (from.find("catFormaPago") != std::string::npos) ftp->kill();
  };
  service.downloadCatalogs(rows);
  EXPECT_EQ(readFile(local.catalogs / "catFormaPago.txt"), "clave,descripcion\r\n01,Efectivo\r\n");
  // The row stays selected because nothing was placed.
  EXPECT_TRUE(rows[0].selected);
  // The server is dead now, so the list download fails and the old list stays.
  EXPECT_FALSE(service.downloadList());
  EXPECT_EQ(readFile(local.drivers / "catalogos.txt"), "viejo");
}

// Nothing is installed that the maker did not sign: each case leaves the old catalog, the old list and
// the old stylesheet, and says why; a stylesheet the program ships the digest of needs no list.
TEST_F(CatalogDownload, FilesTheMakerDidNotSignAreNotInstalled) {
  // In each case the published catalog is restored and the tree re-signed, the old local files are
  // put back and the local cadena.xslt is removed; then one change is applied. listKept is true
  // when the list itself is rejected; when it is false the list is valid and only the catalog
  // fails.
  const std::string oldCatalog = "clave,descripcion\r\n01,Efectivo\r\n";
  const fs::path list = remote / CatalogDownloadService::kSignedList;
  const fs::path catalog = server / "Catalogos" / "catFormaPago.txt";
  testing::MakerKey stranger;
  struct Case {
    const char* what;
    std::function<void()> publish;
    const char* expected;
    bool listKept;
  } cases[] = {
      {"a changed byte in a catalog", [&] { writeFile(catalog, readFile(catalog) + "\r\n99,Falsa\r\n"); },
       "no es el archivo que publicó el fabricante", false},
      {"a catalog the list leaves out", [&] { signList({"Novelta/catSAT/Catalogos/catFormaPago.txt"}); },
       "no está en la lista firmada", false},
      {"no signature", [&] { fs::remove(list.string() + ".sig"); }, "no trae la lista firmada", true},
      {"signed by another key",
       [&] { stranger.signTree(remote, "Novelta/catSAT", CatalogDownloadService::kSignedList); },
       "no es la del fabricante", true},
      {"the list changed after signing", [&] { writeFile(list, readFile(list) + "x=1,ab\r\n"); },
       "no es la del fabricante", true},
  };
  testing::FtpFakeServer ftp(remote, work.path(), secure());
  const std::string published = readFile(catalog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(catalog, published);
    signList();
    fs::create_directories(local.drivers);
    writeFile(local.drivers / "catalogos.txt", "viejo");
    writeFile(local.catalogs / "catFormaPago.txt", oldCatalog);
    fs::remove(local.xslt / "cadena.xslt");
    c.publish();
    CatalogDownloadService service(serverFor(ftp), local, manifest, maker.publicKey);
    std::vector<CatalogListRow> rows = {{true, "Formas de pago", "catFormaPago.txt"}};
    service.downloadCatalogs(rows);
    EXPECT_EQ(readFile(local.catalogs / "catFormaPago.txt"), oldCatalog);
    EXPECT_TRUE(rows[0].selected);
    std::string said = ::testing::PrintToString(service.failures());
    EXPECT_NE(said.find(c.expected), std::string::npos) << said;
    // downloadList succeeds exactly when the list was not rejected, and only then is the old
    // "viejo" replaced.
    EXPECT_EQ(service.downloadList(), !c.listKept);
    EXPECT_EQ(readFile(local.drivers / "catalogos.txt") == "viejo", c.listKept);
    std::vector<CatalogListRow> sheets = {{true, "Cadena", "cadena.xslt"}};
    // cadena.xslt installs in every case, even when the list's signature fails, because the
    // manifest holds its digest.
    EXPECT_EQ(service.downloadStylesheets(sheets), 1);  // its digest travels with the program
  }

  // A stylesheet the program does not know is installed when the maker signed it.
  signList();
  // With an empty manifest, cadena.xslt has only the freshly signed list to vouch for it.
  CatalogDownloadService service(serverFor(ftp), local, {}, maker.publicKey);
  std::vector<CatalogListRow> sheets = {{true, "Cadena", "cadena.xslt"}};
  EXPECT_EQ(service.downloadStylesheets(sheets), 1) << ::testing::PrintToString(service.failures());
}

// The password never travels in clear unless the settings allow plain FTP.
TEST_F(CatalogDownload, APlainServerIsRefusedUnlessPlainFtpIsAllowed) {
  // Built without secure(), so this fake server offers no TLS.
  testing::FtpFakeServer plain(remote, work.path());
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    foundation::DistributionServer d = serverFor(plain);
    d.allowPlain = allowed;
    CatalogDownloadService service(d, local, manifest, maker.publicKey);
    EXPECT_EQ(service.downloadList(), allowed);
    if (allowed) continue;
    ASSERT_FALSE(service.failures().empty());
    const std::string& said = service.failures().front();
    EXPECT_NE(said.find("no ofrece conexión cifrada (TLS)"), std::string::npos) << said;
    // The refusal names both the missing TLS and the setting that would allow plain FTP.
    EXPECT_NE(said.find("PermitirSinTLS"), std::string::npos) << said;
    // Nothing is written when the connection is refused.
    EXPECT_FALSE(fs::exists(local.drivers / "catalogos.txt"));
  }
}

TEST(CatalogFileNames, OnlyPlainNamesWithTheirExtension) {
  struct Case {
    const char* name;
    bool stylesheet, ok;
  } cases[] = {{"catFormaPago.txt", false, true}, {"CATPAIS.TXT", false, true}, {"../x.txt", false, false},
               {"a/b.txt", false, false},         {"a\\b.txt", false, false},   {"/etc/x.txt", false, false},
               {"x.exe", false, false},           {".txt", false, false},       {"c.xslt", true, true},
               {"c.xslt", false, false},          {"c.txt", true, false},       {"C:x.txt", false, false}};
  // The cases accept bare names in any letter case with .txt for catalogs and .xslt for
  // stylesheets. They refuse separators of either kind, absolute paths, a drive prefix, an empty
  // stem such as ".txt", and an extension of the other kind.
  for (const auto& c : cases) EXPECT_EQ(acceptableCatalogFileName(c.name, c.stylesheet), c.ok) << c.name;
}

TEST(CatalogFailures, AServerThatCannotBeReachedIsSaidOnceWhateverEachAttemptSays) {
  const std::string sinServidor =
      std::string(kSinServidor) + ": No se pudo conectar al servidor (Failed to connect ";
  std::vector<std::string> said = {sinServidor + "after 0 ms)", "catBanco.txt: no está en la lista"};
  // An attempt whose text starts with kSinServidor counts as already said, whatever follows, so
  // "after 1 ms" is dropped. An exact repeat is dropped too. New texts are appended in order.
  addFailuresOnce(said,
                  {sinServidor + "after 1 ms)", "catBanco.txt: no está en la lista", "schema.ini: otra"});
  EXPECT_EQ(said, (std::vector<std::string>{sinServidor + "after 0 ms)", "catBanco.txt: no está en la lista",
                                            "schema.ini: otra"}));
}

}  // namespace
}  // namespace noravik::data
