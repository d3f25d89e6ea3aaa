/*
 * Runs FTP and FTPS operations through one libcurl easy handle that the client keeps for its whole
 * life. Each public call begins with Impl::start or Impl::receive, which clear the per-transfer
 * state, reset every option through prepare and set the URL built from the checked base address
 * and an escaped path. The call then adds its own options and performs. The write and read
 * callbacks share Impl's file, sink, counters and progress pointer with the calling method, which
 * reads the cancelled and fileFailed flags afterwards to turn libcurl's shared codes into the real
 * cause. Failures leave as NetError with libcurl's code, a description, the operation and its
 * arguments.
 */
#include "platform/net/ftp_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/core/durable_file.h"
#include "platform/core/lines.h"
#include "platform/core/wildcard.h"
#include "platform/net/curl_common.h"

namespace noravik::net {

// The header's constants must equal libcurl's codes, so callers can test cancelled() or compare
// with kNoTls without including curl.h.
static_assert(NetError::kCancelled == CURLE_ABORTED_BY_CALLBACK);
static_assert(NetError::kNoTls == CURLE_USE_SSL_FAILED);

namespace {

// True when any byte is below 0x20 or is DEL; bytes of 0x80 and above, as in UTF-8 names, pass.
// Refusing these keeps a CR or LF from reaching an FTP command line.
bool hasControl(const std::string& s) {
  for (unsigned char ch : s)
    if (ch < 0x20 || ch == 0x7f) return true;
  return false;
}

}  // namespace

// Both '/' and a backslash are refused, so the name cannot reach into another folder on either
// kind of system: "a.txt" passes, "../a" does not.
bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || hasControl(name)) return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

// Owns the easy handle and the state the static callbacks reach through their void* argument; one
// Impl serves every call in turn, so reset must run before each call.
struct FtpClient::Impl {
  CURL* curl = nullptr;
  // libcurl writes its detailed message here; reset empties it before each call so describe is not
  // handed text from an earlier call.
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string base;  // "ftp://host:port"

  // Transfer state used by the callbacks.
  FILE* file = nullptr;
  // Bytes moved so far in this call, handed to the progress function as its running count.
  uint64_t done = 0;
  // Expected size, 0 while unknown; set by upload from the local file, or by onWrite from the
  // server's announced length.
  uint64_t total = 0;
  // Points at the caller's function for one perform only; null or an empty function means no
  // reports.
  const FtpProgress* progress = nullptr;
  // Set when the progress function answered false, so a cancel can be told from a disk failure,
  // which libcurl reports with the same code.
  bool cancelled = false;
  bool fileFailed = false;
  // When set, received data is appended here instead of written to file, and progress is not
  // reported.
  std::string* sink = nullptr;

  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }

  // Returning fewer bytes than given makes libcurl stop with CURLE_WRITE_ERROR; fileFailed and
  // cancelled record which of the two causes it was.
  static size_t onWrite(char* data, size_t size, size_t n, void* self) {
    auto* d = static_cast<Impl*>(self);
    size_t bytes = size * n;
    if (d->sink) {
      d->sink->append(data, bytes);
      return bytes;
    }
    if (std::fwrite(data, 1, bytes, d->file) != bytes) {
      d->fileFailed = true;
      return 0;
    }
    d->done += bytes;
    // The size is asked of libcurl while still unknown: a server announcing 3000 bytes makes total
    // 3000, so a first 1024-byte block reports (1024, 1024, 3000).
    if (!d->total) {
      curl_off_t length = -1;
      curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0) d->total = static_cast<uint64_t>(length);
    }
    if (d->progress && *d->progress && !(*d->progress)(bytes, d->done, d->total)) {
      d->cancelled = true;
      return 0;
    }
    return bytes;
  }

  // Reads up to size*n bytes of the local file; 0 without an error is end of file and ends the
  // upload. A read error or a false answer from progress returns CURL_READFUNC_ABORT, which
  // libcurl reports as CURLE_ABORTED_BY_CALLBACK.
  static size_t onRead(char* buffer, size_t size, size_t n, void* self) {
    auto* d = static_cast<Impl*>(self);
    size_t got = std::fread(buffer, 1, size * n, d->file);
    if (got == 0 && std::ferror(d->file)) {
      d->fileFailed = true;
      return CURL_READFUNC_ABORT;
    }
    d->done += got;
    // An empty read makes no report, so the end of file does not call the progress function.
    if (got && d->progress && *d->progress && !(*d->progress)(got, d->done, d->total)) {
      d->cancelled = true;
      return CURL_READFUNC_ABORT;
    }
    return got;
  }

  // Clears what the previous call left, including pointers to that call's file, progress function
  // and string, which may no longer exist once it returned.
  void reset() {
    file = nullptr;
    done = total = 0;
    progress = nullptr;
    cancelled = fileFailed = false;
    sink = nullptr;
    errbuf[0] = '\0';
  }

  // A fresh call on `path` (escaped, from the server's root): the state and the options every call
  // sets again, and its address.
  void start(const FtpEndpoint& ep, const std::string& path);
  // The same for a call whose replies are kept in `out`, or written to `file` when it is null.
  void receive(const FtpEndpoint& ep, const std::string& path, std::string* out);
};

