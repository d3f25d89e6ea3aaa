#pragma once

#include "platform/dbf/access_path.h"

namespace noravik::bench {

// Files opened while it lives take the network path (argument 1: every read that decides something
// under a lock, no mapping) or the one their folder's file system calls for (0: the local path here).
struct AccessPathScope {
  explicit AccessPathScope(int64_t network) {
    noravik::dbf::setAccessPath(network ? noravik::dbf::AccessPath::Network
                                        : noravik::dbf::AccessPath::Detect);
  }
  ~AccessPathScope() { noravik::dbf::setAccessPath(noravik::dbf::AccessPath::Detect); }
  AccessPathScope(const AccessPathScope&) = delete;
  AccessPathScope& operator=(const AccessPathScope&) = delete;
};

}  // namespace noravik::bench
