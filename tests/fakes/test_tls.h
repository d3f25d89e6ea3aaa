#pragma once

// Certificates a TLS test makes with openssl for its local servers.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace noravik::testing {

// A CA, a server certificate it signs for 127.0.0.1, one for another host name, and an unrelated CA.
struct TlsCertificates {
  TempDir dir;
  // dir is declared first, so it exists before these paths, which are built from it in declaration
  // order.
  std::filesystem::path ca = dir / "ca.pem", otherCa = dir / "otro-ca.pem";
  std::filesystem::path server = dir / "server.pem", serverKey = dir / "server.key";
  std::filesystem::path wrongHost = dir / "wrong.pem", wrongHostKey = dir / "wrong.key";

  TlsCertificates() {
    // The CAs must be made before sign(), which always signs with ca and ca.key.
    makeCa(ca, dir / "ca.key");
    makeCa(otherCa, dir / "otro-ca.key");
    sign(server, serverKey, "subjectAltName=IP:127.0.0.1");
    sign(wrongHost, wrongHostKey, "subjectAltName=DNS:timbrado.ejemplo.invalid");
  }
  void makeCa(const std::filesystem::path& cert, const std::filesystem::path& key) {
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj", "/CN=Pruebas CA"});
  }
  void sign(const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& san) {
    // The request and the extension file sit next to the certificate, in the same temporary
    // directory.
    std::filesystem::path csr = cert.string() + ".csr", ext = cert.string() + ".ext";
    // The extension file carries the subjectAltName line that x509 -extfile copies into the signed
    // certificate.
    writeFile(ext, san + "\n");
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key.string(), "-out", csr.string(), "-subj", "/CN=servidor"});
    run({"openssl", "x509", "-req", "-in", csr.string(), "-CA", ca.string(), "-CAkey",
         (dir / "ca.key").string(), "-set_serial", "7", "-days", "2", "-out", cert.string(), "-extfile",
         ext.string()});
  }
  static void run(const std::vector<std::string>& argv) {
    auto r = runCommand(argv);
    if (r.exitCode != 0) throw std::runtime_error(r.output);
  }
};

}  // namespace noravik::testing
