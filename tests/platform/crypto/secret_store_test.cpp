#include "platform/crypto/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace noravik::crypto {
namespace {

namespace fs = std::filesystem;
using noravik::testing::TempDir;

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SecretStore, ProtectsWithAKeyFileOnlyItsOwnerCanRead) {
  TempDir tmp;
  SecretStore store(tmp / "cfg/noravik/installation.key");
  std::string stored = store.protect("12345678a", "SAT/Clave");
  EXPECT_TRUE(SecretStore::isProtected(stored));
  EXPECT_EQ(stored.find("12345678a"), std::string::npos);
  EXPECT_EQ(modeOf(store.keyFile()), 0600u);
  EXPECT_EQ(modeOf(store.keyFile().parent_path()), 0700u);
  EXPECT_EQ(store.unprotect(stored, "SAT/Clave").reveal(), "12345678a");
  // A fresh nonce each time: the same password never gives the same text.
  EXPECT_NE(store.protect("12345678a", "SAT/Clave"), stored);
  // Another object over the same key file (another workstation with its copy) opens it too.
  EXPECT_EQ(SecretStore(store.keyFile()).unprotect(stored, "SAT/Clave").reveal(), "12345678a");
  EXPECT_EQ(store.unprotect(store.protect("", "x"), "x").reveal(), "");
}

TEST(SecretStore, AuthenticatesDataPerPurposeAndKey) {
  TempDir tmp;
  SecretStore store(tmp / "cfg/installation.key");
  EXPECT_THROW(store.verify("datos", std::string(32, 'x'), "usuario:CAJA"), CryptoError);  // no key yet
  const std::string mac = store.authenticate("datos", "usuario:CAJA");
  EXPECT_TRUE(store.verify("datos", mac, "usuario:CAJA"));
  EXPECT_FALSE(store.verify("datoS", mac, "usuario:CAJA"));
  EXPECT_FALSE(store.verify("datos", mac, "usuario:JEFE"));
  SecretStore other(tmp / "otra/installation.key");
  EXPECT_NE(other.authenticate("datos", "usuario:CAJA"), mac);
}

TEST(SecretStore, OldPlainValuesPassUnchanged) {
  TempDir tmp;
  SecretStore store(tmp / "installation.key");
  EXPECT_FALSE(SecretStore::isProtected("12345678a"));
  EXPECT_EQ(store.unprotect("12345678a").reveal(), "12345678a");
  EXPECT_FALSE(fs::exists(store.keyFile()));  // reading plain values needs no key
}

TEST(SecretStore, RefusesValuesItCannotTrust) {
  TempDir tmp;
  SecretStore store(tmp / "installation.key");
  std::string stored = store.protect("secreto", "SAT/Clave");
  std::string altered = stored;
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  const std::string cases[] = {altered, "nvk1:", "nvk1:@@@@", stored.substr(0, 20)};
  for (const auto& c : cases) EXPECT_THROW(store.unprotect(c, "SAT/Clave"), CryptoError) << c;
  // Bound to its purpose: it cannot be moved to another setting.
  EXPECT_THROW(store.unprotect(stored, "Mail/Clave"), CryptoError);
  // Another installation's key does not open it.
  SecretStore other(tmp / "other.key");
  EXPECT_THROW(other.unprotect(stored, "SAT/Clave"), CryptoError);  // no key file there yet
  other.protect("x");
  EXPECT_THROW(other.unprotect(stored, "SAT/Clave"), CryptoError);
}

TEST(SecretStore, RefusesAKeyOthersCanReadOrSwap) {
  struct Case {
    mode_t file, folder;
    bool refused;
  } cases[] = {
      {0600, 0700, false}, {0600, 0755, false}, {0644, 0700, true}, {0640, 0700, true},
      {0604, 0700, true},  {0600, 0777, true},  {0600, 0770, true}, {0600, 01777, true},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    SecretStore store(tmp / "cfg/installation.key");
    const std::string stored = store.protect("secreto");
    chmod(store.keyFile().c_str(), c.file);
    chmod(store.keyFile().parent_path().c_str(), c.folder);
    const std::string what = std::to_string(c.file) + "/" + std::to_string(c.folder);
    if (c.refused) {
      EXPECT_THROW(store.unprotect(stored), CryptoError) << what;
      EXPECT_THROW(store.protect("otro"), CryptoError) << what;
    } else {
      EXPECT_EQ(store.unprotect(stored).reveal(), "secreto") << what;
    }
    chmod(store.keyFile().c_str(), 0600);
    chmod(store.keyFile().parent_path().c_str(), 0700);
    EXPECT_EQ(store.unprotect(stored).reveal(), "secreto") << what;
  }
  // A folder made for a new key is closed to others, whatever it would get by default.
  TempDir tmp;
  const mode_t mask = umask(0);
  SecretStore fresh(tmp / "nueva/installation.key");
  fresh.protect("x");
  umask(mask);
  EXPECT_EQ(modeOf(fresh.keyFile().parent_path()), 0700u);
}

TEST(SecretStore, DefaultKeyFileIsInTheUserConfigFolder) {
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(SecretStore::defaultKeyFile(), fs::path("/tmp/xdg-test/noravik/installation.key"));
  unsetenv("XDG_CONFIG_HOME");
}

TEST(PassphraseWrap, TheLabelAndEveryByteAreBoundToTheSeal) {
  const std::string wrapped = wrapUnderPassphrase("secreto", "frase de paso", "respaldo");
  EXPECT_EQ(unwrapUnderPassphrase(wrapped, "frase de paso", "respaldo").reveal(), "secreto");
  EXPECT_THROW(unwrapUnderPassphrase(wrapped, "frase de paso", "llave"), CryptoError);
  // A planted cost that would take all the memory is refused before any work.
  std::string costly = wrapped;
  costly.replace(costly.find("ln=17"), 5, "ln=30");
  EXPECT_THROW(unwrapUnderPassphrase(costly, "frase de paso", "respaldo"), CryptoError);
  std::string cheaper = wrapped;
  cheaper.replace(cheaper.find("ln=17"), 5, "ln=16");
  EXPECT_THROW(unwrapUnderPassphrase(cheaper, "frase de paso", "respaldo"), CryptoError);
  EXPECT_THROW(unwrapUnderPassphrase("basura", "frase de paso", "respaldo"), CryptoError);
  // A store made from a wrapped key holds it in memory: same mark, same protected values.
  TempDir dir;
  SecretStore original(dir / "k" / "installation.key");
  const std::string sealed = original.protect("clave", "SAT/Clave");
  const SecretStore carried = SecretStore::fromWrapped(original.exportKey("frase de paso"), "frase de paso");
  EXPECT_EQ(carried.fingerprint(), original.fingerprint());
  EXPECT_EQ(carried.unprotect(sealed, "SAT/Clave").reveal(), "clave");
  EXPECT_FALSE(fs::exists(carried.keyFile()));
}

}  // namespace
}  // namespace noravik::crypto
