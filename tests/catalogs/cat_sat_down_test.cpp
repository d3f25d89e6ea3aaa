#include "catalogs/cat_sat_down.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "fakes/ftp_fake_server.h"
#include "foundation/boxes/answers.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/crypto/crypto.h"
#include "sat_catalog_files.h"
#include "ui/array_browse.h"

namespace noravik::catalogs {
namespace {

namespace fs = std::filesystem;

const char* kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\">|</xsl:template></xsl:stylesheet>";

struct DownloadWindow : ::testing::Test {
  testing::TempDir work;
  testing::ScopedEnv cache{"XDG_CACHE_HOME", (work / "cache").c_str()};
  fs::path server = work / "remoto" / "Novelta" / "catSAT";
  data::CatalogFolders local{work / "Drivers", work / "catSAT", work / "XSLT"};
  data::StylesheetManifest manifest{{"cadena.xslt", crypto::digestHex(crypto::Digest::Sha256, kStylesheet)}};

  void SetUp() override {
    testing::guiApp();
    foundation::setDebugOutput([](std::string_view) {});
    auto tables = testing::satSmallCatalogs();
    testing::satWriteCatalogs(server / "Catalogos", {{"catFormaPago.txt", tables["catFormaPago.txt"]},
                                                     {"catBanco.txt", tables["catBanco.txt"]}});
    testing::satWriteCatalogs(server, {{"catalogos.txt",
                                        {{"tipo", "dato", "descripcion", "archivo"},
                                         {{"C", "", "Formas de pago", "catFormaPago.txt"},
                                          {"C", "", "Bancos", "catBanco.txt"},
                                          {"E", "", "Cadena original", "cadena.xslt"}}}}});
    fs::create_directories(server / "XSLT");
    testing::writeFile(server / "XSLT" / "cadena.xslt", kStylesheet);
  }
  void TearDown() override { foundation::setDebugOutput({}); }

  foundation::DistributionServer at(const std::string& address) {
    foundation::DistributionServer d;
    d.server = address;
    d.user = "tolvane";
    d.password = "secreto";
    return d;
  }
};

TEST_F(DownloadWindow, TheUnattendedRunFetchesEveryRowSilently) {
  testing::FtpFakeServer ftp(work / "remoto", work.path());
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  zCatSATDown w(nullptr, at(ftp.address()), local, manifest);
  w.lAutoDownload = true;
  EXPECT_EQ(w.exec(), 2);
  EXPECT_TRUE(answers.asked().empty());
  for (const char* f : {"catFormaPago.txt", "catBanco.txt", "schema.ini"})
    EXPECT_EQ(testing::readFile(local.catalogs / f), testing::readFile(server / "Catalogos" / f)) << f;
  EXPECT_EQ(testing::readFile(local.xslt / "cadena.xslt"), kStylesheet);
  for (const auto& r : w.aCatSAT.asArray()) EXPECT_FALSE(r.asArray()[0].asLogical());
}

TEST_F(DownloadWindow, OpensFromTheListOnDiskWithTheServerDownAndMarksRows) {
  fs::create_directories(local.drivers);
  for (const char* f : {"catalogos.txt", "schema.ini"}) fs::copy_file(server / f, local.drivers / f);
  testing::FtpFakeServer ftp(work / "remoto", work.path());
  std::string address = ftp.address();
  ftp.kill();
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  zCatSATDown w(nullptr, at(address), local, manifest);
  QTimer::singleShot(0, &w, [&] {
    EXPECT_EQ(w.catalogGrid().ShownRowCount(), 2);
    w.MarkAll(true);
    w.Toggle(2);
    EXPECT_TRUE(w.aCatSAT.asArray()[0].asArray()[0].asLogical());
    EXPECT_FALSE(w.aCatSAT.asArray()[1].asArray()[0].asLogical());
    EXPECT_FALSE(w.grab().isNull());  // the marks paint
    w.BtnCatSatClick();               // the server is down: nothing changes, the row stays marked
    EXPECT_TRUE(w.aCatSAT.asArray()[0].asArray()[0].asLogical());
    w.done(2);
  });
  EXPECT_EQ(w.exec(), 2);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_TRUE(answers.asked()[0].text.starts_with("Descargas Finalizadas")) << answers.asked()[0].text;
  EXPECT_FALSE(fs::exists(local.catalogs / "catFormaPago.txt"));
}

}  // namespace
}  // namespace noravik::catalogs
