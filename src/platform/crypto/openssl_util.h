#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "platform/crypto/certificate.h"
#include "platform/crypto/private_key.h"

// Shared by the sources of this folder only.
namespace noravik::crypto {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

struct Certificate::Impl {
  X509Ptr x509;
  std::string der;
};

struct PrivateKey::Impl {
  PkeyPtr key;
  // A signing context made ready once per digest (SHA-1, SHA-256), copied for each signature:
  // preparing one costs a good part of what the digest and the RSA operation cost for a short text.
  // None when the key does not take one (each signature then prepares its own).
  PkeyCtxPtr signers[2];
};

inline const EVP_MD* evpDigest(Digest d) {
  return d == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
}

std::string readWholeFile(const std::filesystem::path& file);

}  // namespace noravik::crypto
