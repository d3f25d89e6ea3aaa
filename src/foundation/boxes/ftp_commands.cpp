/*
 * Runs one FTP operation on a worker thread while the calling thread waits, optionally showing
 * progress in the busy window. The transfer's callbacks run on the worker and only post closures
 * into an EventQueue. The waiting thread drains that queue, so it alone touches the window and its
 * bar. ZFTPCOMMAND turns a nil result, as from a failed connection, into false or an empty list,
 * and the helpers reduce its Value to a bool or a list of names.
 */
#include "foundation/boxes/ftp_commands.h"

#include <QProgressBar>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/boxes/wait_box.h"
#include "foundation/ftp/transfer.h"
#include "foundation/jobs/background_job.h"

namespace noravik::foundation {

using core::Value;

namespace {

// Events of a transfer running on a worker, handed to the thread that shows the busy window.
class EventQueue {
 public:
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }
  // Runs what has arrived; waits a little when nothing has.
  void drain(std::chrono::milliseconds wait) {
    std::deque<std::function<void()>> items;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, wait, [&] { return !items_.empty(); });
      items.swap(items_);
    }
    for (auto& fn : items) fn();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> items_;
};

// Holds an error on screen for its length by calling WAITSAY with no text every 30 ms, instead of
// one long sleep.
void pause(std::chrono::milliseconds length) {
  auto end = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < end) {
    WAITSAY();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

// The busy window's bar, counting the transfer's bytes in units of `scale`.
struct BusyProgress {
  QProgressBar* bar = nullptr;
  uint64_t scale = 1, done = 0;
};

// The transfer's events shown in the busy window: they reach it through the queue, for the window lives
// on the thread that drains it.
void showEventsInBusyBox(zFTPCommands& ftp, EventQueue& events, BusyProgress& progress, int nOp) {
  // Each callback captures the queue and progress by reference; both outlive the worker, which
  // ZFTPCOMMAND waits for before returning.
  ftp.OnConnected = [&events] { events.post([] { WAITSAY("Buscando..."); }); };
  ftp.OnStart = [&events, &progress](uint64_t size) {
    events.post([&progress, size] {
      // Example: 2,500,000,000 bytes give scale 2501 and a maximum of 999,600. Sizes under
      // 1,000,000 bytes keep scale 1.
      progress.scale = std::max<uint64_t>(1, size / 1000000 + 1);  // the bar counts in int
      progress.done = 0;
      if (progress.bar) {
        progress.bar->setMaximum(static_cast<int>(std::max<uint64_t>(1, size / progress.scale)));
        progress.bar->setValue(0);
      }
      WAITSAY("\r\n" + std::to_string(size) + " bytes");
    });
  };
  ftp.OnProgress = [&events, &progress, nOp](uint64_t bytes, const std::string& from, const std::string& to) {
    events.post([&progress, bytes, from, to, nOp] {
      progress.done += bytes;
      if (progress.bar)
        progress.bar->setValue(static_cast<int>(std::min<uint64_t>(
            progress.done / progress.scale, static_cast<uint64_t>(progress.bar->maximum()))));
      WAITSAY(std::string(nOp == 2 ? "Descargando..." : "Cargando...") + "\r\n\r\n Origen: " + from +
              "\r\nDestino: " + to);
    });
  };
  ftp.OnError = [&events](int code, const std::string& text) {
    events.post([code, text] {
      WAITSAY("Error: " + std::to_string(code) + "\r\n" + text);
      pause(std::chrono::milliseconds(1500));
    });
  };
  ftp.OnComplete = [&events] { events.post([] { WAITSAY("¡ Proceso Terminado !"); }); };
}

// The operation `nOp` on the server, run on the worker: nil when it could not connect.
Value runFtpOperation(zFTPCommands& ftp, int nOp, const std::vector<std::string>& xRemote,
                      const std::vector<std::string>& xLocal) {
  // A failed connect returns nil without Disconnect. Every other path disconnects, and an unknown
  // nOp leaves the result nil.
  if (!ftp.Connect()) return Value();
  Value result;
  std::string first = xRemote.empty() ? std::string() : xRemote.front();
  switch (nOp) {
    case 1:
      result = ftp.Upload(xLocal, xRemote);
      break;
    case 2:
      result = ftp.Download(xRemote, xLocal);
      break;
    case 3:
      // Checking and deleting need a remote name; an empty first name gives false without asking
      // the server.
      result = !first.empty() && ftp.File(first);
      break;
    case 4: {
      Value list = Value::array();
      // The listing takes its path from the remote list and its mask from the first local entry.
      for (auto& n : ftp.Directory(first, xLocal.empty() ? std::string() : xLocal.front()))
        list.asArray().push_back(n);
      result = list;
      break;
    }
    case 5:
      result = !first.empty() && ftp.Delete(first);
      break;
    default:
      break;
  }
  ftp.Disconnect();
  return result;
}

}  // namespace

