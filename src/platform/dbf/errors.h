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
