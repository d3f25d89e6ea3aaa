/*
 * Tests moving a company's installation key between workstations. companyKeyState tells whether a
 * workstation's key file is the one the company's users were made with, is missing, or belongs to
 * someone else. exportCompanyKey lets only a logged-in supervisor write the key, wrapped under a
 * passphrase. importCompanyKey on the second workstation needs that passphrase and a supervisor's
 * log-in before it replaces the local key file. seenFrom models the second workstation as the same
 * UserFiles with a different SecretStore key file.
 */
#include "shell/company_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/crypto/secret_store.h"
#include "user_fixture.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;
using testing::UsersFolder;

// The whole file as raw bytes, so key files can be compared exactly.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The company's users folder as a second workstation sees it: the same files, its own key file.
UserFiles seenFrom(const UserFiles& company, const fs::path& keyFile) {
  // Copies the folders and replaces only the secrets, so the two views differ in nothing but the
  // key.
  UserFiles files = company;
  files.secrets = std::make_shared<crypto::SecretStore>(keyFile);
  return files;
}

TEST(CompanyKey, ASecondWorkstationJoinsOnlyWithTheWrappedKeyAndASupervisor) {
  UsersFolder company;  // the first workstation's home holds the company's key
  company.addUser("SUPERVISOR", kLevelSupervisor, {}, "Jefe.de.2024");
  company.addUser("CAJA", 1, {4}, "Caja.de.2024");
  // Protected under the first workstation's key, and opened on the second one after the import to
  // prove both hold the same key.
  const std::string protectedClave = company.files.secrets->protect("clave-del-csd", "SAT/Clave");

  noravik::testing::TempDir secondHome;
  const fs::path secondKey = secondHome / "config" / "noravik" / "installation.key";
  const UserFiles second = seenFrom(company.files, secondKey);
  EXPECT_EQ(companyKeyState(company.files), CompanyKeyState::Ours);
  EXPECT_EQ(companyKeyState(second), CompanyKeyState::Missing);
  // Missing held while the second workstation had no key file. Once it makes a key of its own, the
  // state becomes Foreign.
  second.secrets->protect("x");  // the second workstation made a key of its own
  EXPECT_EQ(companyKeyState(second), CompanyKeyState::Foreign);
  EXPECT_NE(joiningMessage(CompanyKeyState::Foreign).find("llave de otra estación"), std::string::npos);
  EXPECT_NE(joiningMessage(CompanyKeyState::Missing).find("no tiene la llave"), std::string::npos);
  const std::string ownKey = readText(secondKey);

  // Export: supervisors only, a passphrase of 12 characters typed twice.
  const fs::path exported = secondHome / "llave.nvk";
  UserSession cashier(company.files);
  ASSERT_TRUE(cashier.logIn("CAJA", "Caja.de.2024").ok);
  EXPECT_EQ(exportCompanyKey(cashier, exported, "frase larga de paso", "frase larga de paso"),
            "Sólo un supervisor puede exportar la llave de la empresa.");
  cashier.logOut();
  UserSession first(company.files);
  ASSERT_TRUE(first.logIn("SUPERVISOR", "Jefe.de.2024").ok);
  // A passphrase under 12 characters and a confirmation that does not match are both refused, and
  // neither writes the file.
  EXPECT_NE(exportCompanyKey(first, exported, "corta", "corta"), "");
  EXPECT_NE(exportCompanyKey(first, exported, "frase larga de paso", "frase larga de pase"), "");
  EXPECT_FALSE(fs::exists(exported));
  ASSERT_EQ(exportCompanyKey(first, exported, "frase larga de paso", "frase larga de paso"), "");
  const std::string wrapped = readText(exported);
  const std::string companyKeyText = readText(company.files.secrets->keyFile());
  // Searches the export for a leading piece of the key file's text, to check that the key is not
  // copied into it as is.
  EXPECT_EQ(wrapped.find(companyKeyText.substr(0, 43)), std::string::npos) << "the key is never in clear";
  // All group and other permission bits are cleared, so only the owner can read the export.
  EXPECT_EQ(fs::status(exported).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);

  // Refusals leave the second workstation's key as it was.
  struct Refusal {
    const char* why;
    std::string passphrase, supervisor, password;
  };
  // Each refusal is checked on its own against the untouched key file: a wrong passphrase, a wrong
  // password and a non-supervisor.
  for (const Refusal& r : {Refusal{"wrong passphrase", "otra frase de paso", "SUPERVISOR", "Jefe.de.2024"},
                           Refusal{"wrong password", "frase larga de paso", "SUPERVISOR", "otra-clave"},
                           Refusal{"not a supervisor", "frase larga de paso", "CAJA", "Caja.de.2024"}}) {
    const KeyImport refused =
        importCompanyKey(second, exported, r.passphrase, r.supervisor, r.password, secondKey);
    EXPECT_NE(refused.error, "") << r.why;
    EXPECT_EQ(readText(secondKey), ownKey) << r.why;
  }
  // A key of another company opens with its passphrase but is not this company's.
  UsersFolder other;
  other.addUser("SUPERVISOR", kLevelSupervisor, {}, "Jefe.de.2024");
  UserSession otherSession(other.files);
  ASSERT_TRUE(otherSession.logIn("SUPERVISOR", "Jefe.de.2024").ok);
  const fs::path otherExport = secondHome / "otra.nvk";
  ASSERT_EQ(exportCompanyKey(otherSession, otherExport, "frase larga de paso", "frase larga de paso"), "");
  EXPECT_NE(
      importCompanyKey(second, otherExport, "frase larga de paso", "SUPERVISOR", "Jefe.de.2024", secondKey)
          .error,
      "");
  // An altered file is refused.
  std::string altered = wrapped;
  // Changes one character near the end, picking B or A so that the byte always differs from what
  // was there.
  altered[altered.size() - 6] = altered[altered.size() - 6] == 'A' ? 'B' : 'A';
  const fs::path alteredFile = secondHome / "alterada.nvk";
  std::ofstream(alteredFile, std::ios::binary) << altered;
  EXPECT_NE(
      importCompanyKey(second, alteredFile, "frase larga de paso", "SUPERVISOR", "Jefe.de.2024", secondKey)
          .error,
      "");
  EXPECT_EQ(readText(secondKey), ownKey);

  // The import: both workstations now log the same users in and read the same protected passwords.
  const KeyImport joined =
      importCompanyKey(second, exported, "frase larga de paso", "SUPERVISOR", "Jefe.de.2024", secondKey);
  ASSERT_EQ(joined.error, "");
  // The replaced key is written to a file set aside, not deleted.
  ASSERT_FALSE(joined.setAside.empty());
  EXPECT_EQ(readText(joined.setAside), ownKey) << "the workstation's own key is kept aside";
  EXPECT_EQ(companyKeyState(second), CompanyKeyState::Ours);
  EXPECT_EQ(second.secrets->fingerprint(), company.files.secrets->fingerprint());
  // The value protected on the first workstation opens on the second under the same label.
  EXPECT_EQ(second.secrets->unprotect(protectedClave, "SAT/Clave").reveal(), "clave-del-csd");
  struct stat st {};
  ASSERT_EQ(::stat(secondKey.c_str(), &st), 0);
  // The installed key file has no permission bits for group or others.
  EXPECT_EQ(st.st_mode & 077, 0u);
  first.logOut();
  UserSession joining(second);
  EXPECT_TRUE(joining.logIn("CAJA", "Caja.de.2024").ok);
  joining.logOut();
  EXPECT_TRUE(joining.logIn("SUPERVISOR", "Jefe.de.2024").ok);
  // Importing the same key again changes nothing and sets nothing aside.
  EXPECT_TRUE(
      importCompanyKey(second, exported, "frase larga de paso", "SUPERVISOR", "Jefe.de.2024", secondKey)
          .setAside.empty());
}

}  // namespace
}  // namespace noravik::shell
