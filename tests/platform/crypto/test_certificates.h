#pragma once

#include <filesystem>
#include <string>

#include "platform/core/date.h"

namespace noravik::testing {

// A certificate (DER) and its password-encrypted PKCS#8 DER key, in the form the SAT issues them:
// subject with the RFC in x500UniqueIdentifier, serial number made of the ASCII codes of its digits.
struct TestCertificate {
  std::string certificateDer;
  std::string keyDer;
};

struct TestCertificateOptions {
  std::string rfc = "EKU9003173C9";
  std::string representativeRfc = "XIQB891116QE4";
  std::string name = "EMPRESA DEMO & HIJOS";
  std::string number = "30001000000500003416";  // 20 digits
  core::Timestamp notBefore{2020, 1, 1, 0, 0, 0};
  core::Timestamp notAfter{2035, 1, 1, 0, 0, 0};
  std::string password = "12345678a";
  bool fiel = false;  // an e.firma: key usage also allows encipherment and key agreement
};

// Keys are made once per program run and reused (RSA-2048 generation is slow): two calls with the
// same `keySlot` share the key pair.
TestCertificate makeTestCertificate(const TestCertificateOptions& options, int keySlot = 0);

// Writes both files as <dir>/<stem>.cer and <dir>/<stem>.key.
void writeTestCertificate(const TestCertificate& cert, const std::filesystem::path& dir,
                          const std::string& stem);

}  // namespace noravik::testing
