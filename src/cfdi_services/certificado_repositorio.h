#pragma once

// A certificate fetched from the SAT's public certificate repository by its number (a provider's or
// another issuer's CSD), over verified HTTPS. The repository's address is a setting: [SAT]
// URLCertificados ("https://host"), with [SAT] ArchivoCACertificados for extra trusted certificates
// (a test service).

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/net/https_client.h"

namespace noravik::cfdi_services {

// The repository path of a 20-digit certificate number: "300010/000004/00/00/24/"; empty for
// anything that is not 20 digits.
std::string ZCERTPATHSAT(std::string_view serial);

struct ResultadoCertificadoSAT {
  int nError = 0;  // 0 saved; 1 bad number or no address; -1 the repository could not be reached or
                   // has no such certificate; 2 what came is not that certificate; 3 it could not be saved
  std::string cError;
  std::filesystem::path archivo;  // `satDir` + serial + ".cer" when saved
};

// Downloads "/rccf/" + ZCERTPATHSAT(serial) + serial + ".cer" from the repository into `satDir` +
// serial + ".cer" (replaced whole, only with a certificate of that number). `repositorio` empty: the
// settings.
ResultadoCertificadoSAT GETCERTISAT(std::string_view serial, const std::filesystem::path& satDir,
                                    net::HttpsEndpoint repositorio = {});

}  // namespace noravik::cfdi_services