Value ZFTPCOMMAND(int nOp, QWidget* parent, const std::string& cServer, const std::string& cUser,
                  const std::string& cPassword, std::vector<std::string> xRemote,
                  std::vector<std::string> xLocal, bool lSilent,
                  const std::function<bool()>& cancelRequested) {
  (void)parent;
  // Names given on one side only serve both. An empty remote list takes the local names, and for
  // uploads an empty local list takes the remote ones. Downloads keep an empty local list.
  if (nOp == 1 || nOp == 2) {
    if (xRemote.empty()) xRemote = xLocal;
    if (xLocal.empty() && nOp == 1) xLocal = xRemote;
  }
  zFTPCommands ftp;
  ftp.cServer = cServer;
  ftp.cUser = cUser;
  ftp.cPassword = cPassword;
  ftp.requireTls = !plainFtpAllowed();
  bool showBusy = !lSilent && (nOp == 1 || nOp == 2);
  EventQueue events;
  BusyProgress progress;
  if (showBusy) {
    progress.bar = WAITON(cServer, " \r\nConectando al Servidor Solicitado... \r\n\r\n\r\n", 100);
    showEventsInBusyBox(ftp, events, progress, nOp);
  }
  BackgroundJob worker;
  // The second function is what cancelling the job calls, telling the transfer to stop.
  worker.start([&](JobControl&) -> Value { return runFtpOperation(ftp, nOp, xRemote, xLocal); },
               [&ftp] { ftp.Cancel(); });
  // The busy path waits on the queue up to 50 ms per round and otherwise sleeps 5 ms. Both ask
  // cancelRequested on every round.
  while (worker.isRunning()) {
    if (cancelRequested && cancelRequested()) worker.cancel();
    if (showBusy) {
      events.drain(std::chrono::milliseconds(50));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Value result = worker.wait();
  if (showBusy) {
    // Events posted just before the worker ended are shown before the window closes.
    events.drain(std::chrono::milliseconds(0));
    WAITOFF();
  }
  if (result.isNil()) {
    if (nOp == 4) return Value::array();
    return false;
  }
  return result;
}

bool ZFTPUPLOAD(const std::string& cServer, const std::vector<std::string>& xLocal,
                const std::vector<std::string>& xRemote, const std::string& cUser,
                const std::string& cPassword, bool lSilent) {
  Value v = ZFTPCOMMAND(1, nullptr, cServer, cUser, cPassword, xRemote, xLocal, lSilent);
  // Only a logical true counts as success.
  return v.isLogical() && v.asLogical();
}

bool ZFTPDOWNLOAD(const std::string& cServer, const std::vector<std::string>& xRemote,
                  const std::vector<std::string>& xLocal, const std::string& cUser,
                  const std::string& cPassword, bool lSilent) {
  Value v = ZFTPCOMMAND(2, nullptr, cServer, cUser, cPassword, xRemote, xLocal, lSilent);
  return v.isLogical() && v.asLogical();
}

bool ZFTPFILE(const std::string& cServer, const std::string& cRemote, const std::string& cUser,
              const std::string& cPassword) {
  Value v = ZFTPCOMMAND(3, nullptr, cServer, cUser, cPassword, {cRemote}, {}, true);
  return v.isLogical() && v.asLogical();
}

bool ZFTPDELETE(const std::string& cServer, const std::string& cRemote, const std::string& cUser,
                const std::string& cPassword) {
  Value v = ZFTPCOMMAND(5, nullptr, cServer, cUser, cPassword, {cRemote}, {}, true);
  return v.isLogical() && v.asLogical();
}

std::vector<std::string> ZFTPDIRECTORY(const std::string& cServer, const std::string& cPath,
                                       const std::string& cMask, const std::string& cUser,
                                       const std::string& cPassword, bool lSilent) {
  // The path travels as the remote entry and the mask as the local one, which is where
  // runFtpOperation reads them.
  Value v = ZFTPCOMMAND(4, nullptr, cServer, cUser, cPassword, {cPath}, {cMask}, lSilent);
  std::vector<std::string> names;
  if (v.isArray())
    for (const Value& n : v.asArray()) names.push_back(n.asText());
  return names;
}

}  // namespace noravik::foundation
