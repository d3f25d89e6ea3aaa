/*
 * Drives the SAT catalog download window against a local fake FTP server. The server holds a
 * catalog list, two catalogs and one stylesheet, all signed by a test maker key. The fixture
 * builds that remote tree and the local target folders. Each test then runs the window in one of
 * three ways: unattended, with the server already killed, or over the catalogs the program ships.
 * It checks the files copied, the row marks and the message texts. Every message box is answered
 * with 1 and recorded.
 */
#include "catalogs/cat_sat_down.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "data/catsat_shipped.h"
#include "fakes/ftp_fake_server.h"
#include "fakes/maker_signed_list.h"
#include "fakes/test_tls.h"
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

// One stylesheet text is used three times: as the served file, as the manifest entry's SHA-256 and
// as the expected local copy, so all three agree.
const char* kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\">|</xsl:template></xsl:stylesheet>";

struct DownloadWindow : ::testing::Test {
  testing::TempDir work;
  testing::ScopedEnv cache{"XDG_CACHE_HOME", (work / "cache").c_str()};
  // The remote tree sits under the FTP root work/remoto. The catalog folder is a path below that
  // root, and it is the same subtree the maker key signs.
  fs::path server = work / "remoto" / "Novelta" / "catSAT";
  // Three local folders, all inside the temporary directory: drivers (where the list and
  // schema.ini can be read without the server), catalogs and stylesheets.
  data::CatalogFolders local{work / "Drivers", work / "catSAT", work / "XSLT"};
  data::StylesheetManifest manifest{{"cadena.xslt", crypto::digestHex(crypto::Digest::Sha256, kStylesheet)}};
  testing::TlsCertificates tls;
  testing::MakerKey maker;

  void SetUp() override {
    testing::guiApp();
    // Debug output is silenced here and restored in TearDown.
    foundation::setDebugOutput([](std::string_view) {});
    auto tables = testing::satSmallCatalogs();
    testing::satWriteCatalogs(server / "Catalogos", {{"catFormaPago.txt", tables["catFormaPago.txt"]},
                                                     {"catBanco.txt", tables["catBanco.txt"]}});
    // The list has two catalog rows (type C) and one stylesheet row (type E). The grid shows the
    // two catalog rows.
    testing::satWriteCatalogs(server, {{"catalogos.txt",
                                        {{"tipo", "dato", "descripcion", "archivo"},
                                         {{"C", "", "Formas de pago", "catFormaPago.txt"},
                                          {"C", "", "Bancos", "catBanco.txt"},
                                          {"E", "", "Cadena original", "cadena.xslt"}}}}});
    fs::create_directories(server / "XSLT");
    testing::writeFile(server / "XSLT" / "cadena.xslt", kStylesheet);
    // Signing comes after every remote file is written. A served file changed later, as the second
    // run does to catBanco.txt, therefore no longer matches the signed list.
    maker.signTree(work / "remoto", "Novelta/catSAT", data::CatalogDownloadService::kSignedList);
    // The fake server reads certificate and key from one PEM file. The client checks the server
    // against the test CA passed as caFile.
    testing::writeFile(work / "servidor.pem",
                       testing::readFile(tls.server) + testing::readFile(tls.serverKey));
  }
  // These options make the fake server speak TLS. The tests whose server is killed before use
  // start it without them.
  testing::FtpServerOptions secure() { return {.tlsCert = (work / "servidor.pem").string()}; }
  void TearDown() override { foundation::setDebugOutput({}); }

  // Builds the distribution server settings for one address, with fixed test credentials and the
  // test CA.
  foundation::DistributionServer at(const std::string& address) {
    foundation::DistributionServer d;
    d.server = address;
    d.user = "tolvane";
    d.password = "secreto";
    d.caFile = tls.ca.string();
    return d;
  }
};

TEST_F(DownloadWindow, TheUnattendedRunFetchesEveryRowSilently) {
  testing::FtpFakeServer ftp(work / "remoto", work.path(), secure());
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  // With lAutoDownload set, exec downloads every row without asking and ends with 2.
  zCatSATDown w(nullptr, at(ftp.address()), local, manifest, maker.publicKey);
  w.lAutoDownload = true;
  EXPECT_EQ(w.exec(), 2);
  EXPECT_TRUE(answers.asked().empty()) << answers.asked()[0].text;
  // schema.ini must also match the server copy, even though the list never names it.
  for (const char* f : {"catFormaPago.txt", "catBanco.txt", "schema.ini"})
    EXPECT_EQ(testing::readFile(local.catalogs / f), testing::readFile(server / "Catalogos" / f)) << f;
  EXPECT_EQ(testing::readFile(local.xslt / "cadena.xslt"), kStylesheet);
  // After a full run, no row's mark (element 0) is left set.
  for (const auto& r : w.aCatSAT.asArray()) EXPECT_FALSE(r.asArray()[0].asLogical());

  // A catalog that is not the one the maker signed stays out, and the run says so once, at its end.
  testing::writeFile(server / "Catalogos" / "catBanco.txt", "clave,descripcion\r\n002,FALSO\r\n");
  zCatSATDown again(nullptr, at(ftp.address()), local, manifest, maker.publicKey);
  again.lAutoDownload = true;
  EXPECT_EQ(again.exec(), 2);
  // The recorder is shared by all three runs, so its count is cumulative: this run added exactly
  // one message.
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.asked()[0].text.find("catBanco.txt: no es el archivo que publicó el fabricante"),
            std::string::npos)
      << answers.asked()[0].text;
  // The local file still holds the good copy from the first run.
  EXPECT_NE(testing::readFile(local.catalogs / "catBanco.txt"),
            testing::readFile(server / "Catalogos" / "catBanco.txt"));

  // With the server gone the run says so once, not once per step.
  ftp.kill();
  zCatSATDown down(nullptr, at(ftp.address()), local, manifest, maker.publicKey);
  down.lAutoDownload = true;
  // Each message is the run's summary. After this run the recorder holds two in total.
  EXPECT_EQ(down.exec(), 2);
  ASSERT_EQ(answers.asked().size(), 2u);
  const std::string& said = answers.asked()[1].text;
  const std::string line = "- No se pudo conectar con el servidor de distribución";
  const size_t first = said.find(line);
  EXPECT_NE(first, std::string::npos) << said;
  // The second search starts just past the first hit, so a repeated line would be found.
  EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
}

