#pragma once

// Starts tests/fakes/sat_status_server.py, the SAT's CFDI status service, for the life of a test.

#include <filesystem>
#include <string>

#include "soap_test_server.h"

namespace noravik::testing {

class SatStatusFakeServer : public FakeServerProcess {
 public:
  // `escenarios`: a JSON file, UUID -> answer values (see the script). `cert` empty: plain HTTP.
  // `repo`: a folder served as the certificate repository. Without `reportCalls` the server reports no
  // calls (a benchmark that reads nothing of it).
  SatStatusFakeServer(const std::filesystem::path& logDir, const std::filesystem::path& escenarios,
                      const std::string& cert = {}, const std::string& key = {},
                      const std::filesystem::path& repo = {}, bool reportCalls = true)
      : FakeServerProcess("sat_status_server.py",
                          arguments(logDir, escenarios, cert, key, repo, reportCalls)) {}

 private:
  static std::vector<std::string> arguments(const std::filesystem::path& logDir,
                                            const std::filesystem::path& escenarios, const std::string& cert,
                                            const std::string& key, const std::filesystem::path& repo,
                                            bool reportCalls) {
    std::vector<std::string> argv = {"--log-dir", logDir.string(), "--escenarios", escenarios.string()};
    if (!repo.empty()) argv.insert(argv.end(), {"--repo", repo.string()});
    if (!reportCalls) argv.push_back("--quiet");
    if (!cert.empty()) argv.insert(argv.end(), {"--cert", cert, "--key", key});
    return argv;
  }
};

}  // namespace noravik::testing
