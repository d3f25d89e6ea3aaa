#pragma once

// Starts tests/fakes/pac_server.py, the certification provider that really stamps, over TLS with a
// server certificate the test made, for the life of a test.

#include <filesystem>
#include <string>

#include "soap_test_server.h"

namespace noravik::testing {

class PacFakeServer : public FakeServerProcess {
 public:
  PacFakeServer(const std::filesystem::path& logDir, const std::string& cert, const std::string& key)
      : FakeServerProcess("pac_server.py", {"--log-dir", logDir.string(), "--sat-dir",
                                            (sharedDir() / "sat").string(), "--cert", cert, "--key", key}),
        logDir_(logDir) {}

  // The stamping endpoint, with a script as its last segment ("" for none, "307", "corta", ...).
  std::string endpoint(const std::string& script = {}) const {
    return url("https", "/ws/timbrado" + (script.empty() ? std::string() : "/" + script));
  }
  // The provider's own certificate (the stamps' SelloSAT), PEM.
  std::filesystem::path certificate() const { return logDir_ / "pac.cer.pem"; }
  std::filesystem::path request(int n) const { return logDir_ / ("request-" + std::to_string(n) + ".xml"); }
  std::filesystem::path stamps() const { return logDir_ / "stamps.txt"; }

 private:
  std::filesystem::path logDir_;
};

}  // namespace noravik::testing
