#pragma once

#include <string>
#include <vector>

#include "platform/core/error.h"

namespace noravik::dbf {

// A table or memo file that cannot be read or written as asked: damaged content, a value that does not
// fit its field, an operation the open mode does not allow, a failed system call.
class DbfError : public core::Error {
 public:
  using core::Error::Error;
};

// A system call on a file of the engine failed; `reason()` says why in words ("la carpeta de datos es
// de solo lectura", "se perdió la conexión con la carpeta de datos"), for callers whose own message
// names what could not be done.
class FileSystemError : public DbfError {
 public:
  FileSystemError(const std::string& description, std::string operation, std::vector<std::string> args,
                  std::string reason)
      : DbfError(description, std::move(operation), std::move(args)), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// A read that found fewer bytes in the file than it asked for.
class ShortReadError : public DbfError {
 public:
  using DbfError::DbfError;
};

// A lock that could not be had within its wait, or whose wait was cancelled.
class LockError : public DbfError {
 public:
  enum class Reason { TimedOut, Cancelled };
  LockError(Reason reason, const std::string& description, std::string operation,
            std::vector<std::string> args = {})
      : DbfError(description, std::move(operation), std::move(args)), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

}  // namespace noravik::dbf
