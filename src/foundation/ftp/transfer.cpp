/*
 * Implements an FTP file component on net::FtpClient: settings live in public fields, each
 * operation runs through withClient, which connects for the call when no session is open and
 * disconnects after, and each failure passes through fail, which records the code and text and
 * calls OnError. zFTPCommands adds commands that work only on an already open session. The rest
 * reads the distribution server's settings, unprotects the stored password and fills a component
 * with them.
 */
#include "foundation/ftp/transfer.h"

#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/secret_store.h"
#include "platform/net/ftp_client.h"

namespace noravik::foundation {

using core::Value;

namespace {

std::string lastPart(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

XFTPFile::XFTPFile() = default;

XFTPFile::~XFTPFile() {
  crypto::cleanse(cPassword);
}

net::FtpEndpoint XFTPFile::endpoint() const {
  net::FtpEndpoint ep;
  ep.server = cServer;
  ep.user = cUser;
  ep.password = cPassword;
  // Transfer type 1 selects text mode; any other value is binary.
  ep.binary = nTransferType != 1;
  ep.requireTls = requireTls;
  ep.caFile = caFile;
  ep.connectTimeout = connectTimeout;
  ep.stallTimeout = stallTimeout;
  ep.bufferSize = nBuffer;
  return ep;
}

void XFTPFile::fail(int code, const std::string& description) {
  nLastError = code;
  // cLastError carries the plain-FTP hint for a TLS refusal, and OnError receives that same text.
  cLastError = ftpFailureText(code, description);
  if (OnError) OnError(code, cLastError);
}

// OnConnect fires before the attempt and OnConnected only after it worked; the client is kept only
// when connect() returned, so a failed attempt leaves lConnected false.
bool XFTPFile::Connect() {
  if (lConnected) return true;
  if (OnConnect) OnConnect();
  try {
    auto client = std::make_unique<net::FtpClient>(endpoint());
    client->connect();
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
  client_.reset();
  lConnected = false;
  if (OnDisConnect) OnDisConnect();
}

// A session opened here is closed again even when work fails, while one already open is left open.
// NetError keeps its own code; any other std::exception is reported as -1 with the operation's
// name.
bool XFTPFile::withClient(const std::function<void(net::FtpClient&)>& work, const char* operation) {
  bool own = !lConnected;
  if (own && !Connect()) return false;
  bool ok = true;
  try {
    work(*client_);
  } catch (const net::NetError& e) {
    fail(e.code(), e.description());
    ok = false;
  } catch (const std::exception& e) {
    fail(-1, std::string(operation) + ": " + e.what());
    ok = false;
  }
  if (own) Disconnect();
  return ok;
}

std::vector<std::string> XFTPFile::listing(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  withClient(
      [&](net::FtpClient& c) {
        // Names that are not plain single components are dropped and reported, and the rest are
        // still returned.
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

// remotes and locals pair by index; the longer list sets the count and missing entries count as
// empty. A failed file is reported and the loop goes on, except after a cancel, which ends it.
// True only when the session worked and every file went through.
bool XFTPFile::transfer(bool download, const std::vector<std::string>& remotes,
                        const std::vector<std::string>& locals) {
  cancel_ = false;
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
            // The ".." test covers the whole remote path, so "a..b.txt" is refused too.
            if (!net::isPlainFileName(name) || remote.find("..") != std::string::npos) {
              fail(kRefusedName, "Nombre de archivo no permitido: " + remote);
              all = false;
              continue;
            }
            localPath = cLocalFolder.empty() ? std::filesystem::path(name) : cLocalFolder / name;
          } else {
            localPath = local;
          }
          // With only a local path, the remote name is its last component.
          if (remote.empty()) remote = localPath.filename().string();
          std::string from = download ? remote : localPath.string();
          std::string to = download ? localPath.string() : remote;
          // Returning false asks the client to stop; cancel_ is read atomically on every block, so
          // a flag set on another thread takes effect at the next block.
          auto progress = [&](uint64_t block, uint64_t, uint64_t) {
            if (OnProgress) OnProgress(block, from, to);
            return !cancel_.load();
          };
          try {
            if (download) {
              // The size is asked first so OnStart can give the total.
              uint64_t size = c.size(remote);
              if (OnStart) OnStart(size);
              c.download(remote, localPath, progress);
            } else {
              std::error_code ec;
              uint64_t size = std::filesystem::file_size(localPath, ec);
              // An upload whose local size cannot be read still runs, only without OnStart.
              if (OnStart && !ec) OnStart(size);
              c.upload(localPath, remote, progress);
            }
            if (OnComplete) OnComplete();
          } catch (const net::NetError& e) {
            fail(e.code(), e.description());
            all = false;
            if (e.cancelled() || cancel_) break;
          }
        }
      },
      download ? "Descargar" : "Cargar");
  return worked && all;
}

bool XFTPFile::Delete(const std::string& remote) {
  return withClient([&](net::FtpClient& c) { c.remove(remote); }, "Borrar");
}

std::vector<std::string> XFTPFile::Directory(const std::string& mask) {
  return listing("", mask);
}

bool XFTPFile::File() {
  if (cRemoteFile.empty()) return false;
  bool found = false;
  // Only the first name in cRemoteFile is checked.
  withClient([&](net::FtpClient& c) { found = c.exists(cRemoteFile.front()); }, "Archivo");
  return found;
}

bool XFTPFile::Files() {
  bool found = false;
  withClient(
      [&](net::FtpClient& c) {
        // Stops at the first name that exists; found keeps that answer.
        for (const auto& r : cRemoteFile)
          if ((found = c.exists(r))) break;
      },
      "Archivos");
  return found;
}

bool XFTPFile::Download() {
  // Cleared first because a successful transfer never resets it, so an earlier call's code would
  // remain.
  nLastError = 0;
  return transfer(true, cRemoteFile, cLocalFile);
}

bool XFTPFile::Upload() {
  nLastError = 0;
  return transfer(false, cRemoteFile, cLocalFile);
}

bool zFTPCommands::Delete(const std::string& remote) {
  // Unlike the base versions, these commands refuse to run without an open session instead of
  // connecting for the call.
  return lConnected && XFTPFile::Delete(remote);
}

std::vector<std::string> zFTPCommands::Directory(const std::string& path, const std::string& mask) {
  if (!lConnected) return {};
  return listing(path, mask);
}

bool zFTPCommands::File(const std::string& remote) {
  if (!lConnected) return false;
  // The arguments replace the component's lists, which stay changed after the call.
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

bool plainFtpAllowed() {
  return appdataGet<bool>("FTP_PermitirSinTLS", false);
}

std::string ftpFailureText(int code, const std::string& description) {
  // Only the no-TLS error gets the hint about allowing plain FTP; other codes keep their
  // description.
  if (code != net::NetError::kNoTls) return description;
  return description +
         ".\r\nSi confía en la red hasta el servidor, active PermitirSinTLS=.T. en la sección [FTP] de la "
         "configuración para usar FTP sin cifrar.";
}

std::string ftpFailureText(const net::NetError& error) {
  return ftpFailureText(error.code(), error.description());
}

DistributionServer::~DistributionServer() {
  crypto::cleanse(password);
}

DistributionServer distributionServer(const crypto::SecretStore& store) {
  DistributionServer d;
  d.server = appdataGet<std::string>("FTP_Servidor", "");
  d.user = appdataGet<std::string>("FTP_Usuario", "");
  std::string stored = appdataGet<std::string>("FTP_Clave", "");
  // An empty setting leaves the password empty; otherwise it is unprotected with
  // kDistributionPasswordPurpose.
  if (!stored.empty()) d.password = store.unprotect(stored, kDistributionPasswordPurpose).reveal();
  // Backslashes in the configured CA path become slashes.
  d.caFile = localPath(appdataGet<std::string>("FTP_ArchivoCA", "")).string();
  d.allowPlain = plainFtpAllowed();
  return d;
}

DistributionServer distributionServer() {
  return distributionServer(crypto::SecretStore(crypto::SecretStore::defaultKeyFile()));
}

ftpTolvane::ftpTolvane() : ftpTolvane(distributionServer()) {}

ftpTolvane::ftpTolvane(const DistributionServer& server) {
  ftp_.cServer = server.server;
  ftp_.cUser = server.user;
  ftp_.cPassword = server.password;
  ftp_.caFile = server.caFile;
  // TLS is required unless the settings allow plain FTP.
  ftp_.requireTls = !server.allowPlain;
}

}  // namespace noravik::foundation
