#pragma once

#include "platform/dbf/file_io.h"

namespace noravik::bench {

// Counts the disk syncs the table engine asks for while it is the engine's backend.
struct SyncCounter : noravik::dbf::FileBackend {
  int syncs = 0;
  int fsync(int fd) override {
    ++syncs;
    return FileBackend::fsync(fd);
  }
  int syncFolder(const char* path) override {
    ++syncs;
    return FileBackend::syncFolder(path);
  }
};

}  // namespace noravik::bench
