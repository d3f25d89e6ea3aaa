/*
 * Fetches one certificate by its 20-digit number from the SAT repository and stores it in the SAT
 * folder. ZCERTPATHSAT turns the number into the repository's folder path. GETCERTISAT fills the
 * endpoint from the settings when none is given, downloads over HTTPS and parses the body with
 * TCertificadoSAT. It writes the file only when the parsed serial matches the number asked for.
 * Each failure returns at once with its code and text, and leaves any existing file as it was.
 */
#include "cfdi_services/certificado_repositorio.h"

#include "cfdi_services/certificado_sat.h"
#include "cfdi_xml/build_support.h"
#include "foundation/logs/debug.h"
#include "platform/core/durable_file.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

std::string ZCERTPATHSAT(std::string_view serial) {
  // Exactly 20 ASCII digits or nothing; e.g. "12345678901234567890" gives
  // "123456/789012/34/56/78/", split 6, 6, 2, 2, 2, with the last two digits appearing only in the
  // file name.
  if (serial.size() != 20 || serial.find_first_not_of("0123456789") != std::string_view::npos) return {};
  const std::string s(serial);
  return s.substr(0, 6) + "/" + s.substr(6, 6) + "/" + s.substr(12, 2) + "/" + s.substr(14, 2) + "/" +
         s.substr(16, 2) + "/";
}

ResultadoCertificadoSAT GETCERTISAT(std::string_view serial, const fs::path& satDir,
                                    net::HttpsEndpoint repo) {
  ResultadoCertificadoSAT r;
  const std::string ruta = ZCERTPATHSAT(serial);
  if (ruta.empty()) {
    r.nError = 1;
    r.cError = "El número de certificado no es válido: " + std::string(serial);
    return r;
  }
  // Only an empty URL switches to the settings; an endpoint given by the caller is used as it
  // stands, timeouts included.
  if (repo.url.empty()) {
    repo.url = cfdi_xml::setting("SAT_URLCertificados");
    repo.caFile = cfdi_xml::setting("SAT_ArchivoCACertificados");
    repo.connectTimeout = std::chrono::seconds(10);
    repo.totalTimeout = std::chrono::seconds(30);
  }
  if (repo.url.empty()) {
    r.nError = 1;
    r.cError =
        "No se ha definido la dirección del repositorio de certificados del SAT ([SAT] URLCertificados).";
    return r;
  }
  while (!repo.url.empty() && repo.url.back() == '/') repo.url.pop_back();
  repo.url += "/rccf/" + ruta + std::string(serial) + ".cer";
  foundation::LOGDEBUG("Certificado del SAT: " + repo.url);

  net::HttpResponse answer;
  try {
    answer = net::httpsGet(repo);
  } catch (const std::exception& e) {
    r.nError = -1;
    r.cError = std::string("No se pudo descargar el certificado del SAT:\r\n") + e.what();
    return r;
  }
  if (answer.status != 200) {
    r.nError = -1;
    r.cError = "El repositorio del SAT no tiene el certificado " + std::string(serial) + " (HTTP " +
               std::to_string(answer.status) + ").";
    return r;
  }
  // Only the certificate asked for is kept: a page of errors or another certificate never replaces a file.
  TCertificadoSAT cert;
  cert.fromDer(answer.body);
  if (cert.nError != 0 || cert.cSerie != serial) {
    r.nError = 2;
    r.cError = "Lo descargado no es el certificado " + std::string(serial) + ".";
    return r;
  }
  r.archivo = satDir / (std::string(serial) + ".cer");
  try {
    core::replaceFileDurably(r.archivo, answer.body);
  } catch (const std::exception& e) {
    r.nError = 3;
    r.cError = std::string("No se pudo grabar el certificado:\r\n") + e.what();
    // Cleared so a caller sees no path when saving failed.
    r.archivo.clear();
  }
  return r;
}

}  // namespace noravik::cfdi_services
