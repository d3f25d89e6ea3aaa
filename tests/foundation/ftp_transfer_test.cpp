/*
 * Tests the FTP transfer layer against fake servers over temporary folders. Covered are the event
 * order of a download, and failures that fire OnError once and keep the local file: a wrong
 * password, a cancel and a dropped connection. It also covers refusal of names that would leave a
 * folder, a kept connection through zFTPCommands, and the one-call helpers. Further tests cover a
 * download behind the busy window, and reading the distribution server and its protected password
 * from the settings.
 */
#include <gtest/gtest.h>

#include "../fakes/ftp_fake_server.h"
#include "foundation/boxes/ftp_commands.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/ftp/transfer.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/crypto/secret_store.h"

namespace noravik::foundation {
namespace {

namespace fs = std::filesystem;
using noravik::testing::FtpFakeServer;
using noravik::testing::FtpServerOptions;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

std::string pattern(size_t bytes) {
  std::string out(bytes, '\0');
  // Because 5 and 26 share no factor, the letters cycle every 26 bytes: i=0 gives 'a', i=1 'f',
  // i=6 'e'. A block written at the wrong offset would change the compared bytes.
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>('a' + (i * 5) % 26);
  return out;
}

// Records the component's events in order.
struct Recorder {
  std::vector<std::string> events;
  // Each OnError call is kept as its code and text, so tests can count them.
  std::vector<std::pair<int, std::string>> errors;
  // bytes sums every progress chunk, and started keeps the total announced by OnStart.
  uint64_t bytes = 0, started = 0;
  std::string from, to;

