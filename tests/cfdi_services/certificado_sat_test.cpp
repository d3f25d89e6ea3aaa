/*
 * Tests TCertificadoSAT, which reads a seal certificate from a directory into its number, RFCs,
 * holder name and validity, and the checks built on it: VALIDACERTIFICADO's start-up notice,
 * ZVALIDKEYCERT's key check and ZCERTPATHSAT's repository path. Certificates are made and written
 * by the test helpers. A FixedClock installed through ScopedClock stands for the current time, so
 * days left and validity follow from the timestamps each test sets. One test repeats its checks in
 * two time zones, because validity is an instant while the shown dates are local.
 */
#include "cfdi_services/certificado_sat.h"

#include <gtest/gtest.h>

#include "platform/core/local_time.h"
#include "test_certificates.h"
#include "test_support.h"
#include "time_zone.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using core::FixedClock;
using core::ScopedClock;
using core::Timestamp;
using noravik::testing::makeTestCertificate;
using noravik::testing::TempDir;
using noravik::testing::TestCertificateOptions;
using noravik::testing::writeFile;
using noravik::testing::writeTestCertificate;

TEST(CertificadoSAT, ReadsNumberRfcsNameAndValidityInProcess) {
  TempDir sat;
  TestCertificateOptions options;
  options.notBefore = Timestamp(2024, 5, 5, 18, 20, 0);
  options.notAfter = Timestamp(2028, 5, 5, 18, 20, 0);
  writeTestCertificate(makeTestCertificate(options), sat.path(), "empresa");
  // At this clock the certificate has exactly ten days left before its end, so nDias is 10.
  FixedClock clock(Timestamp(2028, 4, 25, 18, 20, 0));
  ScopedClock scoped(clock);

  TCertificadoSAT cert(sat.path(), "EMPRESA.CER");  // names compare without regard to case
  ASSERT_EQ(cert.nError, 0) << cert.cError;
  EXPECT_EQ(cert.cSerie, "30001000000500003416");
  EXPECT_EQ(cert.cRFC, "EKU9003173C9");
  EXPECT_EQ(cert.cRFCRepresentante, "XIQB891116QE4");
  EXPECT_EQ(cert.cRazonSocial, "EMPRESA DEMO & HIJOS");
  // The texts keep the date as yyyymmdd, then a dash and the time.
  EXPECT_EQ(cert.cNotBefore, "20240505 - 18:20:00");
  EXPECT_EQ(cert.cNotAfter, "20280505 - 18:20:00");
  EXPECT_EQ(cert.dNotAfter, core::Date(2028, 5, 5));
  EXPECT_EQ(cert.nDias, 10);
  EXPECT_TRUE(cert.lCSD);
  EXPECT_TRUE(cert.EsValido());
  // One second outside either end of the window is not valid.
  EXPECT_FALSE(cert.EsValido(Timestamp(2028, 5, 5, 18, 20, 1)));
  EXPECT_FALSE(cert.EsValido(Timestamp(2024, 5, 5, 18, 19, 59)));
  // Twelve hours earlier gives 10.5: from 25 April 06:20 to 5 May 18:20 is ten days and twelve
  // hours.
  EXPECT_EQ(cert.DiasxVencer(Timestamp(2028, 4, 25, 6, 20, 0)), core::Decimal::fromText("10.5"));
  // The certificate text is kept on one line, without newlines or PEM markers.
  EXPECT_EQ(cert.cCertificado.find('\n'), std::string::npos);
  EXPECT_EQ(cert.cCertificado.find("BEGIN"), std::string::npos);
  EXPECT_EQ(cert.cFile, "EMPRESA.CER");
  // Nothing is written next to the certificate.
  EXPECT_EQ(std::distance(fs::directory_iterator(sat.path()), fs::directory_iterator()), 2);
}

TEST(CertificadoSAT, WhatIsNotACertificateGivesErrorOne) {
  TempDir sat;
  auto made = makeTestCertificate({});
  writeFile(sat / "roto.cer", made.certificateDer.substr(0, 300));
  writeFile(sat / "llave.cer", made.keyDer);
  fs::create_directories(sat / "sub");
  writeTestCertificate(made, sat / "sub", "bueno");
  // Rejected names: empty, missing, a truncated DER, a key file, and any name with a directory
  // part, even one leading to a valid certificate.
  for (const char* name : {"", "falta.cer", "roto.cer", "llave.cer", "sub/bueno.cer", "../sub/bueno.cer"}) {
    TCertificadoSAT cert(sat.path(), name);
    EXPECT_EQ(cert.nError, 1) << name;
    EXPECT_EQ(cert.cError, "No es certificado");
    EXPECT_FALSE(cert.EsValido());
    // A failed read leaves no validity: EsValido is false and the days left are zero.
    EXPECT_EQ(cert.DiasxVencer(), 0);
  }
}

