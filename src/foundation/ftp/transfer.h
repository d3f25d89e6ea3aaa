#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace noravik::net {
class FtpClient;
class NetError;
struct FtpEndpoint;
}  // namespace noravik::net

namespace noravik::crypto {
class SecretStore;
}

namespace noravik::foundation {

// The FTP transfer component. Every operation opens a connection of its own (firing OnConnect,
// OnConnected and OnDisConnect around its work) unless Connect has opened one that stays open.
// Failures set nLastError and fire OnError (code, description); nothing is retried. The events are
// called on the thread that runs the operation: run transfers as a BackgroundJob and hand the
// events to the window that shows them.
class XFTPFile {
 public:
  static constexpr int kRefusedName = 1001;  // a server's file name that would leave its folder

  std::vector<std::string> cRemoteFile;  // remote names, paired by position with the local ones
  std::vector<std::string> cLocalFile;
  std::string cUser;
  std::string cPassword;
  std::string cServer;
  int nTransferType = 2;  // 2 binary, 1 text
  int nBuffer = 16384;    // transfer block size in bytes
  bool lConnected = false;
  int nLastError = 0;
  std::string cLastError;
  // Folder for local files whose names are taken from the server's; such a name must be a plain
  // file name or the file is refused.
  std::filesystem::path cLocalFolder;
  // Extra trusted certificates for the server (empty: the system's). A server that does not offer
  // TLS is refused (the password is never sent in clear) unless requireTls is turned off.
  std::string caFile;
  bool requireTls = true;
  std::chrono::seconds connectTimeout{20};
  std::chrono::seconds stallTimeout{60};

  std::function<void(int nError, const std::string& cError)> OnError;
  std::function<void(uint64_t nTotalSize)> OnStart;
  std::function<void(uint64_t nBytes, const std::string& cFrom, const std::string& cTo)> OnProgress;
  std::function<void()> OnComplete;
  std::function<void()> OnConnect;
  std::function<void()> OnConnected;
  std::function<void()> OnDisConnect;

  XFTPFile();
  virtual ~XFTPFile();
  XFTPFile(const XFTPFile&) = delete;
  XFTPFile& operator=(const XFTPFile&) = delete;

  bool Connect();
  void Disconnect();
  bool Delete(const std::string& remote);
  // Names in the login folder matching the mask ("*.txt"); names that are not plain file names
  // are reported through OnError and left out.
  std::vector<std::string> Directory(const std::string& mask = {});
  // True when the first remote name exists; Files: when any of them does.
  bool File();
  bool Files();
  // Each remote/local pair in turn; true when every transfer completed. A download replaces its
  // local file only once the whole file has arrived.
  bool Download();
  bool Upload();

  // Asks the running transfer to stop (from any thread); it ends with OnError "cancelada".
  void Cancel() { cancel_ = true; }

 protected:
  net::FtpEndpoint endpoint() const;
  // Runs `work` on the open connection, or on one of its own opened for it. False on failure.
  bool withClient(const std::function<void(net::FtpClient&)>& work, const char* operation);
  void fail(int code, const std::string& description);
  std::vector<std::string> listing(const std::string& folder, const std::string& mask);
  bool transfer(bool download, const std::vector<std::string>& remotes,
                const std::vector<std::string>& locals);

  std::unique_ptr<net::FtpClient> client_;
  std::atomic<bool> cancel_{false};
};

class TFTPFile : public XFTPFile {};

// One connection kept for several commands: the commands work only while connected (nothing
// happens otherwise), and a missing local or remote name defaults to the other.
class zFTPCommands : public XFTPFile {
 public:
  bool Delete(const std::string& remote);
  std::vector<std::string> Directory(const std::string& path, const std::string& mask = {});
  bool File(const std::string& remote);
  bool Files(const std::vector<std::string>& remotes);
  bool Download(const std::vector<std::string>& remotes, const std::vector<std::string>& locals = {});
  bool Upload(const std::vector<std::string>& locals, const std::vector<std::string>& remotes = {});
};

// Plain FTP, which sends the password readable on the way, only when the setting [FTP]
// "PermitirSinTLS" allows it (off unless set).
bool plainFtpAllowed();
// The text of a failed FTP operation for the user; a server that offers no TLS gets the way to allow
// plain FTP named.
std::string ftpFailureText(int code, const std::string& description);
std::string ftpFailureText(const net::NetError& error);

// The distribution server: settings [FTP] "Servidor", "Usuario" and "Clave" (the password kept
// protected by the installation's secret store; an old plain value is still accepted), "ArchivoCA"
// (a CA of the maker's own) and "PermitirSinTLS".
struct DistributionServer {
  std::string server;
  std::string user;
  std::string password;
  std::string caFile;
  bool allowPlain = false;
  ~DistributionServer();
};
DistributionServer distributionServer();
DistributionServer distributionServer(const crypto::SecretStore& store);
// Purpose the stored password is bound to.
inline constexpr const char* kDistributionPasswordPurpose = "FTP/Clave";

// The distribution-server preset: a kept connection to the server of the settings, over TLS unless
// the server's settings allow plain FTP.
class ftpTolvane {
 public:
  ftpTolvane();
  explicit ftpTolvane(const DistributionServer& server);
  zFTPCommands& otolvFTP() { return ftp_; }
  bool Connect() { return ftp_.Connect(); }
  void Disconnect() { ftp_.Disconnect(); }
  bool file(const std::string& remote) { return ftp_.File(remote); }
  bool remove(const std::string& remote) { return ftp_.Delete(remote); }
  bool upload(const std::vector<std::string>& locals, const std::vector<std::string>& remotes = {}) {
    return ftp_.Upload(locals, remotes);
  }
  bool download(const std::vector<std::string>& remotes, const std::vector<std::string>& locals = {}) {
    return ftp_.Download(remotes, locals);
  }
  std::vector<std::string> directory(const std::string& path, const std::string& mask = {}) {
    return ftp_.Directory(path, mask);
  }

 private:
  zFTPCommands ftp_;
};

}  // namespace noravik::foundation
