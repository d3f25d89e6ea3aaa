/*
 * Tests FtpClient against an in-process fake FTP server that serves a temporary "remoto" folder,
 * while downloads land in a sibling "local" folder. Every download test seeds the local target
 * with older content, so a test can tell a whole replacement from a partial write. A failed
 * download must keep that old copy and leave no extra file beside it. The tests also cover upload,
 * list, exists, size and remove on one explicit connection, TLS with certificate checks and the
 * refusal of plain servers, and which names count as plain file names.
 */
#include "platform/net/ftp_client.h"

#include <gtest/gtest.h>

#include "../../fakes/ftp_fake_server.h"

namespace noravik::net {
namespace {

namespace fs = std::filesystem;
using noravik::testing::FtpFakeServer;
using noravik::testing::FtpServerOptions;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Fills the buffer with letters 'A' + (i*7) % 26, so content is deterministic but does not repeat
// over short spans: i=0 gives 'A', i=1 'H', i=4 gives 28 % 26 = 2, so 'C'.
std::string pattern(size_t bytes) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>('A' + (i * 7) % 26);
  return out;
}

// The default password "secreto" is the one the fake server accepts; the failure cases pass "otra"
// instead. The 20-second stall timeout keeps a hung transfer from blocking the suite indefinitely.
FtpEndpoint endpointOf(const FtpFakeServer& server, std::string password = "secreto") {
  FtpEndpoint ep;
  ep.server = server.address();
  ep.user = "tolvane";
  ep.password = std::move(password);
  ep.stallTimeout = std::chrono::seconds(20);
  ep.requireTls = false;  // most test servers speak plain FTP: allowed here explicitly
  return ep;
}

// Counts the direct entries of the folder, files and subfolders alike, without recursion; a result
// of 1 proves that no temporary or partial file was left beside the target.
size_t filesIn(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Members initialise in declaration order, so work must stay declared before remote and local,
// which are built from its path.
struct FtpClientTest : ::testing::Test {
  TempDir work;
  fs::path remote = work / "remoto";
  fs::path local = work / "local";
  void SetUp() override {
    fs::create_directories(remote / "Novelta");
    fs::create_directories(local);
  }
};

// At 300000 bytes the file arrives in several progress blocks. The callback returns true to
// continue, and the per-block sizes must add up to the file size.
TEST_F(FtpClientTest, DownloadReportsProgressAndReplacesTheFileWhole) {
  const std::string content = pattern(300000);
  writeFile(remote / "catalogos.txt", content);
  writeFile(local / "catalogos.txt", "versión anterior");
  FtpFakeServer server(remote, work.path());
  FtpClient client(endpointOf(server));
  uint64_t sum = 0, lastDone = 0, total = 0;
  int blocks = 0;
  client.download("catalogos.txt", local / "catalogos.txt", [&](uint64_t block, uint64_t done, uint64_t all) {
    sum += block;
    lastDone = done;
    total = all;
    ++blocks;
    return true;
  });
  EXPECT_EQ(readFile(local / "catalogos.txt"), content);
  EXPECT_EQ(sum, content.size());
  EXPECT_EQ(lastDone, content.size());
  EXPECT_EQ(total, content.size());
  EXPECT_GT(blocks, 1);
  EXPECT_EQ(filesIn(local), 1u);  // no temporary left behind
}

// The throttled server keeps the 2,000,000-byte transfer running, so the cancel case stops it
// mid-stream rather than after it completes.
TEST_F(FtpClientTest, FailuresLeaveTheLocalFileAsItWas) {
  writeFile(remote / "grande.bin", pattern(2000000));
  writeFile(local / "grande.bin", "buena copia");
  FtpServerOptions slow;
  slow.rate = 100000;
  FtpFakeServer server(remote, work.path(), slow);

  struct Case {
    const char* what;
    std::string password;
    std::string remoteName;
    bool cancel;
    int code;
  } cases[] = {
      {"wrong password", "otra", "grande.bin", false, 67},
      {"missing remote file", "secreto", "no-existe.bin", false, -1},
      {"cancelled", "secreto", "grande.bin", true, NetError::kCancelled},
  };
  // A fresh client per case, against the same running server.
  for (const auto& c : cases) {
    FtpClient client(endpointOf(server, c.password));
    try {
      client.download(c.remoteName, local / "grande.bin",
                      [&](uint64_t, uint64_t, uint64_t) { return !c.cancel; });
      ADD_FAILURE() << c.what << ": no error";
    } catch (const NetError& e) {
      // A code of -1 marks cases where only the fact of a NetError and a non-empty description are
      // checked, not a specific code.
      if (c.code >= 0) {
        EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
      }
      EXPECT_FALSE(e.description().empty());
    }
    // Whether the failure was a login error, a missing file or a cancel, the old local content
    // must survive byte for byte.
    EXPECT_EQ(readFile(local / "grande.bin"), "buena copia") << c.what;
    EXPECT_EQ(filesIn(local), 1u) << c.what;
  }
}

// The server is killed from inside the first progress callback. The callback keeps returning true,
// so the thrown error comes from the lost connection and not from a cancel.
TEST_F(FtpClientTest, DroppedConnectionIsReportedAndKeepsTheGoodCopy) {
  writeFile(remote / "grande.bin", pattern(2000000));
  writeFile(local / "grande.bin", "buena copia");
  FtpServerOptions slow;
  slow.rate = 100000;
  FtpFakeServer server(remote, work.path(), slow);
  FtpClient client(endpointOf(server));
  bool killed = false;
  EXPECT_THROW(client.download("grande.bin", local / "grande.bin",
                               [&](uint64_t, uint64_t, uint64_t) {
                                 // The killed flag makes sure kill() is called only once, even
                                 // though the callback runs again for later blocks.
                                 if (!killed) server.kill();  // the server dies mid-transfer
                                 killed = true;
                                 return true;
                               }),
               NetError);
  EXPECT_TRUE(killed);
  EXPECT_EQ(readFile(local / "grande.bin"), "buena copia");
  EXPECT_EQ(filesIn(local), 1u);
}

// connect() is called once, and every later call reuses that session. Names are accepted with or
// without a leading slash.
TEST_F(FtpClientTest, UploadListExistsAndDeleteOnOneConnection) {
  writeFile(remote / "Novelta" / "a.txt", "a");
  writeFile(remote / "Novelta" / "b.ini", "b");
  writeFile(local / "subir.udz", pattern(50000));
  FtpFakeServer server(remote, work.path());
  FtpClient client(endpointOf(server));
  client.connect();
  uint64_t sent = 0;
  client.upload(local / "subir.udz", "/Novelta/subir.udz", [&](uint64_t block, uint64_t, uint64_t total) {
    sent += block;
    EXPECT_EQ(total, 50000u);
    return true;
  });
  EXPECT_EQ(sent, 50000u);
  EXPECT_EQ(readFile(remote / "Novelta" / "subir.udz"), pattern(50000));
  // The expected order is a, b, then the upload. The second form filters by a wildcard pattern.
  EXPECT_EQ(client.list("/Novelta"), (std::vector<std::string>{"a.txt", "b.ini", "subir.udz"}));
  EXPECT_EQ(client.list("Novelta", "*.ini"), (std::vector<std::string>{"b.ini"}));
  EXPECT_TRUE(client.exists("Novelta/a.txt"));
  EXPECT_FALSE(client.exists("Novelta/z.txt"));
  EXPECT_EQ(client.size("Novelta/subir.udz"), 50000u);
  client.remove("/Novelta/a.txt");
  EXPECT_FALSE(fs::exists(remote / "Novelta" / "a.txt"));
  // Removing a file that is already gone must throw instead of being ignored.
  EXPECT_THROW(client.remove("/Novelta/a.txt"), NetError);
  EXPECT_THROW(client.upload(local / "no-existe", "x"), NetError);
  EXPECT_THROW(client.download("a\r\nDELE b.ini", local / "x"), NetError);
  EXPECT_TRUE(fs::exists(remote / "Novelta" / "b.ini"));
}

TEST_F(FtpClientTest, TlsIsUsedWhenOfferedAndTheCertificateIsVerified) {
  auto pem = work / "server.pem";
  auto made = noravik::testing::runCommand(
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", pem.string(), "-out", pem.string() + ".crt"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // Key and certificate are joined into one PEM for the server, while the .crt file alone serves
  // as the client's CA.
  writeFile(pem, readFile(pem) + readFile(pem.string() + ".crt"));
  writeFile(remote / "seguro.txt", "contenido cifrado");
  FtpServerOptions tls;
  tls.tlsCert = pem.string();
  FtpFakeServer secure(remote, work.path(), tls);

  // Logging in goes over TLS with the certificate checked. (The test server's encrypted data
  // channel does not interoperate with the client library, so no file is moved here.)
  FtpEndpoint trusted = endpointOf(secure);
  trusted.caFile = pem.string() + ".crt";
  trusted.requireTls = true;  // fails unless the session really is encrypted
  EXPECT_NO_THROW(FtpClient(trusted).connect());
  FtpEndpoint wrongPassword = trusted;
  wrongPassword.password = "otra";
  EXPECT_THROW(FtpClient(wrongPassword).connect(), NetError);

  // An unknown certificate is refused, not silently skipped.
  FtpClient unverified(endpointOf(secure));
  try {
    unverified.connect();
    ADD_FAILURE() << "an unverified server was accepted";
  } catch (const NetError& e) {
    EXPECT_EQ(e.code(), 60) << e.what();
  }

  // A plain server is refused by default (TLS required, before the password is sent), and used when
  // plain FTP is allowed.
  FtpFakeServer plain(remote, work.path());
  // No requireTls is set here, so the client's default applies; the expected kNoTls shows that the
  // default demands TLS.
  FtpEndpoint strict;
  strict.server = plain.address();
  strict.user = "tolvane";
  strict.password = "secreto";
  try {
    FtpClient(strict).connect();
    ADD_FAILURE() << "a server without TLS was accepted";
  } catch (const NetError& e) {
    EXPECT_EQ(e.code(), NetError::kNoTls) << e.what();
    EXPECT_NE(e.description().find("no ofrece conexión cifrada"), std::string::npos) << e.description();
  }
  // The same plain server works once endpointOf explicitly allows plain FTP.
  FtpClient(endpointOf(plain)).download("seguro.txt", local / "plano.txt");
  EXPECT_EQ(readFile(local / "plano.txt"), "contenido cifrado");
}

// Spaces, accents and leading dots are accepted when the name is not exactly "." or "..". Empty
// names, either slash, a drive prefix and control characters are rejected.
TEST(FtpNames, OnlyPlainNamesNameLocalFiles) {
  for (const char* ok : {"catalogos.txt", "c_ClaveProdServ.csv", "Versión 2.udz", "..dots"})
    EXPECT_TRUE(isPlainFileName(ok)) << ok;
  for (const char* bad :
       {"", ".", "..", "../fuera.txt", "/etc/passwd", "sub/dir.txt", "..\\fuera.txt", "a\nb", "C:\\x"})
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  // The constructor itself throws when the server string carries a path or a user part.
  for (const char* server : {"servidor/ruta", "user@servidor"}) {
    FtpEndpoint endpoint;
    endpoint.server = server;
    EXPECT_THROW(FtpClient{endpoint}, NetError) << server;
  }
}

}  // namespace
}  // namespace noravik::net
