/*
 * Tests reading and saving the certificate settings that SAT.VQ keeps in its [SAT] section, where
 * the password Clave is stored protected with an installation key file held by
 * crypto::SecretStore. Each test writes SAT.VQ as CRLF text in a temp folder, calls
 * leerCertificadoSettings or grabarCertificadoSettings, and checks both the returned settings and
 * the raw file. A table covers every state a stored Clave can be in: what reading returns, whether
 * reading rewrites the file, and what it logs. Two more tests check that a save replaces the file
 * with a single rename, and that a key file others can read makes the save throw.
 */
#include "cfdi_services/certificado_settings.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "foundation/logs/debug.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// A plain Clave is read as it is and flagged claveEnClaro. The next save stores it protected and
// keeps the other sections and keys.
TEST(CertificadoSettings, PlainPasswordIsAcceptedAndProtectedAtTheNextSave) {
  TempDir tmp;
  fs::path sat = tmp / "sat";
  fs::create_directories(sat);
  // The key file lives under config/ in the temp folder. A second store with a different key file
  // stands for another installation at the end of this test.
  crypto::SecretStore secrets(tmp / "config/installation.key");
  writeFile(sat / "SAT.VQ",
            "[CFD]\r\nVersionXML=CFDV4.0\r\nPAC=DEMO\r\n\r\n[SAT]\r\nCertificado=csd.cer\r\nLlave=csd.key\r\n"
            "Clave=12345678a\r\nDias=15\r\n\r\n[DEMO]\r\nURL33=https://example.invalid/\r\n");
  CertificadoSettings s = leerCertificadoSettings(sat, secrets);
  EXPECT_EQ(s.certificado, "csd.cer");
  EXPECT_EQ(s.llave, "csd.key");
  EXPECT_EQ(s.clave.reveal(), "12345678a");
  EXPECT_EQ(s.dias, 15);
  EXPECT_TRUE(s.claveEnClaro);
  EXPECT_FALSE(s.claveIlegible);

  // Changing dias gives the save something to write besides the password.
  s.dias = 30;
  grabarCertificadoSettings(sat, s, secrets);
  std::string file = readFile(sat / "SAT.VQ");
  EXPECT_EQ(file.find("12345678a"), std::string::npos) << file;
  // "nvk1:" is the prefix the file shows for a protected value. The plain text must be gone from
  // the file.
  EXPECT_NE(file.find("Clave=nvk1:"), std::string::npos);
  EXPECT_NE(file.find("Llave=csd.key"), std::string::npos);  // an existing key keeps its spelling
  EXPECT_NE(file.find("Dias=30"), std::string::npos);
  EXPECT_NE(file.find("VersionXML=CFDV4.0"), std::string::npos);  // the other sections stay
  EXPECT_NE(file.find("URL33=https://example.invalid/"), std::string::npos);

  // The stored value runs from after "Clave=" (6 characters) to the next CRLF, the same cut
  // storedClave makes below.
  std::string stored = file.substr(file.find("Clave=") + 6);
  stored = stored.substr(0, stored.find("\r\n"));
  EXPECT_EQ(abrirClaveSAT(stored, secrets).reveal(), "12345678a");  // as the settings store holds it
  CertificadoSettings again = leerCertificadoSettings(sat, secrets);
  EXPECT_EQ(again.clave.reveal(), "12345678a");
  // Once read back protected, the password is no longer flagged as plain.
  EXPECT_FALSE(again.claveEnClaro);
  EXPECT_EQ(again.dias, 30);

  // Another installation (another key file) cannot read it: the password has to be typed again.
  CertificadoSettings elsewhere = leerCertificadoSettings(sat, crypto::SecretStore(tmp / "other.key"));
  // The other store cannot open the value, so reading flags claveIlegible and leaves clave empty.
  // The unprotected fields are still read.
  EXPECT_TRUE(elsewhere.claveIlegible);
  EXPECT_TRUE(elsewhere.clave.empty());
  EXPECT_EQ(elsewhere.certificado, "csd.cer");
}

// Returns the text after the first "Clave=" up to the next CRLF, or empty when the file has no
// such key.
std::string storedClave(const fs::path& file) {
  std::string text = readFile(file);
  size_t at = text.find("Clave=");
  if (at == std::string::npos) return {};
  text = text.substr(at + 6);
  return text.substr(0, text.find("\r\n"));
}

