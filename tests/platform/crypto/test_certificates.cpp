/*
 * Builds a self-signed RSA certificate and its password-encrypted PKCS#8 key, both as DER bytes,
 * for tests that need certificate files. keyForSlot creates one 2048-bit key per slot the first
 * time that slot is asked for, and later calls get the same key. makeTestCertificate fills the
 * subject from the options, sets the validity and key usage, and signs the certificate with that
 * key. It then copies the certificate and the encrypted key out of memory BIOs into strings.
 * writeTestCertificate writes both strings to files.
 */
#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

namespace noravik::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

EVP_PKEY* keyForSlot(int slot) {
  // The map lives until the program ends, so its keys stay valid for every later call.
  static std::map<int, std::unique_ptr<EVP_PKEY, KeyFree>> keys;  // made once, freed at the program's end
  auto& key = keys[slot];
  if (!key) key.reset(EVP_RSA_gen(2048));
  // A failed generation leaves an empty entry, so the next call for the same slot tries again
  // instead of returning null.
  if (!key) throw std::runtime_error("RSA key generation failed");
  return key.get();
}

void addEntry(X509_NAME* name, const char* field, const std::string& value) {
  // A length of -1 makes OpenSSL take the string up to its terminator, and location -1 appends the
  // field at the end of the subject.
  if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) != 1)
    throw std::runtime_error(std::string("cannot add subject field ") + field);
}

ASN1_TIME* asn1Time(const core::Timestamp& t) {
  // The tm fields are offset: the year counts from 1900 and the month from 0, so 2035-01-01 gives
  // tm_year 135 and tm_mon 0; timegm reads the fields as UTC.
  std::tm tm{};
  tm.tm_year = t.date().year() - 1900;
  tm.tm_mon = t.date().month() - 1;
  tm.tm_mday = t.date().day();
  tm.tm_hour = t.hour();
  tm.tm_min = t.minute();
  tm.tm_sec = t.second();
  return ASN1_TIME_set(nullptr, timegm(&tm));
}

std::string bioBytes(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The explicit length keeps any zero bytes in the DER.
  return std::string(data, static_cast<size_t>(len));
}

}  // namespace

TestCertificate makeTestCertificate(const TestCertificateOptions& options, int keySlot) {
  EVP_PKEY* key = keyForSlot(keySlot);
  X509* x = X509_new();
  X509_set_version(x, 2);
  // BN_bin2bn reads the characters' bytes as a big-endian number, so the serial is built from the
  // digits' ASCII codes: "30" becomes 0x3330.
  BIGNUM* serial = BN_bin2bn(reinterpret_cast<const unsigned char*>(options.number.data()),
                             static_cast<int>(options.number.size()), nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x));
  BN_free(serial);
  X509_NAME* name = X509_get_subject_name(x);
  addEntry(name, "CN", options.name);
  addEntry(name, "name", options.name);
  addEntry(name, "O", options.name);
  addEntry(name, "x500UniqueIdentifier", options.rfc + " / " + options.representativeRfc);
  addEntry(name, "serialNumber", " / XIQB891116MGRMZR05");
  if (!options.fiel) addEntry(name, "OU", "Sucursal 1");
  X509_set_issuer_name(x, name);
  ASN1_TIME* nb = asn1Time(options.notBefore);
  ASN1_TIME* na = asn1Time(options.notAfter);
  // The set1 calls copy the times, so freeing them right after is fine.
  X509_set1_notBefore(x, nb);
  X509_set1_notAfter(x, na);
  ASN1_TIME_free(nb);
  ASN1_TIME_free(na);
  X509_set_pubkey(x, key);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  const char* usage = options.fiel ? "critical,digitalSignature,nonRepudiation,dataEncipherment,keyAgreement"
                                   : "critical,digitalSignature,nonRepudiation";
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_key_usage, usage);
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
  X509_sign(x, key, EVP_sha256());

  TestCertificate out;
  BIO* cbio = BIO_new(BIO_s_mem());
  i2d_X509_bio(cbio, x);
  out.certificateDer = bioBytes(cbio);
  BIO_free(cbio);
  X509_free(x);

  BIO* kbio = BIO_new(BIO_s_mem());
  // The key is encrypted with triple-DES CBC under the options' password. Its length is passed
  // explicitly, so the password is not cut at a zero byte.
  if (i2d_PKCS8PrivateKey_bio(kbio, key, EVP_des_ede3_cbc(), const_cast<char*>(options.password.data()),
                              static_cast<int>(options.password.size()), nullptr, nullptr) != 1)
    throw std::runtime_error("cannot write the encrypted key");
  out.keyDer = bioBytes(kbio);
  BIO_free(kbio);
  return out;
}

void writeTestCertificate(const TestCertificate& cert, const std::filesystem::path& dir,
                          const std::string& stem) {
  // Each temporary stream is flushed and closed at the end of its own statement.
  std::ofstream(dir / (stem + ".cer"), std::ios::binary) << cert.certificateDer;
  std::ofstream(dir / (stem + ".key"), std::ios::binary) << cert.keyDer;
}

}  // namespace noravik::testing