TEST(CertificadoSAT, AnEfirmaIsNotASealCertificate) {
  TempDir sat;
  TestCertificateOptions options;
  options.fiel = true;
  writeTestCertificate(makeTestCertificate(options), sat.path(), "fiel");
  TCertificadoSAT cert(sat.path(), "fiel.cer");
  EXPECT_EQ(cert.nError, 0);
  EXPECT_FALSE(cert.lCSD);
  // An e.firma reads without error, but lCSD is false and EsValido is false for it.
  EXPECT_FALSE(cert.EsValido(Timestamp(2025, 1, 1, 0, 0, 0)));
}

// The validity is an instant: a certificate issued a minute ago is valid at once and one that ended a
// minute ago is expired, wherever the station's clock stands; one that starts later is not valid yet
// and says from when, in local time.
TEST(CertificadoSAT, ValidityIsAnInstantWhateverTheTimeZone) {
  for (const char* zone : {"UTC", "America/Mexico_City"}) {
    SCOPED_TRACE(zone);
    noravik::testing::ScopedTimeZone tz(zone);
    const Timestamp local(2026, 12, 15, 9, 0, 0);
    // The certificate times are set in UTC around the same instant the local clock shows, so each
    // zone exercises the conversion.
    const Timestamp utc = core::utcFromLocal(local);
    FixedClock clock(local);
    ScopedClock scoped(clock);
    TempDir sat;
    const auto make = [&](const char* stem, const Timestamp& from, const Timestamp& to) {
      TestCertificateOptions options;
      options.notBefore = from;
      options.notAfter = to;
      writeTestCertificate(makeTestCertificate(options), sat.path(), stem);
      return TCertificadoSAT(sat.path(), std::string(stem) + ".cer");
    };
    // One certificate started a minute ago, one ended a minute ago, and one starts in an hour.
    const TCertificadoSAT nuevo = make("nuevo", utc.addSeconds(-60), utc.addSeconds(4 * 365 * 86400LL));
    const TCertificadoSAT vencido = make("vencido", utc.addSeconds(-4 * 365 * 86400LL), utc.addSeconds(-60));
    const TCertificadoSAT futuro = make("futuro", utc.addSeconds(3600), utc.addSeconds(4 * 365 * 86400LL));

    EXPECT_TRUE(nuevo.EsValido());
    EXPECT_FALSE(nuevo.AunNoVigente());
    // tNotBefore is given in local time, while cNotBefore keeps the UTC text.
    EXPECT_EQ(nuevo.tNotBefore, local.addSeconds(-60)) << "shown in local time";
    EXPECT_EQ(nuevo.cNotBefore, utc.addSeconds(-60).date().dtos() + " - " + utc.addSeconds(-60).timeText());
    EXPECT_EQ(VALIDACERTIFICADO(true, sat.path(), "nuevo.cer", "15").tipo, AvisoCertificado::Tipo::Ninguno);

    EXPECT_FALSE(vencido.EsValido());
    EXPECT_FALSE(vencido.AunNoVigente());
    // It ended 60 seconds ago: -60/86400 of a day is -0.000694 to six places.
    EXPECT_EQ(vencido.DiasxVencer(), core::Decimal::fromText("-0.000694"));
    // The date in the message is local: nine o'clock less one minute.
    EXPECT_EQ(VALIDACERTIFICADO(true, sat.path(), "vencido.cer", "15").texto,
              "Su Certificado de Sello Digital (CSD) se encuentra vencido el 15/12/2026 08:59:00.\r\n"
              "Verifique y Reintente");

    EXPECT_FALSE(futuro.EsValido());
    EXPECT_TRUE(futuro.AunNoVigente());
    // The start shown is local time plus one hour.
    EXPECT_EQ(VALIDACERTIFICADO(true, sat.path(), "futuro.cer", "15").texto,
              "Su Certificado de Sello Digital (CSD) es válido a partir de 15/12/2026 10:00:00.\r\n"
              "Reintente a partir de esa hora.");
  }
}