// What reading finds in [SAT] Clave, and what it leaves in the file and in the log.
TEST(CertificadoSettings, StoredPasswordsAsReadingFindsThem) {
  // Unchanged: reading must leave SAT.VQ byte for byte as it was. Protected: reading must rewrite
  // it with the password protected.
  enum class After { Unchanged, Protected };
  struct Case {
    std::string what;
    // Writes SAT.VQ (and spoils the key when the case asks for it); returns the stored Clave.
    std::function<std::string(const fs::path& sat, const crypto::SecretStore& secrets)> prepare;
    std::string clave;
    bool enClaro, ilegible;
    After after;
    std::string logged;  // a piece of the log line; empty: nothing logged
  };
  // Writes a plain password and answers it, since the plain text is also what the file stores.
  auto plain = [](const fs::path& sat, const crypto::SecretStore&) {
    writeFile(sat / "SAT.VQ", "[SAT]\r\nCertificado=csd.cer\r\nClave=12345678a\r\nDias=15\r\n");
    return std::string("12345678a");
  };
  // Builds a prepare step that saves the password through grabarCertificadoSettings, so the file
  // holds it as a real save protects it. It answers the stored text.
  auto saved = [](const std::string& clave) {
    return [clave](const fs::path& sat, const crypto::SecretStore& secrets) {
      CertificadoSettings s;
      s.certificado = "csd.cer";
      s.clave = crypto::Secret(clave);
      grabarCertificadoSettings(sat, s, secrets);
      return storedClave(sat / "SAT.VQ");
    };
  };
  const Case cases[] = {
      {"no password",
       [](const fs::path& sat, const crypto::SecretStore&) {
         // An empty Clave reads as an empty password with neither flag set, and nothing is
         // rewritten.
         writeFile(sat / "SAT.VQ", "[SAT]\r\nCertificado=csd.cer\r\nClave=\r\n");
         return std::string();
       },
       "", false, false, After::Unchanged, ""},
      {"protected", saved("12345678a"), "12345678a", false, false, After::Unchanged, ""},
      {"plain (an earlier version's, or put in place of a protected one)", plain, "12345678a", true, false,
       After::Protected, "SAT.VQ: la clave del certificado estaba sin proteger; se guardó protegida."},
      {"protected for another setting",
       [](const fs::path& sat, const crypto::SecretStore& secrets) {
         // The value is protected under another label ("FTP/Clave"), so it reads as unreadable
         // even with the right key file.
         const std::string other = secrets.protect("12345678a", "FTP/Clave");
         writeFile(sat / "SAT.VQ", "[SAT]\r\nClave=" + other + "\r\n");
         return other;
       },
       "", false, true, After::Unchanged, ""},
      {"altered",
       [&](const fs::path& sat, const crypto::SecretStore& secrets) {
         std::string stored = saved("12345678a")(sat, secrets);
         // Flips the third character from the end: 'A' becomes 'B' and anything else becomes 'A',
         // so the stored text always changes. For example, "...x12" becomes "...A12".
         stored[stored.size() - 3] = stored[stored.size() - 3] == 'A' ? 'B' : 'A';
         writeFile(sat / "SAT.VQ", "[SAT]\r\nClave=" + stored + "\r\n");
         return stored;
       },
       "", false, true, After::Unchanged, ""},
      {"plain, with a key file others can read",
       [&](const fs::path& sat, const crypto::SecretStore& secrets) {
         // Protecting a throwaway value makes the key file exist before its mode is loosened to
         // 0644.
         secrets.protect("x");
         ::chmod(secrets.keyFile().c_str(), 0644);
         return plain(sat, secrets);
       },
       "12345678a", true, false, After::Unchanged,
       "SAT.VQ: la clave del certificado está sin proteger y no se pudo proteger: la llave de la instalación "
       "no está protegida"},
      {"plain, with a key folder anyone can write",
       [&](const fs::path& sat, const crypto::SecretStore& secrets) {
         // Same as above, but loosens the key's folder to 0777. The expected log text is only the
         // tail of the message.
         secrets.protect("x");
         ::chmod(secrets.keyFile().parent_path().c_str(), 0777);
         return plain(sat, secrets);
       },
       "12345678a", true, false, After::Unchanged,
       "no se pudo proteger: la carpeta de la llave de la instalación no está protegida"},
  };
  // Each case gets its own temp folder, key file and log, so no case sees another's state.
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path sat = tmp / "sat";
    fs::create_directories(sat);
    crypto::SecretStore secrets(tmp / "config/installation.key");
    const fs::path log = tmp / "bitacora.txt";
    const fs::path previousLog = foundation::ZFILELOGDEBUG(log);
    c.prepare(sat, secrets);
    // Snapshot taken after prepare, so only changes made by the read count.
    const std::string before = readFile(sat / "SAT.VQ");
    CertificadoSettings s = leerCertificadoSettings(sat, secrets);
    foundation::ZFILELOGDEBUG(previousLog);
    ::chmod(secrets.keyFile().c_str(), 0600);
    ::chmod(secrets.keyFile().parent_path().c_str(), 0700);

    EXPECT_EQ(s.clave.reveal(), c.clave) << c.what;
    EXPECT_EQ(s.claveEnClaro, c.enClaro) << c.what;
    EXPECT_EQ(s.claveIlegible, c.ilegible) << c.what;
    const std::string after = readFile(sat / "SAT.VQ");
    if (c.after == After::Unchanged) {
      EXPECT_EQ(after, before) << c.what;
    } else {
      EXPECT_EQ(after.find("12345678a"), std::string::npos) << c.what;
      // The rewritten value must be protected, must open to the same password, and must leave the
      // other keys in place.
      EXPECT_TRUE(crypto::SecretStore::isProtected(storedClave(sat / "SAT.VQ"))) << c.what;
      EXPECT_EQ(abrirClaveSAT(storedClave(sat / "SAT.VQ"), secrets).reveal(), c.clave) << c.what;
      EXPECT_NE(after.find("Dias=15"), std::string::npos) << c.what;  // the rest of the file stays
      // A second read finds nothing plain left to protect, so the rewrite happens once only.
      EXPECT_FALSE(leerCertificadoSettings(sat, secrets).claveEnClaro) << c.what;  // once only
    }
    // A log file that was never created counts as an empty log.
    const std::string logged = fs::exists(log) ? readFile(log) : std::string();
    if (c.logged.empty()) {
      // When no message is expected, the log must not mention the password at all.
      EXPECT_EQ(logged.find("clave"), std::string::npos) << c.what << "\n" << logged;
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << c.what << "\n" << logged;
    }
    EXPECT_EQ(logged.find("12345678a"), std::string::npos) << c.what;  // never the password itself
  }
}

