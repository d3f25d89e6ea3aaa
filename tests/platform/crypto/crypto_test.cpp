/*
 * Tests the crypto layer against known vectors and against altered input. It covers base64, SHA
 * digests of strings and files, HMAC with a reusable prepared key, Ed25519 verification, scrypt
 * with bounded costs and comparison in constant time. The certificate and key tests use
 * makeTestCertificate to get a DER certificate and an encrypted PKCS#8 key. They then check
 * subject fields, serial forms, rejection of malformed input, password errors and RSA signatures
 * that verify only for the same data and digest.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include "platform/crypto/certificate.h"
#include "platform/crypto/private_key.h"
#include "test_certificates.h"
#include "test_support.h"

namespace noravik::crypto {
namespace {

using noravik::testing::makeTestCertificate;
using noravik::testing::TestCertificateOptions;

TEST(Base64, KnownVectorsAndRejects) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xff\xfe\x00", "//4A"}};
  for (const auto& c : cases) {
    // A literal stops at its first NUL, so c.plain holds only two bytes here; rebuilding it with
    // an explicit length of 3 puts the trailing zero byte back.
    std::string plain = c.plain == "\xff\xfe\x00" ? std::string("\xff\xfe\x00", 3) : c.plain;
    EXPECT_EQ(base64Encode(plain), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded), plain);
  }
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");  // line breaks as in PEM bodies
  // Each bad input breaks a different rule. In order: a character outside the alphabet, data after
  // padding, nonzero leftover bits before padding, a length of one, padding beyond the allowed
  // amount, and a length of three with no padding.
  for (const char* bad : {"Zm9v!", "Zg=a", "Zh==", "Z", "Zg===", "Zm8"})
    EXPECT_THROW(base64Decode(bad), CryptoError) << bad;
}

TEST(Digests, KnownValues) {
  EXPECT_EQ(digestHex(Digest::Sha256, "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digestHex(Digest::Sha1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// RFC 4231 and RFC 2202, test 2: a prepared key gives the one-shot HMAC, for every message and after a
// move, however many messages it has digested before.
TEST(Hmac, APreparedKeyDigestsAsTheOneShotForm) {
  // Writes each raw digest byte as two lowercase hex digits, high nibble first, so results compare
  // with the vectors' text.
  auto hex = [](const std::string& raw) {
    std::string out;
    for (unsigned char c : raw) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out;
  };
  const std::string message = "what do ya want for nothing?";
  EXPECT_EQ(hex(hmac(Digest::Sha256, "Jefe", message)),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmac(Digest::Sha1, "Jefe", message)), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  for (Digest d : {Digest::Sha256, Digest::Sha1}) {
    HmacKey key(d, "Jefe");
    EXPECT_EQ(key.of(message), hmac(d, "Jefe", message));
    // A second call and then an empty message must both match the one-shot form, so no state may
    // carry over from an earlier message.
    EXPECT_EQ(key.of(message), hmac(d, "Jefe", message));
    EXPECT_EQ(key.of(""), hmac(d, "Jefe", ""));
    HmacKey moved = std::move(key);
    EXPECT_EQ(moved.of(message), hmac(d, "Jefe", message));
  }
}

// RFC 8032, test 1: the empty message.
TEST(Ed25519, VerifiesTheKnownVectorAndNothingElse) {
  // Reads the hex two characters at a time; an odd trailing character would be ignored.
  auto bytes = [](std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
  };
  const std::string key = bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // The raw key follows a fixed prefix, is base64-encoded and goes between PEM markers, so
  // verifyEd25519 receives a PEM public key.
  const std::string pem = "-----BEGIN PUBLIC KEY-----\n" +
                          base64Encode(bytes("302a300506032b6570032100") + key) +
                          "\n-----END PUBLIC KEY-----\n";
  std::string signature = bytes(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5"
      "f059"
      "5bbe24655141438e7a100b");
  EXPECT_TRUE(verifyEd25519(pem, "", signature));
  EXPECT_FALSE(verifyEd25519(pem, "x", signature));
  // A shortened signature and one with a flipped bit must return false rather than throw; only
  // text that is not a key throws.
  EXPECT_FALSE(verifyEd25519(pem, "", signature.substr(1)));
  signature[10] ^= 1;
  EXPECT_FALSE(verifyEd25519(pem, "", signature));
  EXPECT_THROW(verifyEd25519("no es una clave", "", signature), CryptoError);
}

TEST(Digests, AFileIsDigestedBlockByBlockAsItsBytesAre) {
  noravik::testing::TempDir dir;
  // The 3 MiB buffer (3 << 20 bytes) is filled with i*131 mod 251, a pattern with a period of 251
  // bytes. No power-of-two block size divides that period, so successive blocks differ. The file
  // digest must equal the in-memory digest here, as well as for the three-byte and empty inputs.
  std::string big(3u << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  for (const std::string& bytes : {std::string("abc"), std::string(), big}) {
    noravik::testing::writeFile(dir / "f", bytes);
    EXPECT_EQ(fileDigestHex(Digest::Sha256, dir / "f"), digestHex(Digest::Sha256, bytes)) << bytes.size();
  }
  EXPECT_THROW(fileDigestHex(Digest::Sha256, dir / "no-existe"), CryptoError);
}

TEST(Scrypt, KnownVectorAndBoundedParameters) {
  // RFC 7914, section 12.
  std::string hex;
  for (unsigned char c : scrypt("password", "NaCl", 10, 8, 16, 64)) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_EQ(
      hex,
      "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727af"
      "b94a83ee6d8360cbdfa2cc0640");
  // Parameters read from a file cannot ask for unbounded memory or time.
  EXPECT_THROW(scrypt("x", "salt", 21, 8, 1, 32), CryptoError);
  // Each throw raises one cost argument above the accepted vector values: the first from 10 to 21
  // above, the second from 8 to 64, the third from 16 to 17.
  EXPECT_THROW(scrypt("x", "salt", 10, 64, 1, 32), CryptoError);
  EXPECT_THROW(scrypt("x", "salt", 10, 8, 17, 32), CryptoError);
  // equalConstantTime must also return false when the lengths differ, as with abc against ab.
  EXPECT_TRUE(equalConstantTime("abc", "abc"));
  EXPECT_FALSE(equalConstantTime("abc", "abd"));
  EXPECT_FALSE(equalConstantTime("abc", "ab"));
}

TEST(Certificate, ReadsTheSatFormOfSubjectSerialAndValidity) {
  TestCertificateOptions options;
  options.name = "JOSÉ NÚÑEZ & HIJOS";
  auto made = makeTestCertificate(options);
  Certificate cert = Certificate::fromDer(made.certificateDer);
  // serialHex gives the serial's bytes in hex and serialDigits gives the same bytes as text; when
  // the serial is not in that digit form, as with ABC below, serialDigits is empty.
  EXPECT_EQ(cert.serialDigits(), "30001000000500003416");
  EXPECT_EQ(cert.serialHex(), "3330303031303030303030353030303033343136");
  // subjectField accepts short or long attribute names, keeps values as stored, including a
  // leading space, and returns empty text for an absent attribute such as L.
  EXPECT_EQ(cert.subjectField("x500UniqueIdentifier"), "EKU9003173C9 / XIQB891116QE4");
  EXPECT_EQ(cert.subjectField("serialNumber"), " / XIQB891116MGRMZR05");
  EXPECT_EQ(cert.subjectField("CN"), "JOSÉ NÚÑEZ & HIJOS");
  EXPECT_EQ(cert.subjectField("commonName"), "JOSÉ NÚÑEZ & HIJOS");
  EXPECT_EQ(cert.subjectField("L"), "");
  // subjectLine writes each attribute as /name=value without escaping, so a value that contains a
  // slash appears as it is.
  EXPECT_EQ(
      cert.subjectLine(),
      "/CN=JOSÉ NÚÑEZ & HIJOS/name=JOSÉ NÚÑEZ & HIJOS/O=JOSÉ NÚÑEZ & HIJOS"
      "/x500UniqueIdentifier=EKU9003173C9 / XIQB891116QE4/serialNumber= / XIQB891116MGRMZR05/OU=Sucursal 1");
  EXPECT_EQ(cert.notBefore(), core::Timestamp(2020, 1, 1, 0, 0, 0));
  EXPECT_EQ(cert.notAfter(), core::Timestamp(2035, 1, 1, 0, 0, 0));
  EXPECT_FALSE(cert.allowsEncipherment());
  EXPECT_EQ(cert.der(), made.certificateDer);

  // With fiel set, the certificate that is made reports allowsEncipherment as true.
  options.fiel = true;
  EXPECT_TRUE(Certificate::fromDer(makeTestCertificate(options).certificateDer).allowsEncipherment());

  options.fiel = false;
  options.number = "ABC";  // not the SAT's digits form
  EXPECT_EQ(Certificate::fromDer(makeTestCertificate(options).certificateDer).serialDigits(), "");
}

TEST(Certificate, RejectsWhatIsNotOneDerCertificate) {
  auto made = makeTestCertificate({});
  // Only one whole certificate is accepted: empty or non-DER text, a half certificate, one with a
  // trailing byte and a DER private key all throw.
  const std::string inputs[] = {"", "not a certificate",
                                made.certificateDer.substr(0, made.certificateDer.size() / 2),
                                made.certificateDer + "x", made.keyDer};
  for (const auto& in : inputs) EXPECT_THROW(Certificate::fromDer(in), CryptoError);
}

TEST(PrivateKey, OpensWithItsPasswordOnlyAndMatchesItsCertificate) {
  auto made = makeTestCertificate({});
  Certificate cert = Certificate::fromDer(made.certificateDer);
  PrivateKey key = PrivateKey::fromEncryptedPkcs8Der(made.keyDer, Secret("12345678a"));
  EXPECT_TRUE(key.matches(cert));

  // keySlot 1 gives a different key, which must not match the certificate made with the default
  // slot.
  auto other = makeTestCertificate({}, /*keySlot=*/1);
  EXPECT_FALSE(PrivateKey::fromEncryptedPkcs8Der(other.keyDer, Secret("12345678a")).matches(cert));

  // A wrong or empty password gives WrongPassword, while truncated bytes, a certificate or empty
  // input give Malformed, so callers can tell the two apart.
  struct Case {
    std::string der, password;
    KeyError::Reason reason;
  } cases[] = {
      {made.keyDer, "12345678b", KeyError::Reason::WrongPassword},
      {made.keyDer, "", KeyError::Reason::WrongPassword},
      {made.keyDer.substr(0, made.keyDer.size() - 10), "12345678a", KeyError::Reason::Malformed},
      {made.certificateDer, "12345678a", KeyError::Reason::Malformed},
      {"", "12345678a", KeyError::Reason::Malformed},
  };
  for (const auto& c : cases) {
    try {
      PrivateKey::fromEncryptedPkcs8Der(c.der, Secret(c.password));
      ADD_FAILURE() << "key opened";
    } catch (const KeyError& e) {
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

TEST(PrivateKey, SignaturesVerifyOnlyForTheSameDataAndDigest) {
  auto made = makeTestCertificate({});
  Certificate cert = Certificate::fromDer(made.certificateDer);
  PrivateKey key = PrivateKey::fromEncryptedPkcs8Der(made.keyDer, Secret("12345678a"));
  const std::string data = "||4.0|A|1|2024-01-01T00:00:00|Ñ&á||";
  for (Digest d : {Digest::Sha256, Digest::Sha1}) {
    std::string sig = key.sign(data, d);
    // A 256-byte RSA signature means a 2048-bit modulus in the test key.
    EXPECT_EQ(sig.size(), 256u);
    EXPECT_TRUE(cert.verify(data, sig, d));
    EXPECT_FALSE(cert.verify(data + " ", sig, d));
    // The other digest does not verify, because the signature binds the digest algorithm as well
    // as the data.
    EXPECT_FALSE(cert.verify(data, sig, d == Digest::Sha256 ? Digest::Sha1 : Digest::Sha256));
    std::string bent = sig;
    // Flipping the low bit of byte 10 corrupts the signature while keeping its length.
    bent[10] ^= 1;
    EXPECT_FALSE(cert.verify(data, bent, d));
  }
  // RSA PKCS#1 v1.5 signatures are deterministic: the same data gives the same seal.
  EXPECT_EQ(key.sign(data, Digest::Sha256), key.sign(data, Digest::Sha256));
}

}  // namespace
}  // namespace noravik::crypto