FtpClient::FtpClient(FtpEndpoint endpoint) : d_(std::make_unique<Impl>()), endpoint_(std::move(endpoint)) {
  globalInit();
  d_->curl = curl_easy_init();
  if (!d_->curl) throw NetError(CURLE_FAILED_INIT, "No se pudo iniciar el cliente FTP", "FTP");
  std::string server = endpoint_.server;
  if (server.starts_with("ftp://")) server = server.substr(6);
  while (!server.empty() && server.back() == '/') server.pop_back();
  if (server.empty() || hasControl(server) || server.find_first_of("/@?#") != std::string::npos)
    throw NetError(CURLE_URL_MALFORMAT, "Dirección de servidor inválida", "FTP", {endpoint_.server});
  d_->base = "ftp://" + server;
}

FtpClient::~FtpClient() = default;

namespace {

// Splits at '/', drops empty segments and percent-escapes each segment, so "a//b c" becomes
// "/a/b%20c". A folder gets a trailing '/', which libcurl treats as a directory, and an empty path
// becomes "/".
std::string escapePath(CURL* curl, const std::string& path, bool folder) {
  std::string out;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty()) {
      char* e = curl_easy_escape(curl, part.c_str(), static_cast<int>(part.size()));
      out += "/";
      out += e ? e : "";
      curl_free(e);
    }
    start = slash + 1;
  }
  if (folder || out.empty()) out += "/";
  return out;
}

}  // namespace

// Options every call sets again: one connection is reused, each call has its own settings.
static void prepare(CURL* curl, const FtpEndpoint& ep, char* errbuf) {
  // curl_easy_reset drops every option but keeps the open connection, so options of one call, such
  // as NOBODY, UPLOAD or POSTQUOTE, never reach the next.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  // Keeps libcurl from using signals for its timeouts, needed when calls run off the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERNAME, ep.user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, ep.password.c_str());
  // CURLUSESSL_ALL fails with CURLE_USE_SSL_FAILED (kNoTls) when the server offers no TLS;
  // CURLUSESSL_TRY then carries on without it.
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   ep.requireTls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_TRY));
  applyVerifiedTls(curl, ep.caFile);
  // One stall value drives three limits: the wait for a command's reply, the wait for an
  // active-mode connection back (in milliseconds, hence *1000), and a transfer under 1 byte per
  // second for that many seconds.
  long stall = static_cast<long>(ep.stallTimeout.count());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(ep.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
  curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, stall * 1000);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
  if (!ep.binary) curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 1L);
  // bufferSize is clamped: receive buffer between 1024 and 512 KiB, upload buffer between 16384
  // and 2 MiB, so 4096 gives 4096 and 16384.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, std::max(1024L, std::min(ep.bufferSize, 512L * 1024)));
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE,
                   std::max(16384L, std::min(ep.bufferSize, 2L * 1024 * 1024)));
}

void FtpClient::Impl::start(const FtpEndpoint& ep, const std::string& path) {
  reset();
  prepare(curl, ep, errbuf);
  // base holds no path, so path must start with '/', as escapePath's result always does.
  const std::string url = base + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
}

void FtpClient::Impl::receive(const FtpEndpoint& ep, const std::string& path, std::string* out) {
  start(ep, path);
  sink = out;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
}

// Only empty names and control bytes are refused; slashes are allowed because remote is a path
// from the server's root.
static void checkRemote(const std::string& remote, const char* op) {
  if (remote.empty() || hasControl(remote))
    throw NetError(CURLE_URL_MALFORMAT, "Nombre de archivo remoto inválido", op, {remote});
}