TEST(CertificadoSAT, StartUpCheckMessages) {
  TempDir sat;
  TestCertificateOptions options;
  options.notAfter = Timestamp(2030, 1, 11, 12, 0, 0);
  writeTestCertificate(makeTestCertificate(options), sat.path(), "csd");
  options.fiel = true;
  writeTestCertificate(makeTestCertificate(options), sat.path(), "fiel");
  FixedClock clock(Timestamp(2030, 1, 1, 0, 0, 0));
  ScopedClock scoped(clock);
  using Tipo = AvisoCertificado::Tipo;
  // The end is 11 January 12:00 and the clock reads 1 January 00:00, which is 10.5 days. A
  // threshold of 15 gives a notice, while 10 or an empty threshold gives none. A disabled check, a
  // missing name or file, and an e.firma each give their own text.
  struct Case {
    bool on;
    std::string file, days;
    Tipo tipo;
    std::string text;
  } cases[] = {
      {false, "", "15", Tipo::Ninguno, ""},
      {true, "", "15", Tipo::Alto, "No se ha definido el archivo de certificado.\r\narchivo.cer"},
      {true, "otro.cer", "15", Tipo::Alto,
       "No existe el archivo de certificado especificado.\r\n" + (sat.path() / "otro.cer").string()},
      {true, "fiel.cer", "15", Tipo::Alto,
       "Su certificado es una e.firma (FIEL), no un Certificado de Sello Digital (CSD).\r\nSeleccione el "
       "certificado (.cer) del CSD de la empresa y Reintente"},
      {true, "csd.cer", "15", Tipo::Informacion,
       "Su Certificado de Sello Digital (CSD) está por vencer en:\r\n10.5 Días 12:00:00 horas."},
      {true, "csd.cer", "10", Tipo::Ninguno, ""},
      {true, "csd.cer", "", Tipo::Ninguno, ""},
  };
  for (const auto& c : cases) {
    AvisoCertificado aviso = VALIDACERTIFICADO(c.on, sat.path(), c.file, c.days);
    EXPECT_EQ(aviso.tipo, c.tipo) << c.file << " " << c.days;
    EXPECT_EQ(aviso.texto, c.text);
  }
  // One second past the end; the message takes its date and time from tNotAfter.
  clock.set(Timestamp(2030, 1, 11, 12, 0, 1));
  const TCertificadoSAT csd(sat.path(), "csd.cer");
  EXPECT_EQ(VALIDACERTIFICADO(true, sat.path(), "csd.cer", "15").texto,
            "Su Certificado de Sello Digital (CSD) se encuentra vencido el " + csd.tNotAfter.date().toString() +
                " " + csd.tNotAfter.timeText() + ".\r\nVerifique y Reintente");
}

TEST(CertificadoSAT, KeyMustOpenAndBelongToTheCertificateAndTheMessageSaysWhy) {
  TempDir sat;
  auto made = makeTestCertificate({});
  writeTestCertificate(made, sat.path(), "csd");
  // A key from another generated certificate, half of the right key, and an empty file.
  writeFile(sat / "otra.key", makeTestCertificate({}, 1).keyDer);
  writeFile(sat / "corta.key", made.keyDer.substr(0, made.keyDer.size() / 2));
  writeFile(sat / "vacia.key", "");
  const std::string unreadable = "Llave Privada del CSD: no se puede leer la llave.\r\n";
  const std::string again = "\r\nCorrija y Reintente.";
  // The right password opens the key. The same password with one letter's case changed, or an
  // empty one, is refused. A short, empty or missing key is reported as unreadable with its path,
  // and a key given as the certificate fails the certificate read.
  struct Case {
    std::string cer, key, password, message;
  } cases[] = {
      {"csd.cer", "csd.key", "12345678a", ""},
      {"csd.cer", "csd.key", "12345678A",
       "Llave Privada del CSD: la contraseña de la llave no es correcta." + again},
      {"csd.cer", "csd.key", "", "Llave Privada del CSD: la contraseña de la llave no es correcta." + again},
      {"csd.cer", "otra.key", "12345678a",
       "Llave Privada del CSD: la llave no corresponde al certificado." + again},
      {"csd.cer", "corta.key", "12345678a", unreadable + (sat / "corta.key").string() + again},
      {"csd.cer", "vacia.key", "12345678a", unreadable + (sat / "vacia.key").string() + again},
      {"csd.cer", "falta.key", "12345678a", unreadable + (sat / "falta.key").string() + again},
      {"csd.key", "csd.key", "12345678a", "No es certificado"},
  };
  for (const auto& c : cases) {
    // The error starts at -1 so the test sees that each call writes it: 0 on success, 1 otherwise.
    int error = -1;
    std::string message;
    EXPECT_EQ(ZVALIDKEYCERT(sat.path(), c.cer, c.key, crypto::Secret(c.password), error, &message),
              c.message.empty())
        << c.key << " " << c.password;
    EXPECT_EQ(error, c.message.empty() ? 0 : 1);
    EXPECT_EQ(message, c.message);
  }
}

TEST(CertificadoSAT, RepositoryPath) {
  // Another number splits the same way (six digits, six digits, then three pairs) with its last
  // two digits left out; an empty number gives an empty path.
  EXPECT_EQ(ZCERTPATHSAT("30001000000500003416"), "300010/000005/00/00/34/");
  EXPECT_EQ(ZCERTPATHSAT(""), "");
}

}  // namespace
}  // namespace noravik::cfdi_services