  void attach(XFTPFile& f) {
    f.OnConnect = [this] { events.push_back("connect"); };
    f.OnConnected = [this] { events.push_back("connected"); };
    f.OnStart = [this](uint64_t total) {
      events.push_back("start");
      started = total;
    };
    f.OnProgress = [this](uint64_t n, const std::string& a, const std::string& b) {
      // Consecutive progress calls are recorded once, so the expected order has one "progress"
      // however many chunks arrive. Progress always follows "start", so back() is never taken on
      // an empty list.
      if (events.back() != "progress") events.push_back("progress");
      bytes += n;
      from = a;
      to = b;
    };
    f.OnComplete = [this] { events.push_back("complete"); };
    f.OnDisConnect = [this] { events.push_back("disconnect"); };
    f.OnError = [this](int code, const std::string& text) {
      events.push_back("error");
      errors.emplace_back(code, text);
    };
  }
};

struct FtpTransferTest : ::testing::Test {
  TempDir work;
  fs::path remote = work / "remoto";
  fs::path local = work / "local";
  void SetUp() override {
    fs::create_directories(remote / "Catalogos");
    fs::create_directories(local);
  }
  // Some tests write settings with ZSETAPPDATA, so they are reset after each test.
  void TearDown() override { resetAppData(); }
  // Applies the server address, the user, a password (wrong in some tests), a 20-second stall
  // timeout and plain FTP.
  void setUp(XFTPFile& f, const FtpFakeServer& server, const std::string& password = "secreto") {
    f.cServer = server.address();
    f.cUser = "tolvane";
    f.cPassword = password;
    f.stallTimeout = std::chrono::seconds(20);
    f.requireTls = false;  // the test servers speak plain FTP
  }
};

TEST_F(FtpTransferTest, DownloadFiresItsEventsInOrder) {
  const std::string content = pattern(100000);
  writeFile(remote / "Catalogos" / "c_Moneda.csv", content);
  FtpFakeServer server(remote, work.path());
  TFTPFile ftp;
  setUp(ftp, server);
  // With a 4096-byte buffer, 100000 bytes arrive in many chunks, which the recorder collapses.
  ftp.nBuffer = 4096;
  ftp.cRemoteFile = {"Catalogos/c_Moneda.csv"};
  ftp.cLocalFolder = local;  // the local name is taken from the remote one
  Recorder r;
  r.attach(ftp);
  EXPECT_TRUE(ftp.Download());
  EXPECT_EQ(r.events, (std::vector<std::string>{"connect", "connected", "start", "progress", "complete",
                                                "disconnect"}));
  EXPECT_EQ(r.started, content.size());
  EXPECT_EQ(r.bytes, content.size());
  EXPECT_EQ(r.from, "Catalogos/c_Moneda.csv");
  EXPECT_EQ(r.to, (local / "c_Moneda.csv").string());
  EXPECT_EQ(readFile(local / "c_Moneda.csv"), content);
  // Download connects and disconnects by itself, so no connection remains open.
  EXPECT_FALSE(ftp.lConnected);
}

TEST_F(FtpTransferTest, FailuresFireOnErrorAndKeepTheLocalFile) {
  writeFile(remote / "grande.bin", pattern(2000000));
  writeFile(local / "grande.bin", "copia buena");
  FtpServerOptions slow;
  slow.rate = 100000;
  // One throttled server serves all three failure cases below.
  FtpFakeServer server(remote, work.path(), slow);

  {  // wrong password
    TFTPFile ftp;
    setUp(ftp, server, "equivocada");
    ftp.cRemoteFile = {"grande.bin"};
    ftp.cLocalFile = {(local / "grande.bin").string()};
    Recorder r;
    r.attach(ftp);
    EXPECT_FALSE(ftp.Download());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].first, 67);
    EXPECT_NE(r.errors[0].second.find("contraseña"), std::string::npos) << r.errors[0].second;
    EXPECT_EQ(ftp.nLastError, 67);
    // Code 67 is stored in nLastError, and its text mentions the password. The error comes right
    // after "connect", with no "connected" or "start".
    EXPECT_EQ(r.events, (std::vector<std::string>{"connect", "error"}));
  }
  {  // cancelled from the progress event
    TFTPFile ftp;
    setUp(ftp, server);
    ftp.cRemoteFile = {"grande.bin"};
    ftp.cLocalFile = {(local / "grande.bin").string()};
    Recorder r;
    r.attach(ftp);
    auto progress = ftp.OnProgress;
    ftp.OnProgress = [&](uint64_t n, const std::string& a, const std::string& b) {
      progress(n, a, b);
      // The recorder's handler runs first, then the transfer is cancelled on its first chunk.
      ftp.Cancel();
    };
    EXPECT_FALSE(ftp.Download());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].second.find("cancelada"), std::string::npos);
  }
  {  // the server drops the connection mid-transfer
    TFTPFile ftp;
    setUp(ftp, server);
    ftp.cRemoteFile = {"grande.bin"};
    ftp.cLocalFile = {(local / "grande.bin").string()};
    Recorder r;
    r.attach(ftp);
    auto progress = ftp.OnProgress;
    FtpFakeServer* s = &server;
    ftp.OnProgress = [&](uint64_t n, const std::string& a, const std::string& b) {
      progress(n, a, b);
      // The server is killed during the first progress call, so the connection drops mid-transfer.
      s->kill();
    };
    EXPECT_FALSE(ftp.Download());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(ftp.nLastError, 0);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "complete"), 0);
  }
  EXPECT_EQ(readFile(local / "grande.bin"), "copia buena");
  // The good copy is intact, and no partial or temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(local), fs::directory_iterator()), 1);
}