// NOBODY on the root folder makes libcurl log in and negotiate TLS without fetching a listing, so
// a wrong password or a missing TLS offer shows up here.
void FtpClient::connect() {
  std::string discard;
  d_->receive(endpoint_, "/", &discard);
  curl_easy_setopt(d_->curl, CURLOPT_NOBODY, 1L);
  CURLcode rc = curl_easy_perform(d_->curl);
  if (rc != CURLE_OK) throw NetError(rc, describe(rc, d_->errbuf), "Conectar", {endpoint_.server});
}

// With NOBODY libcurl asks for the file's size without retrieving it; a length still at -1 means
// the server gave none and is reported as file not found.
uint64_t FtpClient::size(const std::string& remote) {
  checkRemote(remote, "Tamaño");
  std::string discard;
  d_->receive(endpoint_, escapePath(d_->curl, remote, false), &discard);
  curl_easy_setopt(d_->curl, CURLOPT_NOBODY, 1L);
  CURLcode rc = curl_easy_perform(d_->curl);
  if (rc != CURLE_OK) throw NetError(rc, describe(rc, d_->errbuf), "Tamaño", {remote});
  curl_off_t length = -1;
  curl_easy_getinfo(d_->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0)
    throw NetError(CURLE_REMOTE_FILE_NOT_FOUND, describe(CURLE_REMOTE_FILE_NOT_FOUND, nullptr), "Tamaño",
                   {remote});
  return static_cast<uint64_t>(length);
}

// Only the two not-found codes become false; a failed login, a time-out or a TLS refusal still
// throws, so false always means the server answered.
bool FtpClient::exists(const std::string& remote) {
  try {
    size(remote);
    return true;
  } catch (const NetError& e) {
    if (e.code() == CURLE_REMOTE_FILE_NOT_FOUND || e.code() == CURLE_FTP_COULDNT_RETR_FILE) return false;
    throw;
  }
}

