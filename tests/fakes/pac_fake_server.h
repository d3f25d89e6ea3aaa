#pragma once

// Starts tests/fakes/pac_server.py, the certification provider that really stamps, over TLS with a
// server certificate the test made, for the life of a test.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// xmllint of a stamped CFDI 4.0 file against cfdv40.xsd and the stamp's schema (the SAT's copies
// through its catalog); `work` holds the wrapper schema.
inline CommandResult lintStamped40(const std::filesystem::path& file, const std::filesystem::path& work) {
  writeFile(work / "cfdi.xsd", R"X(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:import namespace="http://www.sat.gob.mx/cfd/4" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/TimbreFiscalDigital" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd"/>
</xs:schema>
)X");
  const std::string catalog = "XML_CATALOG_FILES=" + (sharedDir() / "sat" / "catalog.xml").string();
  return runCommand({"/usr/bin/env", catalog, "/usr/bin/xmllint", "--noout", "--nonet", "--schema",
                     (work / "cfdi.xsd").string(), file.string()});
}

// A file's lines (the provider's stamps.txt: "uuid serie folio rfc" each).
inline std::vector<std::string> lineas(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace noravik::testing
