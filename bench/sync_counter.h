#pragma once

#include "platform/dbf/file_io.h"

namespace noravik::bench {

// Counts the disk syncs the table engine asks for while it is the engine's backend; with `skip` they
// are counted and not made (what they cost is the difference).
struct SyncCounter : noravik::dbf::FileBackend {
  int syncs = 0;
  bool skip = false;
  int fsync(int fd) override {
    ++syncs;
    return skip ? 0 : FileBackend::fsync(fd);
  }
  int syncFolder(const char* path) override {
    ++syncs;
    return skip ? 0 : FileBackend::syncFolder(path);
  }
};

}  // namespace noravik::bench