// Receives into a mkstemp file beside local, named ".report.pdf.XXXXXX" for report.pdf, and hands
// it to commitReplacement only after the length check and fsync.
void FtpClient::download(const std::string& remote, const std::filesystem::path& local,
                         const FtpProgress& progress) {
  checkRemote(remote, "Descargar");
  // A bare file name has no parent folder, so the current folder is used.
  std::filesystem::path folder =
      local.parent_path().empty() ? std::filesystem::path(".") : local.parent_path();
  std::string pattern = (folder / ("." + local.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw NetError(CURLE_WRITE_ERROR, describe(CURLE_WRITE_ERROR, std::strerror(errno)), "Descargar",
                   {remote, local.string()});
  std::filesystem::path temp = pattern;
  FILE* f = fdopen(fd, "wb");
  // Closes and deletes the temporary file; called on each failure after the file exists, so local
  // and its folder keep nothing of the attempt.
  auto discard = [&] {
    if (f) std::fclose(f);
    f = nullptr;
    std::error_code ec;
    std::filesystem::remove(temp, ec);
  };
  // A null sink sends the data to file through onWrite, with progress reports.
  d_->receive(endpoint_, escapePath(d_->curl, remote, false), nullptr);
  d_->file = f;
  d_->progress = &progress;
  CURLcode rc = curl_easy_perform(d_->curl);
  // onWrite returns 0 for both a cancel and a disk failure; libcurl reports CURLE_WRITE_ERROR
  // either way, so cancelled picks the code that makes NetError::cancelled() true.
  if (rc == CURLE_WRITE_ERROR && d_->cancelled) rc = CURLE_ABORTED_BY_CALLBACK;
  if (rc == CURLE_OK) {
    curl_off_t length = -1;
    curl_easy_getinfo(d_->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A transfer that ends early is no copy of the file, whatever the server said.
    if (length >= 0 && static_cast<uint64_t>(length) != d_->done) rc = CURLE_PARTIAL_FILE;
  }
  // The data must be on disk before it replaces local; a failed flush or fsync discards it like a
  // failed transfer.
  if (rc == CURLE_OK && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) rc = CURLE_WRITE_ERROR;
  if (rc != CURLE_OK) {
    discard();
    throw NetError(rc, describe(rc, d_->errbuf), "Descargar", {remote, local.string()});
  }
  // Closed before the commit; f is cleared so discard does not close it a second time.
  std::fclose(f);
  f = nullptr;
  try {
    core::commitReplacement(temp, local);
  } catch (const core::Error& e) {
    discard();
    throw NetError(CURLE_WRITE_ERROR, describe(CURLE_WRITE_ERROR, e.description().c_str()), "Descargar",
                   {remote, local.string()});
  }
}

// Streams the local file through onRead; its size, when readable, is both the progress total and
// the announced upload size, otherwise total stays 0 (unknown).
void FtpClient::upload(const std::filesystem::path& local, const std::string& remote,
                       const FtpProgress& progress) {
  checkRemote(remote, "Cargar");
  FILE* f = std::fopen(local.c_str(), "rb");
  if (!f)
    throw NetError(CURLE_READ_ERROR, describe(CURLE_READ_ERROR, std::strerror(errno)), "Cargar",
                   {local.string(), remote});
  std::error_code ec;
  auto bytes = std::filesystem::file_size(local, ec);
  d_->start(endpoint_, escapePath(d_->curl, remote, false));
  d_->file = f;
  d_->progress = &progress;
  d_->total = ec ? 0 : bytes;
  curl_easy_setopt(d_->curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(d_->curl, CURLOPT_READFUNCTION, &Impl::onRead);
  curl_easy_setopt(d_->curl, CURLOPT_READDATA, d_.get());
  if (!ec) curl_easy_setopt(d_->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes));
  CURLcode rc = curl_easy_perform(d_->curl);
  // Closed before the result is examined, so the throw below leaves no file open.
  std::fclose(f);
  // A read failure and a progress cancel both end as CURLE_ABORTED_BY_CALLBACK; fileFailed
  // separates them so only a real cancel keeps the code cancelled() tests.
  if (rc == CURLE_ABORTED_BY_CALLBACK && d_->fileFailed) rc = CURLE_READ_ERROR;
  if (rc != CURLE_OK) throw NetError(rc, describe(rc, d_->errbuf), "Cargar", {local.string(), remote});
}

// DIRLISTONLY asks for bare names rather than a long listing; the reply is split into lines, empty
// lines dropped, and with a mask such as "*.txt" only matching names kept. Names come as the
// server sends them, so isPlainFileName should pass them before they name a local file.
std::vector<std::string> FtpClient::list(const std::string& folder, const std::string& mask) {
  if (hasControl(folder) || hasControl(mask))
    throw NetError(CURLE_URL_MALFORMAT, "Nombre de carpeta remota inválido", "Directorio", {folder});
  std::string text;
  d_->receive(endpoint_, escapePath(d_->curl, folder, true), &text);
  curl_easy_setopt(d_->curl, CURLOPT_DIRLISTONLY, 1L);
  CURLcode rc = curl_easy_perform(d_->curl);
  if (rc != CURLE_OK) throw NetError(rc, describe(rc, d_->errbuf), "Directorio", {folder});
  std::vector<std::string> names;
  for (std::string_view line : core::textLines(text))
    if (!line.empty() && (mask.empty() || core::wildcardMatch(mask, line))) names.emplace_back(line);
  return names;
}

void FtpClient::remove(const std::string& remote) {
  checkRemote(remote, "Borrar");
  // The command runs in the file's folder, entered as any transfer enters it, so it does not
  // depend on where an earlier command of this connection left the session.
  std::string path = remote;
  // "in/a.txt" gives folder "in" and name "a.txt"; "a.txt" gives an empty folder, which escapePath
  // turns into "/".
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string discard;
  d_->receive(endpoint_, escapePath(d_->curl, folder, true), &discard);
  // The name goes into the command as given, without escaping; checkRemote has already refused
  // control bytes.
  std::string command = "DELE " + name;
  curl_slist* quote = curl_slist_append(nullptr, command.c_str());
  // NOBODY keeps the folder's listing from being fetched; POSTQUOTE sends DELE after libcurl has
  // entered the folder, and a refused DELE makes the perform fail.
  curl_easy_setopt(d_->curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(d_->curl, CURLOPT_POSTQUOTE, quote);
  CURLcode rc = curl_easy_perform(d_->curl);
  curl_slist_free_all(quote);
  if (rc != CURLE_OK) throw NetError(rc, describe(rc, d_->errbuf), "Borrar", {remote});
}

}  // namespace noravik::net
