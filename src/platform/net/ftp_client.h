#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/error.h"

namespace noravik::net {

// A failed network operation: `code` is the client library's error number, the description its text.
class NetError : public core::Error {
 public:
  NetError(int code, const std::string& description, std::string operation = {},
           std::vector<std::string> args = {})
      : core::Error(description, std::move(operation), std::move(args)), code_(code) {}
  int code() const { return code_; }
  bool cancelled() const { return code_ == kCancelled; }
  static constexpr int kCancelled = 42;  // the client library's "aborted by callback"
  static constexpr int kNoTls = 64;      // TLS required and the server does not offer it

 private:
  int code_;
};

struct FtpEndpoint {
  // "host", "host:port" or "ftp://host:port".
  std::string server;
  std::string user;
  std::string password;
  bool binary = true;  // false: text (ASCII) transfers
  // TLS with the server's certificate verified. With requireTls (the default) a server that does not
  // offer TLS is refused before the user and password are sent; without it TLS is still used whenever
  // the server offers it.
  bool requireTls = true;
  std::string caFile;  // extra trusted certificates (a company's own server); empty: the system's
  std::chrono::seconds connectTimeout{20};
  // A transfer that moves no data for this long, or a command left unanswered, is given up.
  std::chrono::seconds stallTimeout{60};
  // Largest block handed to the progress function.
  long bufferSize = 16384;
};

// Called as data moves: the bytes of this block, the bytes so far and the total (0 when unknown).
// Answering false cancels the transfer.
using FtpProgress = std::function<bool(uint64_t block, uint64_t done, uint64_t total)>;

// True for a plain file name: not empty, not "." or "..", no folder separators, no control
// characters. Names that come from a server must be plain before they name a local file.
bool isPlainFileName(const std::string& name);

// An FTP(S) client over libcurl. One connection is kept for the client's life and reused by each
// call; every call has its timeouts. Calls throw NetError.
class FtpClient {
 public:
  explicit FtpClient(FtpEndpoint endpoint);
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Logs in (and negotiates TLS when offered) without transferring anything.
  void connect();
  // Remote size in bytes; throws when the file does not exist.
  uint64_t size(const std::string& remote);
  bool exists(const std::string& remote);
  // Downloads into a temporary file beside `local` that replaces it only after a complete transfer;
  // on any failure `local` is left as it was.
  void download(const std::string& remote, const std::filesystem::path& local,
                const FtpProgress& progress = {});
  void upload(const std::filesystem::path& local, const std::string& remote,
              const FtpProgress& progress = {});
  // Names in a remote folder (with an optional mask such as "*.txt"), as the server lists them.
  std::vector<std::string> list(const std::string& folder, const std::string& mask = {});
  void remove(const std::string& remote);

  const FtpEndpoint& endpoint() const { return endpoint_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  FtpEndpoint endpoint_;
};

}  // namespace noravik::net
