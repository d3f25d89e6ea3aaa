/*
 * Wraps an OpenSSL X509 parsed from DER bytes, keeping the bytes beside it in an immutable Impl
 * that copies of a Certificate share through a shared pointer. Both fromFile and fromDer go
 * through fromDer's checks: the parse must consume the whole input, and both validity dates must
 * convert. The accessors then read the stored X509 through OpenSSL calls for the serial number,
 * subject entries, key usage and signature verification.
 */
#include "platform/crypto/certificate.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/crypto/openssl_util.h"

namespace noravik::crypto {

std::string readWholeFile(const std::filesystem::path& file) {
  // Binary mode keeps the DER bytes exactly as stored. The istreambuf_iterator pair reads to end
  // of file.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CryptoError("no se puede leer el archivo", "leer", {file.string()});
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

core::Timestamp toTimestamp(const ASN1_TIME* t) {
  std::tm tm{};
  // ASN1_TIME_to_tm returns 1 on success; a null time or any other result makes the certificate
  // unusable here.
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) throw CryptoError("fecha de vigencia no válida en el certificado");
  // tm_year counts years from 1900 and tm_mon counts months from 0, hence the two offsets.
  return core::Timestamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string entryValue(const X509_NAME_ENTRY* entry) {
  unsigned char* utf8 = nullptr;
  // ASN1_STRING_to_UTF8 allocates a buffer that the caller must free, so the bytes are copied out
  // before OPENSSL_free. A negative length means conversion failed, and it gives an empty value.
  int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  if (len < 0) return {};
  std::string value(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
  OPENSSL_free(utf8);
  return value;
}

}  // namespace

Certificate Certificate::fromDer(std::string_view der) {
  auto impl = std::make_shared<Impl>();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  impl->x509.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 advances p past the bytes it consumed. If trailing bytes remain after one
  // certificate, p stops short of the end and the input is refused.
  if (!impl->x509 || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    throw CryptoError("No es certificado");
  impl->der = std::string(der);
  Certificate c(std::move(impl));
  // Validity dates must be readable, or the certificate is of no use.
  c.notBefore();
  c.notAfter();
  return c;
}

Certificate Certificate::fromFile(const std::filesystem::path& file) {
  return fromDer(readWholeFile(file));
}

const std::string& Certificate::der() const {
  return impl_->der;
}

std::string Certificate::serialHex() const {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(impl_->x509.get()), nullptr);
  // A failed conversion gives an empty text. BN_bn2hex allocates its result, which is freed after
  // copying.
  if (!bn) return {};
  char* hex = BN_bn2hex(bn);
  std::string out = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(bn);
  return out;
}

std::string Certificate::serialDigits() const {
  std::string hex = serialHex();
  // The input must come in byte pairs of hex digits. Example: "33303031" splits into 33, 30, 30,
  // 31 and gives "3001". A pair such as "4A", or any second digit from A to F, gives an empty
  // text; an empty serial gives an empty text too.
  if (hex.size() % 2 != 0) return {};
  std::string digits;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (hex[i] != '3' || !std::isdigit(static_cast<unsigned char>(hex[i + 1]))) return {};
    digits += hex[i + 1];
  }
  return digits;
}

std::vector<std::pair<std::string, std::string>> Certificate::subject() const {
  std::vector<std::pair<std::string, std::string>> out;
  const X509_NAME* name = X509_get_subject_name(impl_->x509.get());
  int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    // Entries whose object has a known NID use its short name. Others fall back to the dotted
    // numeric OID, because the last argument 1 asks OBJ_obj2txt for numbers only.
    const char* sn = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
    std::string key;
    if (sn) {
      key = sn;
    } else {
      char buf[80];
      OBJ_obj2txt(buf, sizeof buf, X509_NAME_ENTRY_get_object(entry), 1);
      key = buf;
    }
    out.emplace_back(key, entryValue(entry));
  }
  return out;
}

std::string Certificate::subjectField(std::string_view name) const {
  std::string wanted(name);
  // A long name such as "commonName" resolves to a NID, and that NID to its short name "CN". The
  // entry key can then match either the given text, ignoring case, or that short name.
  int nid = OBJ_txt2nid(wanted.c_str());
  const char* sn = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
  for (const auto& [key, value] : subject()) {
    if (strcasecmp(key.c_str(), wanted.c_str()) == 0 || (sn && key == sn)) return value;
  }
  return {};
}

std::string Certificate::subjectLine() const {
  std::string line;
  // Each entry contributes "/key=value" in subject order; an empty subject gives an empty text.
  for (const auto& [key, value] : subject()) line += "/" + key + "=" + value;
  return line;
}

core::Timestamp Certificate::notBefore() const {
  return toTimestamp(X509_get0_notBefore(impl_->x509.get()));
}
core::Timestamp Certificate::notAfter() const {
  return toTimestamp(X509_get0_notAfter(impl_->x509.get()));
}

bool Certificate::allowsEncipherment() const {
  X509* x = impl_->x509.get();
  uint32_t usage = X509_get_key_usage(x);
  if (usage == UINT32_MAX) return false;  // no key usage extension at all
  // Any one of the three bits is enough.
  return (usage & (KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT)) != 0;
}

bool Certificate::verify(std::string_view data, std::string_view signature, Digest digest) const {
  // X509_get0_pubkey does not pass ownership, so the key is not freed here.
  EVP_PKEY* key = X509_get0_pubkey(impl_->x509.get());
  if (!key) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, evpDigest(digest), nullptr, key) != 1) return false;
  // EVP_DigestVerify returns 1 only for a valid signature. Both a mismatch (0) and an error
  // (negative) answer false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace noravik::crypto
