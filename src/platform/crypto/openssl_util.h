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

struct Certificate::Impl {
  X509Ptr x509;
  std::string der;
};

struct PrivateKey::Impl {
  PkeyPtr key;
};

inline const EVP_MD* evpDigest(Digest d) {
  return d == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
}

std::string readWholeFile(const std::filesystem::path& file);

}  // namespace noravik::crypto