// Saving over a plain password replaces the file once, already protected: no copy of the file, not
// even a passing one, holds the password in plain.
TEST(CertificadoSettings, SavingWritesTheFileOnceAndProtected) {
  TempDir tmp;
  const fs::path sat = tmp / "sat";
  fs::create_directories(sat);
  crypto::SecretStore secrets(tmp / "config/installation.key");
  writeFile(sat / "SAT.VQ", "[SAT]\r\nCertificado=csd.cer\r\nClave=12345678a\r\n");
  // Non-blocking, so the read loop below ends when the queue is empty instead of waiting. The
  // watch is set before the save, so every event the save makes is queued.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // IN_MOVED_TO reports a file renamed into the folder, which is how a replace shows up.
  // IN_CLOSE_WRITE events are queued but not counted.
  ASSERT_GE(::inotify_add_watch(watch, sat.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  CertificadoSettings s;
  s.certificado = "nuevo.cer";
  s.llave = "nuevo.key";
  s.clave = crypto::Secret("12345678a");
  s.dias = 30;
  grabarCertificadoSettings(sat, s, secrets);
  int replaces = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if ((e->mask & IN_MOVED_TO) && std::string(e->name) == "SAT.VQ") ++replaces;
      // Events vary in length: a fixed header followed by e->len bytes of name, so each step skips
      // both.
      p += sizeof(inotify_event) + e->len;
    }
  ::close(watch);
  // Exactly one rename into SAT.VQ. A save that first wrote the plain password and then protected
  // it would show two.
  EXPECT_EQ(replaces, 1);
  const std::string file = readFile(sat / "SAT.VQ");
  EXPECT_EQ(file.find("12345678a"), std::string::npos) << file;
  EXPECT_NE(file.find("Certificado=nuevo.cer\r\nClave=nvk1:"), std::string::npos) << file;
  EXPECT_NE(file.find("LLave=nuevo.key\r\nDias=30\r\n"), std::string::npos) << file;
}

TEST(CertificadoSettings, MissingFileAndUnwritableKeyLeaveNothingHalfDone) {
  TempDir tmp;
  crypto::SecretStore secrets(tmp / "installation.key");
  // A folder without SAT.VQ reads as empty settings: no names, no password, zero dias, no flags.
  CertificadoSettings empty = leerCertificadoSettings(tmp.path(), secrets);
  EXPECT_EQ(empty.certificado, "");
  EXPECT_TRUE(empty.clave.empty());
  EXPECT_EQ(empty.dias, 0);
  EXPECT_FALSE(empty.claveEnClaro);

  // A key file others can read is refused, and the settings file is not touched.
  writeFile(tmp / "SAT.VQ", "[SAT]\r\nCertificado=viejo.cer\r\n");
  secrets.protect("x");
  // Adding read permission for others makes the key file unacceptable to the save.
  fs::permissions(secrets.keyFile(), fs::perms::others_read, fs::perm_options::add);
  CertificadoSettings s;
  s.certificado = "nuevo.cer";
  s.clave = crypto::Secret("12345678a");
  // The save throws core::Error before touching SAT.VQ, which keeps its old content byte for byte.
  EXPECT_THROW(grabarCertificadoSettings(tmp.path(), s, secrets), core::Error);
  EXPECT_EQ(readFile(tmp / "SAT.VQ"), "[SAT]\r\nCertificado=viejo.cer\r\n");
}

}  // namespace
}  // namespace noravik::cfdi_services