TEST_F(DownloadWindow, OpensFromTheListOnDiskWithTheServerDownAndMarksRows) {
  fs::create_directories(local.drivers);
  // Only the list and schema.ini are placed locally. The window therefore has rows to show without
  // ever reaching the server.
  for (const char* f : {"catalogos.txt", "schema.ini"}) fs::copy_file(server / f, local.drivers / f);
  testing::FtpFakeServer ftp(work / "remoto", work.path());
  // The address is taken before the kill, so the window points at a port where nothing answers.
  std::string address = ftp.address();
  ftp.kill();
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  zCatSATDown w(nullptr, at(address), local, manifest, maker.publicKey);
  // The checks are queued to run inside exec's own event loop, and done(2) ends that loop.
  QTimer::singleShot(0, &w, [&] {
    EXPECT_EQ(w.catalogGrid().ShownRowCount(), 2);
    w.MarkAll(true);
    // Toggle(2) unmarks the row at array index 1, so Toggle counts rows from 1 while aCatSAT
    // counts them from 0.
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
  // The only message is the end-of-run summary.
  EXPECT_TRUE(answers.asked()[0].text.starts_with("Descargas Finalizadas")) << answers.asked()[0].text;
  // Nothing was copied, because the server never answered.
  EXPECT_FALSE(fs::exists(local.catalogs / "catFormaPago.txt"));
}

// A new company with the catalogs and stylesheets the program ships and no list from the server (it
// cannot be reached): the window lists every catalog the program reads and every stylesheet it ships,
// each with the state of its file, and its captions and texts show whole.
TEST_F(DownloadWindow, ANewCompanyListsItsCatalogsAndTheirStateWithoutTheServer) {
  data::installShippedSatFiles(local.catalogs, local.xslt);
  testing::writeFile(local.catalogs / "catMoneda.txt", "clave,descripcion\r\nMXN,Peso mexicano\r\n");
  testing::FtpFakeServer ftp(work / "remoto", work.path());
  const std::string address = ftp.address();
  ftp.kill();
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  zCatSATDown w(nullptr, at(address), local, manifest);
  // Finds the row whose column 2 is the file name and returns its column 3, the state text. If no
  // row names the file, it returns a marker text.
  const auto stateOf = [](const core::Value& rows, const std::string& file) {
    for (const auto& r : rows.asArray())
      if (r.asArray()[2].asText() == file) return r.asArray()[3].asText();
    return std::string("(no está)");
  };
  // Checked once the window shows (opening it first tries the server in a loop of its own).
  std::function<void()> check = [&] {
    // Until the window is shown, this re-queues itself every 10 ms and returns without checking.
    if (!w.isVisible()) return QTimer::singleShot(10, &w, check);
    EXPECT_EQ(stateOf(w.aCatSAT, "catRegimenFiscal.txt"), "Incluido con el programa");
    // catMoneda.txt, written by the test, reads as downloaded, and its state text continues after
    // "Descargado el ".
    EXPECT_TRUE(stateOf(w.aCatSAT, "catMoneda.txt").starts_with("Descargado el "))
        << stateOf(w.aCatSAT, "catMoneda.txt");
    EXPECT_EQ(stateOf(w.aCatSAT, "catCodigoPostal.txt"), "No instalado");
    EXPECT_EQ(stateOf(w.aSchemasSAT, "cadenaoriginal_4_0.xslt"), "Incluido con el programa");
    EXPECT_EQ(w.catalogGrid().ShownRowCount(), static_cast<int>(w.aCatSAT.asArray().size()));
    ui::TArrayBrowse& grid = w.catalogGrid();
    // The mark column is narrower than the name column, and each of columns 1 to 3 is at least as
    // wide as its header text.
    EXPECT_LT(grid.columnWidth(0), grid.columnWidth(1));
    for (int c = 1; c < 4; ++c) {
      const QString header = grid.model()->headerData(c, Qt::Horizontal).toString();
      EXPECT_GE(grid.columnWidth(c), grid.fontMetrics().horizontalAdvance(header)) << header.toStdString();
    }
    // The name column is wide enough for this long description to show uncut.
    EXPECT_GE(grid.columnWidth(1), grid.fontMetrics().horizontalAdvance(
                                       QStringLiteral("Carta Porte: configuraciones de autotransporte")));
    w.done(2);
  };
  QTimer::singleShot(0, &w, check);
  EXPECT_EQ(w.exec(), 2);
  // The unreachable server is named once, and the shipped list still shows.
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.asked()[0].text.find("No se pudo conectar con el servidor de distribución"),
            std::string::npos)
      << answers.asked()[0].text;
}

}  // namespace
}  // namespace noravik::catalogs