TEST_F(FtpTransferTest, ServerNamesThatLeaveTheFolderAreRefused) {
  writeFile(remote / "catalogos.txt", "c_Moneda.csv");
  writeFile(remote / "schema.ini", "[c_Moneda.csv]");
  FtpServerOptions evil;
  // Four names the server adds to its listing, each of which would leave the listed folder.
  evil.extraNames = "../fuera.txt|/etc/passwd|sub/interno.txt|..";
  FtpFakeServer server(remote, work.path(), evil);
  zFTPCommands ftp;
  setUp(ftp, server);
  Recorder r;
  r.attach(ftp);
  EXPECT_TRUE(ftp.Directory("").empty());  // nothing happens before Connect
  ASSERT_TRUE(ftp.Connect());
  auto names = ftp.Directory("");
  // Only the folder and the two real files come through. Each of the four extra names fires one
  // OnError with kRefusedName.
  EXPECT_EQ(names, (std::vector<std::string>{"Catalogos", "catalogos.txt", "schema.ini"}));
  ASSERT_EQ(r.errors.size(), 4u);
  for (const auto& e : r.errors) EXPECT_EQ(e.first, XFTPFile::kRefusedName);

  // A remote name used as the local name must not climb out of the local folder either.
  r.errors.clear();
  ftp.cLocalFolder = local / "sub";
  fs::create_directories(ftp.cLocalFolder);
  EXPECT_FALSE(ftp.Download({"../catalogos.txt", "schema.ini"}));
  EXPECT_EQ(r.errors.size(), 1u);
  EXPECT_FALSE(fs::exists(local / "catalogos.txt"));
  // The climbing name is refused with one error, and the second file is still downloaded. Download
  // reports false for the list as a whole.
  EXPECT_EQ(readFile(local / "sub" / "schema.ini"), "[c_Moneda.csv]");
  ftp.Disconnect();
}

TEST_F(FtpTransferTest, KeptConnectionAndOneCallHelpers) {
  writeFile(local / "manifiesto.upz", "[Update]\r\nversion=2.0\r\n");
  FtpFakeServer server(remote, work.path());
  zFTPCommands ftp;
  setUp(ftp, server);
  // Upload needs an open connection.
  EXPECT_FALSE(
      ftp.Upload({(local / "manifiesto.upz").string()}, {"Catalogos/manifiesto.upz"}));  // not connected
  ASSERT_TRUE(ftp.Connect());
  EXPECT_TRUE(ftp.Upload({(local / "manifiesto.upz").string()}, {"Catalogos/manifiesto.upz"}));
  EXPECT_TRUE(ftp.File("Catalogos/manifiesto.upz"));
  // Files is true here even though no.txt is missing, so one present name is enough.
  EXPECT_TRUE(ftp.Files({"no.txt", "Catalogos/manifiesto.upz"}));
  // The filter keeps matching entries and returns bare names.
  EXPECT_EQ(ftp.Directory("Catalogos", "*.upz"), (std::vector<std::string>{"manifiesto.upz"}));
  ftp.Disconnect();

  // The one-call helpers need TLS unless the settings allow plain FTP.
  std::string srv = server.address();
  // The fake server has no TLS, so the helper fails until the setting below allows plain FTP.
  EXPECT_FALSE(ZFTPFILE(srv, "Catalogos/manifiesto.upz", "tolvane", "secreto"));
  ZSETAPPDATA("FTP_PermitirSinTLS", true);
  EXPECT_TRUE(ZFTPFILE(srv, "Catalogos/manifiesto.upz", "tolvane", "secreto"));
  // A name that does not exist on the server fails.
  EXPECT_FALSE(ZFTPFILE(srv, "Catalogos/otro.upz", "tolvane", "secreto"));
  EXPECT_EQ(ZFTPDIRECTORY(srv, "Catalogos", "", "tolvane", "secreto", true),
            (std::vector<std::string>{"manifiesto.upz"}));
  EXPECT_TRUE(ZFTPDOWNLOAD(srv, {"Catalogos/manifiesto.upz"}, {(local / "bajado.upz").string()}, "tolvane",
                           "secreto", true));
  EXPECT_EQ(readFile(local / "bajado.upz"), "[Update]\r\nversion=2.0\r\n");
  EXPECT_FALSE(
      ZFTPDOWNLOAD(srv, {"Catalogos/manifiesto.upz"}, {(local / "x.upz").string()}, "tolvane", "mala", true));
  EXPECT_TRUE(ZFTPDELETE(srv, "Catalogos/manifiesto.upz", "tolvane", "secreto"));
  EXPECT_FALSE(fs::exists(remote / "Catalogos" / "manifiesto.upz"));
  // After the delete, the file uploaded back lands at the remote root under its new name.
  EXPECT_TRUE(ZFTPUPLOAD(srv, {(local / "bajado.upz").string()}, {"subido.upz"}, "tolvane", "secreto", true));
  EXPECT_TRUE(fs::exists(remote / "subido.upz"));
}

