/*
 * Implements the FTP component over net::FtpClient and the calls built on it. Every XFTPFile
 * operation goes through withClient, which borrows the connection that Connect kept open, or opens
 * one just for the work and closes it afterwards; failures are recorded by fail and passed to
 * OnError. zFTPCommands refuses to act unless already connected, so its commands share one
 * connection. ZFTPCOMMAND runs one numbered operation on a BackgroundJob while the calling thread
 * drains the component's events into the busy window, and the ZFTP wrappers turn its Value into
 * plain results. distributionServer reads the distribution settings, and ftpTolvane loads them
 * into a kept connection.
 */
#include "foundation/ftp_transfer.h"

#include <QProgressBar>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/background_job.h"
#include "foundation/settings_appdata.h"
#include "foundation/wait_box.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/secret_store.h"
#include "platform/net/ftp_client.h"

namespace noravik::foundation {

using core::Value;

namespace {

// Returns the text after the last forward or back slash, so "in/a.txt" and "in\\a.txt" both give
// "a.txt"; a path ending in a slash gives "" and a name without slashes is returned whole.
std::string lastPart(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

XFTPFile::XFTPFile() = default;

XFTPFile::~XFTPFile() {
  // Passes the password to crypto::cleanse before its storage is freed; DistributionServer's
  // destructor does the same for its copy.
  crypto::cleanse(cPassword);
}

net::FtpEndpoint XFTPFile::endpoint() const {
  net::FtpEndpoint ep;
  ep.server = cServer;
  ep.user = cUser;
  ep.password = cPassword;
  // Only the value 1 selects text mode; 2, 0 or any other number transfers in binary.
  ep.binary = nTransferType != 1;
  ep.requireTls = requireTls;
  ep.caFile = caFile;
  ep.connectTimeout = connectTimeout;
  ep.stallTimeout = stallTimeout;
  ep.bufferSize = nBuffer;
  return ep;
}

// Records the error before calling OnError, so a handler that reads nLastError or cLastError
// already sees this failure.
void XFTPFile::fail(int code, const std::string& description) {
  nLastError = code;
  cLastError = description;
  if (OnError) OnError(code, description);
}

bool XFTPFile::Connect() {
  // Returns at once when a connection is already kept, without firing OnConnect again.
  if (lConnected) return true;
  if (OnConnect) OnConnect();
  try {
    auto client = std::make_unique<net::FtpClient>(endpoint());
    client->connect();
    // client_ is replaced only after connect() succeeds, so a failed attempt leaves lConnected
    // false and fires OnError instead of OnConnected.
    client_ = std::move(client);
  } catch (const net::NetError& e) {
    fail(e.code(), e.description());
    return false;
  }
  lConnected = true;
  if (OnConnected) OnConnected();
  return true;
}

void XFTPFile::Disconnect() {
  if (!lConnected) return;
  // Destroying the client ends the connection; OnDisConnect fires only when one was open.
  client_.reset();
  lConnected = false;
  if (OnDisConnect) OnDisConnect();
}

bool XFTPFile::withClient(const std::function<void(net::FtpClient&)>& work, const char* operation) {
  // own is decided before connecting: a connection opened here is closed after the work even when
  // the work failed, while one kept by Connect stays open.
  bool own = !lConnected;
  if (own && !Connect()) return false;
  bool ok = true;
  try {
    work(*client_);
  } catch (const net::NetError& e) {
    fail(e.code(), e.description());
    ok = false;
  } catch (const std::exception& e) {
    // Other exceptions get code -1 and the operation's name as a prefix, e.g. "Borrar: " followed
    // by the exception's text.
    fail(-1, std::string(operation) + ": " + e.what());
    ok = false;
  }
  if (own) Disconnect();
  return ok;
}

std::vector<std::string> XFTPFile::listing(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  // The result of withClient is ignored, so after a failure part-way the names collected before it
  // are still returned. Each name that fails net::isPlainFileName raises kRefusedName through fail
  // while the listing goes on.
  withClient(
      [&](net::FtpClient& c) {
        for (const std::string& name : c.list(folder, mask)) {
          if (net::isPlainFileName(name)) {
            names.push_back(name);
          } else {
            fail(kRefusedName, "Nombre de archivo no permitido en el servidor: " + name);
          }
        }
      },
      "Directorio");
  return names;
}

bool XFTPFile::transfer(bool download, const std::vector<std::string>& remotes,
                        const std::vector<std::string>& locals) {
  // Clears any earlier Cancel, so each transfer starts uncancelled.
  cancel_ = false;
  // Pairs by position up to the longer list; e.g. remotes {"a","b"} with locals {"x"} gives a with
  // x and b with no local name. Two empty lists fail without connecting.
  size_t count = std::max(remotes.size(), locals.size());
  if (count == 0) return false;
  bool all = true;
  bool worked = withClient(
      [&](net::FtpClient& c) {
        for (size_t i = 0; i < count; ++i) {
          std::string remote = i < remotes.size() ? remotes[i] : std::string();
          std::string local = i < locals.size() ? locals[i] : std::string();
          std::filesystem::path localPath;
          if (local.empty()) {
            // The local name comes from the server's side: it must stay inside the local folder.
            std::string name = lastPart(remote);
            // A remote such as "up/../x" is refused by the ".." check even though its last part
            // "x" is plain; the pair is skipped, the result becomes false and the loop goes on.
            if (!net::isPlainFileName(name) || remote.find("..") != std::string::npos) {
              fail(kRefusedName, "Nombre de archivo no permitido: " + remote);
              all = false;
              continue;
            }
            // With no cLocalFolder the bare name is relative to the process's current directory.
            localPath = cLocalFolder.empty() ? std::filesystem::path(name) : cLocalFolder / name;
          } else {
            localPath = local;
          }
          // A missing remote name takes the local file's name, e.g. local "C:/out/rep.csv" goes to
          // remote "rep.csv".
          if (remote.empty()) remote = localPath.filename().string();
          std::string from = download ? remote : localPath.string();
          std::string to = download ? localPath.string() : remote;
          // Reports each block's byte count with the pair's names; the return value is !cancel_,
          // so it turns false once Cancel has been called.
          auto progress = [&](uint64_t block, uint64_t, uint64_t) {
            if (OnProgress) OnProgress(block, from, to);
            return !cancel_.load();
          };
          try {
            if (download) {
              uint64_t size = c.size(remote);
              if (OnStart) OnStart(size);
              c.download(remote, localPath, progress);
            } else {
              std::error_code ec;
              uint64_t size = std::filesystem::file_size(localPath, ec);
              // For uploads OnStart is skipped when the local size cannot be read, and the upload
              // is still attempted.
              if (OnStart && !ec) OnStart(size);
              c.upload(localPath, remote, progress);
            }
            if (OnComplete) OnComplete();
          } catch (const net::NetError& e) {
            fail(e.code(), e.description());
            all = false;
            // A failure ends only this pair. The loop stops early only when the failure is a
            // cancellation or Cancel was requested; otherwise the next pair is tried.
            if (e.cancelled() || cancel_) break;
          }
        }
      },
      download ? "Descargar" : "Cargar");
  // True only when the connection worked and every pair succeeded.
  return worked && all;
}

bool XFTPFile::Delete(const std::string& remote) {
  return withClient([&](net::FtpClient& c) { c.remove(remote); }, "Borrar");
}

std::vector<std::string> XFTPFile::Directory(const std::string& mask) {
  return listing("", mask);
}

bool XFTPFile::File() {
  // With no remote name there is nothing to check, and no connection is opened.
  if (cRemoteFile.empty()) return false;
  bool found = false;
  withClient([&](net::FtpClient& c) { found = c.exists(cRemoteFile.front()); }, "Archivo");
  return found;
}

bool XFTPFile::Files() {
  bool found = false;
  withClient(
      [&](net::FtpClient& c) {
        for (const auto& r : cRemoteFile)
          if ((found = c.exists(r))) break;
      },
      "Archivos");
  return found;
}

bool XFTPFile::Download() {
  // Cleared first so that nLastError stays 0 after a run in which nothing failed.
  nLastError = 0;
  return transfer(true, cRemoteFile, cLocalFile);
}

bool XFTPFile::Upload() {
  nLastError = 0;
  return transfer(false, cRemoteFile, cLocalFile);
}

bool zFTPCommands::Delete(const std::string& remote) {
  // Without a kept connection this returns false without opening one; with it, withClient uses
  // that connection and leaves it open. The other commands below follow the same rule.
  return lConnected && XFTPFile::Delete(remote);
}

std::vector<std::string> zFTPCommands::Directory(const std::string& path, const std::string& mask) {
  if (!lConnected) return {};
  return listing(path, mask);
}

bool zFTPCommands::File(const std::string& remote) {
  if (!lConnected) return false;
  // The name is stored in cRemoteFile because the base method reads it from there; the member
  // keeps it afterwards.
  cRemoteFile = {remote};
  return XFTPFile::File();
}

bool zFTPCommands::Files(const std::vector<std::string>& remotes) {
  if (!lConnected) return false;
  cRemoteFile = remotes;
  return XFTPFile::Files();
}

bool zFTPCommands::Download(const std::vector<std::string>& remotes, const std::vector<std::string>& locals) {
  if (!lConnected) return false;
  cRemoteFile = remotes;
  cLocalFile = locals;
  return XFTPFile::Download();
}

bool zFTPCommands::Upload(const std::vector<std::string>& locals, const std::vector<std::string>& remotes) {
  if (!lConnected) return false;
  cLocalFile = locals;
  cRemoteFile = remotes;
  return XFTPFile::Upload();
}

namespace {

// Events of a transfer running on a worker, handed to the thread that shows the busy window.
class EventQueue {
 public:
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(fn));
    }
    // Notifies after releasing the lock, so the woken thread can take the mutex at once.
    cv_.notify_one();
  }
  // Runs what has arrived; waits a little when nothing has.
  void drain(std::chrono::milliseconds wait) {
    std::deque<std::function<void()>> items;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Returns as soon as an item is queued or when wait has passed; with a zero wait it only
      // takes what is already there.
      cv_.wait_for(lock, wait, [&] { return !items_.empty(); });
      items.swap(items_);
    }
    // The callbacks run after the lock is released, so the worker can post meanwhile without
    // blocking, and a callback that posts cannot deadlock.
    for (auto& fn : items) fn();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> items_;
};

// Calls WAITSAY() every 30 ms until length has passed; events queued meanwhile wait until it ends.
void pause(std::chrono::milliseconds length) {
  auto end = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < end) {
    WAITSAY();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

}  // namespace

Value ZFTPCOMMAND(int nOp, QWidget* parent, const std::string& cServer, const std::string& cUser,
                  const std::string& cPassword, std::vector<std::string> xRemote,
                  std::vector<std::string> xLocal, bool lSilent,
                  const std::function<bool()>& cancelRequested) {
  (void)parent;
  // For uploads and downloads a missing remote list takes the local one. Only an upload copies
  // remotes into empty locals, so a download with no local names has transfer derive them from the
  // remote names.
  if (nOp == 1 || nOp == 2) {
    if (xRemote.empty()) xRemote = xLocal;
    if (xLocal.empty() && nOp == 1) xLocal = xRemote;
  }
  zFTPCommands ftp;
  ftp.cServer = cServer;
  ftp.cUser = cUser;
  ftp.cPassword = cPassword;
  // The busy window is shown only for transfers that are not silent; without it no events are set
  // and nothing is queued.
  bool showBusy = !lSilent && (nOp == 1 || nOp == 2);
  EventQueue events;
  QProgressBar* bar = nullptr;
  uint64_t scale = 1, done = 0;
  if (showBusy) {
    bar = WAITON(cServer, " \r\nConectando al Servidor Solicitado... \r\n\r\n\r\n", 100);
    // The events reach the busy window through the queue: the window lives on this thread.
    ftp.OnConnected = [&] { events.post([] { WAITSAY("Buscando..."); }); };
    ftp.OnStart = [&](uint64_t size) {
      events.post([&, size] {
        // E.g. a size of 2,500,000 gives scale 3 and a maximum of 833,333; anything under
        // 1,000,000 bytes uses scale 1, and a size of 0 still gives a maximum of 1.
        scale = std::max<uint64_t>(1, size / 1000000 + 1);  // the bar counts in int
        done = 0;
        if (bar) {
          bar->setMaximum(static_cast<int>(std::max<uint64_t>(1, size / scale)));
          bar->setValue(0);
        }
        WAITSAY("\r\n" + std::to_string(size) + " bytes");
      });
    };
    ftp.OnProgress = [&, nOp](uint64_t bytes, const std::string& from, const std::string& to) {
      events.post([&, bytes, from, to, nOp] {
        // done adds up the bytes since the last OnStart, and the bar value is capped at its
        // maximum in case more bytes arrive than the size reported.
        done += bytes;
        if (bar)
          bar->setValue(
              static_cast<int>(std::min<uint64_t>(done / scale, static_cast<uint64_t>(bar->maximum()))));
        WAITSAY(std::string(nOp == 2 ? "Descargando..." : "Cargando...") + "\r\n\r\n Origen: " + from +
                "\r\nDestino: " + to);
      });
    };
    ftp.OnError = [&](int code, const std::string& text) {
      events.post([code, text] {
        WAITSAY("Error: " + std::to_string(code) + "\r\n" + text);
        pause(std::chrono::milliseconds(1500));
      });
    };
    ftp.OnComplete = [&] { events.post([] { WAITSAY("¡ Proceso Terminado !"); }); };
  }
  // The events capture locals by reference; these stay valid because wait() joins the worker and
  // the final drain runs before they go out of scope.
  BackgroundJob worker;
  worker.start(
      [&](JobControl&) -> Value {
        // A failed connection returns nil, which the end of this function turns into false or an
        // empty list.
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
            // Operations 3 and 5 use only the first remote name; an empty one answers false
            // without a server call.
            result = !first.empty() && ftp.File(first);
            break;
          case 4: {
            Value list = Value::array();
            // For operation 4 the first remote entry is the folder and the first local entry is
            // the mask.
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
      },
      [&ftp] { ftp.Cancel(); });
  // Polls rather than blocks: cancelRequested is checked about every 50 ms with the busy window
  // and every 5 ms without it.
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
    // A last drain with no wait runs the events posted just before the worker ended; then the
    // window is closed.
    events.drain(std::chrono::milliseconds(0));
    WAITOFF();
  }
  // Nil means a failed connection or a thrown exception: directory callers get an empty array, and
  // all others get false.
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
  // Only a logical true counts; nil or any other kind of result gives false. The wrappers below
  // follow the same rule.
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
  // The folder travels in the remote slot and the mask in the local slot, matching what operation
  // 4 reads.
  Value v = ZFTPCOMMAND(4, nullptr, cServer, cUser, cPassword, {cPath}, {cMask}, lSilent);
  std::vector<std::string> names;
  if (v.isArray())
    for (const Value& n : v.asArray()) names.push_back(n.asText());
  return names;
}

DistributionServer::~DistributionServer() {
  crypto::cleanse(password);
}

DistributionServer distributionServer(const crypto::SecretStore& store) {
  DistributionServer d;
  d.server = appdataGet<std::string>("FTP_Servidor", "");
  d.user = appdataGet<std::string>("FTP_Usuario", "");
  std::string stored = appdataGet<std::string>("FTP_Clave", "");
  // The stored value is unprotected with kDistributionPasswordPurpose; an empty setting leaves the
  // password empty without calling the store.
  if (!stored.empty()) d.password = store.unprotect(stored, kDistributionPasswordPurpose).reveal();
  return d;
}

DistributionServer distributionServer() {
  // Uses a secret store built from its default key file.
  return distributionServer(crypto::SecretStore(crypto::SecretStore::defaultKeyFile()));
}

ftpTolvane::ftpTolvane() : ftpTolvane(distributionServer()) {}

// Copies only server, user and password; the other fields of ftp_ keep their defaults, so
// requireTls stays true.
ftpTolvane::ftpTolvane(const DistributionServer& server) {
  ftp_.cServer = server.server;
  ftp_.cUser = server.user;
  ftp_.cPassword = server.password;
}

}  // namespace noravik::foundation
