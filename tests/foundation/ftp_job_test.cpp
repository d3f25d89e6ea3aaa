/*
 * Tests FtpJob, which starts an XFTPFile transfer given as a callable and relays its events as Qt
 * signals. A throttled fake server keeps a large download in progress while a progress slot
 * cancels it. The test then checks that progress arrives on the GUI thread, that a second start is
 * refused while one runs, and that exactly one failure and a false finish are reported. The
 * previous local copy must stay untouched.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "../fakes/ftp_fake_server.h"
#include "foundation/ftp/job.h"
#include "gui_app.h"

namespace noravik::foundation {
namespace {

namespace fs = std::filesystem;
using noravik::testing::FtpFakeServer;
using noravik::testing::FtpServerOptions;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

TEST(FtpJob, SignalsReachTheGuiThreadAndCancelStopsTheTransfer) {
  noravik::testing::guiApp();
  TempDir work;
  fs::create_directories(work / "remoto");
  fs::create_directories(work / "local");
  writeFile(work / "remoto" / "catalogo.csv", std::string(1500000, 'x'));
  writeFile(work / "local" / "catalogo.csv", "copia buena");
  FtpServerOptions slow;
  // Throttling keeps the 1,500,000-byte file in transfer long enough for the cancel after 100,000
  // bytes to land mid-transfer.
  slow.rate = 200000;
  FtpFakeServer server(work / "remoto", work.path(), slow);

  TFTPFile ftp;
  ftp.cServer = server.address();
  ftp.cUser = "tolvane";
  ftp.cPassword = "secreto";
  ftp.requireTls = false;  // the throttled test server speaks plain FTP
  ftp.cRemoteFile = {"catalogo.csv"};
  ftp.cLocalFile = {(work / "local" / "catalogo.csv").string()};

  FtpJob job;
  QEventLoop loop;
  qint64 total = 0, received = 0;
  std::vector<int> errors;
  bool onGuiThread = true;
  bool result = true;
  // Each slot's context object is the loop, which lives on the GUI thread, so Qt delivers the
  // signals there.
  QObject::connect(&job, &FtpJob::started, &loop, [&](qint64 t) { total = t; });
  QObject::connect(&job, &FtpJob::progress, &loop, [&](qint64 bytes, const QString&, const QString&) {
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    received += bytes;
    if (received > 100000) job.cancel();  // the user's cancel button
  });
  QObject::connect(&job, &FtpJob::failed, &loop, [&](int code, const QString&) { errors.push_back(code); });
  QObject::connect(&job, &FtpJob::finished, &loop, [&](bool ok) {
    result = ok;
    loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a guard, never the expected path
  ASSERT_TRUE(job.start(ftp, [](XFTPFile& f) { return f.Download(); }));
  // This start is refused while the first job is still running.
  EXPECT_FALSE(job.start(ftp, [](XFTPFile& f) { return f.Download(); }));  // one at a time
  loop.exec();

  EXPECT_FALSE(result);
  // started carries the whole file size even though the transfer is cancelled.
  EXPECT_EQ(total, 1500000);
  EXPECT_GT(received, 100000);
  EXPECT_TRUE(onGuiThread);
  // A cancel produces exactly one failed signal before finished(false).
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(readFile(work / "local" / "catalogo.csv"), "copia buena");
}

}  // namespace
}  // namespace noravik::foundation
