/*
 * Loads a password-encrypted PKCS#8 DER private key into an OpenSSL EVP_PKEY held by a shared
 * Impl, and signs data with it. For RSA keys, loading also prepares one PKCS#1 v1.5 signing
 * context per digest in Impl::signers. sign() duplicates the matching prepared context and signs a
 * digest it computes itself; without a prepared context it falls back to a full EVP_DigestSign.
 * Failure paths clear the OpenSSL error queue before throwing KeyError or CryptoError.
 */
#include "platform/crypto/private_key.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "platform/crypto/openssl_util.h"

namespace noravik::crypto {

namespace {

// Index into Impl::signers: Sha1 is slot 0, and any other digest is slot 1.
size_t signerOf(Digest d) {
  return d == Digest::Sha1 ? 0 : 1;
}

}  // namespace

PrivateKey PrivateKey::fromEncryptedPkcs8Der(std::string_view der, const Secret& password) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size()));
  // d2i advances p past what it parsed, so the whole input must be consumed: trailing bytes after
  // the structure are rejected as malformed, just like a parse failure.
  if (!sig || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    X509_SIG_free(sig);
    ERR_clear_error();
    throw KeyError(KeyError::Reason::Malformed, "el archivo no es una llave privada cifrada");
  }
  const std::string& pass = password.reveal();
  // Every failure of PKCS8_decrypt is reported as a wrong password, whatever its cause.
  PKCS8_PRIV_KEY_INFO* info = PKCS8_decrypt(sig, pass.data(), static_cast<int>(pass.size()));
  X509_SIG_free(sig);
  if (!info) {
    ERR_clear_error();
    throw KeyError(KeyError::Reason::WrongPassword, "contraseña de la llave privada incorrecta");
  }
  auto impl = std::make_shared<Impl>();
  impl->key.reset(EVP_PKCS82PKEY(info));
  PKCS8_PRIV_KEY_INFO_free(info);  // clears the key bytes it held
  if (!impl->key) {
    ERR_clear_error();
    throw KeyError(KeyError::Reason::Malformed, "la llave privada no se pudo leer");
  }
  // A key that is not RSA, or a context step that fails, leaves the slot null; sign() then takes
  // the general path, so loading still succeeds.
  for (Digest d : {Digest::Sha1, Digest::Sha256}) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, impl->key.get(), nullptr));
    if (ctx && EVP_PKEY_get_base_id(impl->key.get()) == EVP_PKEY_RSA && EVP_PKEY_sign_init(ctx.get()) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(ctx.get(), evpDigest(d)) == 1)
      impl->signers[signerOf(d)] = std::move(ctx);
  }
  // Clears errors left by any preparation attempt that failed, so they do not show up in later
  // OpenSSL calls.
  ERR_clear_error();
  return PrivateKey(std::move(impl));
}

PrivateKey PrivateKey::fromEncryptedPkcs8File(const std::filesystem::path& file, const Secret& password) {
  std::string der;
  try {
    // Any CryptoError from reading the file becomes a Malformed KeyError, so callers get the one
    // exception type of this loader.
    der = readWholeFile(file);
  } catch (const CryptoError&) {
    throw KeyError(KeyError::Reason::Malformed, "no se puede leer la llave privada");
  }
  return fromEncryptedPkcs8Der(der, password);
}

bool PrivateKey::matches(const Certificate& certificate) const {
  EVP_PKEY* pub = X509_get0_pubkey(certificate.impl().x509.get());
  // Compares the certificate's public key with this key; a certificate without a readable public
  // key gives false.
  bool same = pub && EVP_PKEY_eq(pub, impl_->key.get()) == 1;
  ERR_clear_error();
  return same;
}

std::string PrivateKey::sign(std::string_view data, Digest digest) const {
  // Fast path: a prepared context exists for this digest.
  if (const EVP_PKEY_CTX* ready = impl_->signers[signerOf(digest)].get()) {
    // The same PKCS#1 v1.5 signature, over the digest made here, with a copy of the prepared context.
    const std::string md = crypto::digest(digest, data);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_dup(ready));
    size_t len = 0;
    const auto* tbs = reinterpret_cast<const unsigned char*>(md.data());
    // The first call, with a null buffer, only reports the maximum signature size; the second
    // writes the signature and may lower len, hence the resize.
    if (ctx && EVP_PKEY_sign(ctx.get(), nullptr, &len, tbs, md.size()) == 1) {
      std::string out(len, '\0');
      if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, tbs, md.size()) == 1) {
        out.resize(len);
        return out;
      }
    }
    ERR_clear_error();
    throw CryptoError("no se pudo firmar");
  }
  // General path: hashes and signs in one operation, setting up a fresh context for every call.
  MdCtxPtr ctx(EVP_MD_CTX_new());
  size_t len = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, evpDigest(digest), nullptr, impl_->key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1) {
    ERR_clear_error();
    throw CryptoError("no se pudo firmar");
  }
  std::string out(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    ERR_clear_error();
    throw CryptoError("no se pudo firmar");
  }
  out.resize(len);
  return out;
}

}  // namespace noravik::crypto
