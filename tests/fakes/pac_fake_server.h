#pragma once

// Starts tests/fakes/pac_server.py, the certification provider that really stamps, over TLS with a
// server certificate the test made, for the life of a test.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/base64.h"
#include "platform/xml/document.h"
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

// What the fake provider and the checks of its stamps run on: python3 with python3-cryptography,
// openssl and xsltproc.
inline bool pacToolsPresent() {
  static const bool present =
      runCommand({"openssl", "version"}).exitCode == 0 &&
      runCommand({"xsltproc", "--version"}).exitCode == 0 &&
      runCommand({systemPython(), "-c", "import cryptography, ssl, http.server"}).exitCode == 0;
  return present;
}

// The text of a request's part as the provider read it (the raw envelope, parsed once).
inline std::string parteEnviada(const std::filesystem::path& request, const std::string& part) {
  xml::Document doc = xml::Document::parse(readFile(request));
  xml::Element e = doc.root().findFirst(part);
  return e ? e.text() : std::string("(sin " + part + ")");
}

// xmllint of a stamped CFDI 4.0 file against cfdv40.xsd, the stamp's schema and, with `pagos`, the
// payment complement's (the SAT's copies through its catalog); `work` holds the wrapper schema.
inline CommandResult lintStamped40(const std::filesystem::path& file, const std::filesystem::path& work,
                                   bool pagos = false) {
  writeFile(
      work / "cfdi.xsd",
      std::string(R"X(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:import namespace="http://www.sat.gob.mx/cfd/4" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/TimbreFiscalDigital" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd"/>
)X") +
          (pagos
               ? R"X(  <xs:import namespace="http://www.sat.gob.mx/Pagos20" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/Pagos/Pagos20.xsd"/>
)X"
               : "") +
          "</xs:schema>\n");
  const std::string catalog = "XML_CATALOG_FILES=" + (sharedDir() / "sat" / "catalog.xml").string();
  return runCommand({"/usr/bin/env", catalog, "/usr/bin/xmllint", "--noout", "--nonet", "--schema",
                     (work / "cfdi.xsd").string(), file.string()});
}

// The seal of a stamped CFDI 4.0 file checked with openssl against `certificate` (DER) over the
// cadena original the SAT's own stylesheet makes of it: "Verified OK\n" when it holds, else what
// failed. `work` holds the cadena, the seal and the key.
inline std::string verifySeal40(const std::filesystem::path& file, const std::string& sello,
                                const std::filesystem::path& certificate, const std::filesystem::path& work) {
  const auto cadena = runCommand(
      {"/usr/bin/xsltproc", "--nonet", "-o", (work / "cadena.txt").string(),
       (sharedDir() / "sat/www.sat.gob.mx/sitio_internet/cfd/4/cadenaoriginal_4_0/cadenaoriginal_4_0.xslt")
           .string(),
       file.string()});
  if (cadena.exitCode != 0) return "xsltproc: " + cadena.output;
  const std::optional<std::string> bytes = core::base64Decode(sello);
  if (!bytes) return "the seal is not Base64";
  writeFile(work / "sello.bin", *bytes);
  const auto key = runCommand({"/usr/bin/openssl", "x509", "-inform", "DER", "-in", certificate.string(),
                               "-pubkey", "-noout", "-out", (work / "csd.pub").string()});
  if (key.exitCode != 0) return "openssl x509: " + key.output;
  return runCommand({"/usr/bin/openssl", "dgst", "-sha256", "-verify", (work / "csd.pub").string(),
                     "-signature", (work / "sello.bin").string(), (work / "cadena.txt").string()})
      .output;
}

// A file's lines (the provider's stamps.txt: "uuid serie folio rfc" each).
inline std::vector<std::string> lineas(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace noravik::testing