TEST_F(FtpTransferTest, DownloadBehindTheBusyWindow) {
  noravik::testing::guiApp();
  ZSETAPPDATA("FTP_PermitirSinTLS", true);  // the test servers speak plain FTP
  writeFile(remote / "formato.z", pattern(300000));
  FtpFakeServer server(remote, work.path());
  EXPECT_TRUE(
      ZFTPDOWNLOAD(server.address(), {"formato.z"}, {(local / "formato.z").string()}, "tolvane", "secreto"));
  EXPECT_EQ(readFile(local / "formato.z"), pattern(300000));
  EXPECT_EQ(busyWindow(), nullptr);  // closed at the end

  // The window's cancel stops a transfer; the good copy stays.
  FtpServerOptions slow;
  slow.rate = 100000;
  writeFile(remote / "lento.bin", pattern(2000000));
  writeFile(local / "lento.bin", "copia buena");
  FtpFakeServer slowServer(remote, work.path(), slow);
  int asked = 0;
  // The last callable answers false three times and true from its fourth call on. The transfer
  // then stops, the result is false, and the local copy keeps its content.
  core::Value result = ZFTPCOMMAND(2, nullptr, slowServer.address(), "tolvane", "secreto", {"lento.bin"},
                                   {(local / "lento.bin").string()}, true, [&] { return ++asked > 3; });
  EXPECT_EQ(result, core::Value(false));
  EXPECT_EQ(readFile(local / "lento.bin"), "copia buena");
}

// Not a fixture test, so it resets the settings itself at both ends.
TEST(FtpDistribution, ServerAndProtectedPasswordComeFromTheSettings) {
  TempDir dir;
  resetAppData();
  // The store's key lives in a file inside the temporary folder.
  crypto::SecretStore store(dir / "installation.key");
  ZSETAPPDATA("FTP_Servidor", "ftp.ejemplo.mx");
  ZSETAPPDATA("FTP_Usuario", "distribucion");
  // The password is stored protected under the distribution purpose, and distributionServer opens
  // it with the same store.
  ZSETAPPDATA("FTP_Clave", store.protect("clave-secreta", kDistributionPasswordPurpose));
  DistributionServer d = distributionServer(store);
  EXPECT_EQ(d.server, "ftp.ejemplo.mx");
  EXPECT_EQ(d.user, "distribucion");
  EXPECT_EQ(d.password, "clave-secreta");
  EXPECT_FALSE(d.allowPlain);
  ftpTolvane preset(d);
  EXPECT_EQ(preset.otolvFTP().cServer, "ftp.ejemplo.mx");
  EXPECT_FALSE(preset.otolvFTP().lConnected);
  // Without the plain-FTP setting, allowPlain is false and the preset requires TLS.
  EXPECT_TRUE(preset.otolvFTP().requireTls);
  // The maker's own CA and, only when set, plain FTP.
  ZSETAPPDATA("FTP_ArchivoCA", (dir / "ca.pem").string());
  ZSETAPPDATA("FTP_PermitirSinTLS", true);
  d = distributionServer(store);
  EXPECT_EQ(d.caFile, (dir / "ca.pem").string());
  ftpTolvane plain(d);
  EXPECT_FALSE(plain.otolvFTP().requireTls);
  EXPECT_EQ(plain.otolvFTP().caFile, (dir / "ca.pem").string());
  // A value protected for another setting does not open here.
  ZSETAPPDATA("FTP_Clave", store.protect("clave-secreta", "SAT/Clave"));
  // A value protected under another purpose fails to open, and distributionServer throws.
  EXPECT_ANY_THROW(distributionServer(store));
  resetAppData();
}

}  // namespace
}  // namespace noravik::foundation
