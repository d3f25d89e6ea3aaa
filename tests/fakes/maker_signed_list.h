#pragma once

// The maker's side of a signed list for tests: an Ed25519 key made with openssl, and a list of the
// files of a server tree ("remote path=size,sha256" under [Files]) signed with it.

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "test_support.h"

namespace noravik::testing {

struct MakerKey {
  TempDir dir;
  std::filesystem::path key = dir / "fabricante.key";
  std::string publicKey;

  MakerKey() {
    run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()});
    run({"openssl", "pkey", "-in", key.string(), "-pubout", "-out", (dir / "fabricante.pub").string()});
    publicKey = readFile(dir / "fabricante.pub");
  }

  // Writes `list` (a path under `root`) naming every file under `folder` (also under `root`) but those
  // in `leaveOut` (paths from `root`), and signs it into `list` + ".sig".
  void signTree(const std::filesystem::path& root, const std::filesystem::path& folder,
                const std::filesystem::path& list, const std::set<std::string>& leaveOut = {}) const {
    std::string text = "[Files]\r\n";
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / folder)) {
      if (!e.is_regular_file()) continue;
      const std::string remote = e.path().lexically_relative(root).generic_string();
      if (leaveOut.count(remote) || e.path() == root / list ||
          e.path() == std::filesystem::path((root / list).string() + ".sig"))
        continue;
      const std::string bytes = readFile(e.path());
      text += remote + "=" + std::to_string(bytes.size()) + "," +
              crypto::digestHex(crypto::Digest::Sha256, bytes) + "\r\n";
    }
    writeFile(root / list, text);
    sign(root / list);
  }

  void sign(const std::filesystem::path& file) const {
    run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key.string(), "-in", file.string(), "-out",
         file.string() + ".sig"});
  }

  static void run(const std::vector<std::string>& argv) {
    const auto r = runCommand(argv);
    if (r.exitCode != 0) throw std::runtime_error(r.output);
  }
};

}  // namespace noravik::testing
