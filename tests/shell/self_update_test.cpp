/*
 * Tests the updater end to end. compareVersions is checked alone first. The SelfUpdate fixture
 * then builds an installation in a temporary folder, publishes files, a descriptor and a manifest
 * with ed25519 signatures to an FTP-over-TLS fake server, and runs ActualizacionSistema against
 * it. Each test calls SetUp's folders and keys first, then publish for the server side, then
 * update, and compares snapshot() before and after. The checks cover what a good update writes,
 * that every refused or failed update leaves the installation byte for byte as it was, that a run
 * killed at any step is undone from its journal at the next start, that a planted journal is set
 * aside, and the check made at start-up.
 */
#include "shell/self_update.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "child_process.h"
#include "data/datasource_process_flag.h"
#include "fakes/ftp_fake_server.h"
#include "fakes/test_tls.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/error.h"
#include "platform/crypto/crypto.h"
#include "test_support.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::writeFile;

// Only the sign of the result is compared, so any positive or negative value passes. The cases
// show that segments compare as numbers ("2.10.0" is above "2.9.0", unlike text order) and that
// missing trailing segments count as zero ("2.1" equals "2.1.0").
TEST(UpdateVersions, CompareSegmentBySegment) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {{"2.10.0", "2.9.0", 1},    {"2.9.0", "2.10.0", -1},   {"2.1", "2.1.0", 0},
               {"2.1.5", "2.2.0", -1},    {"2.1.5", "2.1.5", 0},     {"10.0", "9.99.99", 1},
               {"1.0.0.2", "1.0.0.1", 1}, {"1.0.1000", "1.0.999", 1}};
  for (const auto& c : cases) {
    const int r = compareVersions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  // Each malformed version must throw core::Error rather than compare: empty, an empty segment, a
  // letter, a sign, seven segments and an embedded space.
  for (const char* bad : {"", "2..1", "2.a", "-1.0", "1.2.3.4.5.6.7", "1 .2"})
    EXPECT_THROW(compareVersions(bad, "1.0"), core::Error) << bad;
}

// A file as the update server publishes it.
struct Published {
  std::string section;  // "Drivers", "Templates", ... or "changelog"
  std::string remote;   // under the server's root
  std::string bytes;
  // When set, publish appends it as a third field of the file's manifest line; the good update
  // expects the installed file's modification time to equal it.
  std::optional<int64_t> time;
};

// An installation, the maker's server (FTP over TLS) and its signing key.
struct SelfUpdate : ::testing::Test {
  testing::TempDir work;
  // Points the cache home into the temporary folder, so anything written there during a test is
  // removed with it.
  testing::ScopedEnv cache{"XDG_CACHE_HOME", (work / "cache").c_str()};
  testing::TlsCertificates tls;
  fs::path root = work / "remoto";
  fs::path install = work / "instalacion";
  // The installation's target folders, the SAT settings file and the main INI; SetUp creates each
  // parent and seeds them.
  UpdateFolders folders{install / "Sistema", install / "Drivers",        install / "Formatos",
                        install / "Datos",   install / "SAT" / "SAT.VQ", install / "Sistema" / "Noravik.Ini"};
  // key signs every manifest unless a case says otherwise; foreignKey is a second ed25519 key for
  // the "signed by another key" case.
  fs::path key = work / "fabricante.key", foreignKey = work / "otro.key";
  // PEM text of key's public half, handed to the updater as the only key it accepts.
  std::string publicKey;

  void SetUp() override {
    for (const fs::path& f : {folders.system, folders.drivers, folders.formats, folders.data,
                              folders.satIni.parent_path(), root / "Novelta"})
      fs::create_directories(f);
    // Seeds files the update must treat differently: Instalar.Tolv to be replaced with a .zbu
    // backup, a Recibo.z longer than the offered one to be kept, an existing Clientes.dbf that
    // must not be downloaded, and INI values that must survive.
    writeFile(folders.drivers / "Instalar.Tolv", "estructura vieja");
    writeFile(folders.formats / "Recibo.z", "formato del usuario, más nuevo y más largo que el ofrecido");
    writeFile(folders.data / "Clientes.dbf", "tabla existente");
    writeFile(folders.satIni,
              "[SAT]\r\nClave=protegida\r\n[FacturaLOPlus]\r\nURL=https://actual.example/\r\n");
    writeFile(folders.mainIni, "[CONFIG]\r\nSalir=.T.\r\n");
    // run throws on a non-zero exit, so a missing or failing openssl makes SetUp fail instead of
    // producing tests with no keys.
    run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()});
    run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", foreignKey.string()});
    run({"openssl", "pkey", "-in", key.string(), "-pubout", "-out", (work / "fabricante.pub").string()});
    publicKey = readFile(work / "fabricante.pub");
    // The fake server takes one PEM holding the certificate followed by its private key.
    writeFile(work / "servidor.pem", readFile(tls.server) + readFile(tls.serverKey));
  }

  // Runs a command and turns a non-zero exit into an exception carrying the command's output.
  static void run(const std::vector<std::string>& argv) {
    const auto r = testing::runCommand(argv);
    if (r.exitCode != 0) throw std::runtime_error(r.output);
  }

  // The files of a good update of version 1.2.0.
  std::vector<Published> goodFiles() {
    // Recibo.z is offered shorter and with an old time, so the installed one stays; Clientes.dbf
    // already exists, so it is skipped; the "changelog" entry lands in [Update] rather than in a
    // section.
    return {{"Drivers", "Novelta/Drivers/Instalar.Tolv", "estructura nueva", std::nullopt},
            {"Templates", "Novelta/Formatos/FacturaCFDi40.z", "formato nuevo", 1700000000},
            {"Templates", "Novelta/Formatos/Recibo.z", "corto", 1000},
            {"DataBases", "Novelta/Datos/Clientes.dbf", "no debe bajarse", std::nullopt},
            {"DataBases", "Novelta/Datos/Sucursal.dbf", "tabla nueva", std::nullopt},
            {"Help", "Novelta/Noravik.chm", "ayuda", std::nullopt},
            {"changelog", "Novelta/Drivers/CommandsVars.tolv", "comandos", std::nullopt}};
  }

  // Publishes the descriptor, the files and a manifest over them (plus `extra` lines), signed with
  // `signer` (none: unsigned).
  void publish(const std::string& version, const std::vector<Published>& files, const std::string& extra = {},
               std::optional<fs::path> signer = std::nullopt, const std::string& tamper = {}) {
    // The descriptor carries only the version; the start-up check reads it, and the "offered" case
    // overwrites it after publishing so it disagrees with the signed manifest.
    writeFile(root / "Novelta" / "Noravik.udz", "[Update]\r\nversion=" + version + "\r\n");
    // A std::map, so sections come out in name order whatever order the files are listed in.
    std::map<std::string, std::string> sections;
    std::string list = "[Files]\r\n";
    // The good update expects this message back with its '|' turned into a line break.
    std::string update = "[Update]\r\nversion=" + version + "\r\nnormalize=.T.\r\nmain=Novelta/noravik\r\n" +
                         "message=Nueva versi\xf3n|Gracias\r\n";
    // One counter across all sections, so keys run 1..N over the whole manifest rather than
    // restarting per section.
    int n = 0;
    for (const Published& f : files) {
      fs::create_directories((root / f.remote).parent_path());
      writeFile(root / f.remote, f.bytes);
      if (f.section == "changelog")
        update += "changelog=" + f.remote + "\r\n";
      else
        sections[f.section] += std::to_string(++n) + "=" + f.remote + "\r\n";
      // A [Files] line is remote=size,sha256[,time]; for example "estructura nueva" is 16 bytes,
      // giving "Novelta/Drivers/Instalar.Tolv=16,<hex digest>". Changelog files get a line too.
      list += f.remote + "=" + std::to_string(f.bytes.size()) + "," +
              crypto::digestHex(crypto::Digest::Sha256, f.bytes) +
              (f.time ? "," + std::to_string(*f.time) : std::string()) + "\r\n";
    }
    std::string text = update;
    for (const auto& [name, lines] : sections) text += "[" + name + "]\r\n" + lines;
    // extra goes last, so a case can add [PACs] or [INITs] settings, or a section naming a file
    // that has no [Files] line.
    text += list + extra;
    writeFile(root / "Novelta" / "Noravik.upz", text);
    // Clears the signature of an earlier publish, so an unsigned case does not inherit a valid
    // one.
    fs::remove(root / "Novelta" / "Noravik.upz.sig");
    // A signer of "-" publishes unsigned; no signer means the fixture's key. -rawin signs the file
    // itself, as ed25519 requires.
    if (signer.value_or(key) != fs::path("-"))
      run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", signer.value_or(key).string(), "-in",
           (root / "Novelta" / "Noravik.upz").string(), "-out",
           (root / "Novelta" / "Noravik.upz.sig").string()});
    // Tampering happens after signing: the named file gains one byte, so its size and digest no
    // longer match the signed manifest.
    for (const Published& f : files)
      if (!tamper.empty() && f.remote == tamper) writeFile(root / f.remote, f.bytes + "!");
  }

  // The CA file lets the updater verify the fake server's test certificate.
  UpdateServer server(const testing::FtpFakeServer& ftp) {
    UpdateServer s;
    s.server = ftp.address();
    s.user = "tolvane";
    s.password = "secreto";
    s.caFile = tls.ca.string();
    return s;
  }

  // Every file of the installation with its digest, but the descriptor and the process flag.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    // Maps each regular file's path relative to the installation to its SHA-256, so two snapshots
    // are equal only if no file was added, removed or changed.
    for (const auto& e : fs::recursive_directory_iterator(install)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      // rfind(..., 0) == 0 is a prefix test; the descriptor and every ZControl* file are left out
      // of the comparison.
      if (name == "Noravik.udz" || name.rfind("ZControl", 0) == 0) continue;
      files[fs::relative(e.path(), install).string()] =
          crypto::digestHex(crypto::Digest::Sha256, readFile(e.path()));
    }
    return files;
  }

  UpdateOutcome update(const testing::FtpFakeServer& ftp, UpdateRequest request = {"ADMIN", true, 1},
                       std::function<void(int)> applying = {}, bool acceptSettings = true) {
    ActualizacionSistema updater(folders, server(ftp), "Noravik", "1.0.0.1", publicKey);
    UpdateHooks hooks;
    // Every question is answered yes except one mentioning "configuraciones", which gets
    // acceptSettings; the "settings declined" case relies on this.
    hooks.confirm = [acceptSettings](const std::string& q) {
      return q.find("configuraciones") == std::string::npos || acceptSettings;
    };
    // applying receives a step number as the update applies files; the kill test uses it to end
    // the process at a chosen step.
    hooks.applying = std::move(applying);
    return updater.run(request, hooks);
  }
};

TEST_F(SelfUpdate, AGoodUpdateAppliesItsFilesSettingsAndFlags) {
  testing::FtpFakeServer ftp(root, work.path(), {.tlsCert = (work / "servidor.pem").string()});
  // The PACs line adds a URLCancela key and offers a URL the SAT file already has; the INITs line
  // offers Salir, which the main INI already has, and VerificaActualizar, which it lacks.
  publish("1.2.0", goodFiles(),
          "[PACs]\r\n1=FacturaLOPlus|URL=https://nuevo.example/|URLCancela=https://cancela.example/\r\n"
          "[INITs]\r\n1=CONFIG|Salir=.F.|VerificaActualizar=.T.\r\n");
  const UpdateOutcome done = update(ftp);
  ASSERT_EQ(done.kind, UpdateOutcome::Kind::Applied) << done.text;
  EXPECT_EQ(done.version, "1.2.0");
  EXPECT_NE(done.text.find("Nueva versión\r\nGracias"), std::string::npos) << done.text;
  EXPECT_NE(done.text.find("administrador de paquetes"), std::string::npos);

  EXPECT_EQ(readFile(folders.drivers / "Instalar.Tolv"), "estructura nueva");
  // The replaced file's former content is kept beside it with a .zbu suffix.
  EXPECT_EQ(readFile(folders.drivers / "Instalar.Tolv.zbu"), "estructura vieja");
  EXPECT_EQ(readFile(folders.drivers / "CommandsVars.tolv"), "comandos");
  EXPECT_EQ(readFile(folders.formats / "FacturaCFDi40.z"), "formato nuevo");
  struct stat st {};
  ASSERT_EQ(::stat((folders.formats / "FacturaCFDi40.z").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000000);
  // An older, shorter format and a table the company has are left alone.
  EXPECT_EQ(readFile(folders.formats / "Recibo.z"),
            "formato del usuario, más nuevo y más largo que el ofrecido");
  // No backup, because the shorter offered file was never written.
  EXPECT_FALSE(fs::exists(folders.formats / "Recibo.z.zbu"));
  EXPECT_EQ(readFile(folders.data / "Clientes.dbf"), "tabla existente");
  EXPECT_EQ(readFile(folders.data / "Sucursal.dbf"), "tabla nueva");
  EXPECT_EQ(readFile(folders.system / "Noravik.chm"), "ayuda");

  // Settings only where the installation has none.
  foundation::TIni sat(folders.satIni), main(folders.mainIni);
  // Settings are only added: the existing URL, the protected Clave and Salir=.T. keep their
  // values, while the absent keys are written.
  EXPECT_EQ(sat.entry("FacturaLOPlus", "URL"), "https://actual.example/");
  EXPECT_EQ(sat.entry("FacturaLOPlus", "URLCancela"), "https://cancela.example/");
  EXPECT_EQ(sat.entry("SAT", "Clave"), "protegida");
  EXPECT_EQ(main.entry("CONFIG", "Salir"), ".T.");
  EXPECT_EQ(main.entry("CONFIG", "VerificaActualizar"), ".T.");
  // normalize=.T. in the manifest's [Update] becomes a task flag for the next start (run by
  // StartupSequence::runUpdateTasks).
  EXPECT_EQ(main.entry("UpdateSys", "Normalize"), ".T.");
  EXPECT_EQ(main.entry("UpdateSys", "Last"), "10000001");
  EXPECT_EQ(installedVersion(folders.mainIni, "1.0.0.1"), "1.2.0");

  // After success, the journal and staging folder are gone and the process flag is lowered.
  EXPECT_FALSE(fs::exists(folders.system / ActualizacionSistema::kJournal));
  EXPECT_FALSE(fs::exists(folders.system / ActualizacionSistema::kStaging));
  EXPECT_FALSE(data::ZControlFlag(folders.system).inProgress());
  // The same update again is no longer news.
  EXPECT_EQ(update(ftp).kind, UpdateOutcome::Kind::UpToDate);
}

TEST_F(SelfUpdate, AnUpdateThatFailsACheckChangesNoFile) {
  testing::FtpFakeServer ftp(root, work.path(), {.tlsCert = (work / "servidor.pem").string()});
  // A server without TLS, used only by the "no TLS" case, whose message must name the
  // PermitirSinTLS setting.
  testing::FtpFakeServer plain(root, work.path());
  auto withUsers = goodFiles();
  withUsers.push_back({"Users", "Novelta/SUPERVISOR.AcZ", "usuario", std::nullopt});
  auto withLibs = goodFiles();
  withLibs.push_back({"Libs", "Novelta/libnoravik.so", "codigo", std::nullopt});
  auto climbing = goodFiles();
  // A remote name with "..", which would land outside the target folder.
  climbing.push_back({"Drivers", "Novelta/../x", "fuera", std::nullopt});
  struct Case {
    const char* what;
    std::string version;
    std::vector<Published> files;
    std::string extra;
    std::optional<fs::path> signer;
    std::string tamper;
    const char* expected;
    UpdateOutcome::Kind kind = UpdateOutcome::Kind::Failed;
    bool plainFtp = false;
    UpdateRequest request{"ADMIN", true, 1};
    bool acceptSettings = true;
    // nullptr keeps the descriptor publish wrote; otherwise the descriptor claims this version
    // while the signed manifest keeps the case's version.
    const char* offered = nullptr;  // the descriptor's version, when it differs from the manifest's
  } cases[] = {
      {"a changed byte",
       "1.2.0",
       goodFiles(),
       {},
       {},
       "Novelta/Formatos/FacturaCFDi40.z",
       "no es el que firmó"},
      {"unsigned", "1.2.0", goodFiles(), {}, fs::path("-"), {}, "no trae la firma"},
      {"signed by another key", "1.2.0", goodFiles(), {}, foreignKey, {}, "no es la del fabricante"},
      {"the same version",
       "1.0.0.1",
       goodFiles(),
       {},
       {},
       {},
       "No Existe Nueva Versión",
       UpdateOutcome::Kind::UpToDate},
      {"an older version",
       "0.9.9",
       goodFiles(),
       {},
       {},
       {},
       "No Existe Nueva Versión",
       UpdateOutcome::Kind::UpToDate},
      {"an older signed manifest offered as newer",
       "0.9.9",
       goodFiles(),
       {},
       {},
       {},
       "no es posterior",
       UpdateOutcome::Kind::Failed,
       false,
       {"ADMIN", true, 1},
       true,
       "9.0"},
      {"a name that climbs out", "1.2.0", climbing, {}, {}, {}, "no es válido"},
      {"user files", "1.2.0", withUsers, {}, {}, {}, "usuarios"},
      {"program libraries", "1.2.0", withLibs, {}, {}, {}, "librerías"},
      {"an unlisted setting",
       "1.2.0",
       goodFiles(),
       "[INITs]\r\n1=Dir|DIR_Datos=/tmp\r\n",
       {},
       {},
       "no puede cambiarlo"},
      {"the certificate's password",
       "1.2.0",
       goodFiles(),
       "[PACs]\r\n1=SAT|Clave=x\r\n",
       {},
       {},
       "no puede cambiarlo"},
      {"a provider without https",
       "1.2.0",
       goodFiles(),
       "[PACs]\r\n1=Nuevo|URL=http://x.example/\r\n",
       {},
       {},
       "https"},
      {"a file without its digest",
       "1.2.0",
       goodFiles(),
       "[Basculas]\r\n9=Novelta/bascula.ini\r\n",
       {},
       {},
       "resumen"},
      {"no TLS", "1.2.0", goodFiles(), {}, {}, {}, "PermitirSinTLS", UpdateOutcome::Kind::Failed, true},
      {"not a supervisor",
       "1.2.0",
       goodFiles(),
       {},
       {},
       {},
       "supervisor",
       UpdateOutcome::Kind::Refused,
       false,
       {"CAJA", false, 1}},
      {"another user on line",
       "1.2.0",
       goodFiles(),
       {},
       {},
       {},
       "conexiones de usuario",
       UpdateOutcome::Kind::Refused,
       false,
       {"ADMIN", true, 2}},
      {"settings declined",
       "1.2.0",
       goodFiles(),
       "[PACs]\r\n1=Nuevo|URL=https://x.example/\r\n",
       {},
       {},
       "no se aplicó",
       UpdateOutcome::Kind::Declined,
       false,
       {"ADMIN", true, 1},
       false},
  };
  // Taken once: every case must leave the installation equal to it, so a case that changed a file
  // would also show in later cases.
  const auto before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case republishes into the same server root; files earlier cases added stay on the
    // server but are absent from this manifest.
    publish(c.version, c.files, c.extra, c.signer, c.tamper);
    // Here the descriptor says 9.0 while the signed manifest says 0.9.9; the updater must go by
    // the manifest and fail with "no es posterior".
    if (c.offered)
      writeFile(root / "Novelta" / "Noravik.udz", "[Update]\r\nversion=" + std::string(c.offered) + "\r\n");
    const UpdateOutcome r = update(c.plainFtp ? plain : ftp, c.request, {}, c.acceptSettings);
    EXPECT_EQ(r.kind, c.kind) << r.text;
    EXPECT_NE(r.text.find(c.expected), std::string::npos) << r.text;
    // Besides the file set, each case must leave no raised process flag and no staging folder
    // behind.
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(data::ZControlFlag(folders.system).inProgress());
    EXPECT_FALSE(fs::exists(folders.system / ActualizacionSistema::kStaging));
  }
}

TEST_F(SelfUpdate, AnUpdateKilledWhileApplyingIsRolledBackAtTheNextStart) {
  testing::FtpFakeServer ftp(root, work.path(), {.tlsCert = (work / "servidor.pem").string()});
  publish("1.2.0", goodFiles(), "[INITs]\r\n1=CONFIG|VerificaActualizar=.T.\r\n");
  const auto before = snapshot();
  // Each step number is passed to the applying hook; the child process kills itself with SIGKILL
  // when the hook reports that step.
  for (int step : {0, 1, 2, 5, 9, 12, 14}) {
    SCOPED_TRACE(step);
    const pid_t child = testing::spawn([&] {
      const UpdateOutcome r = update(ftp, {"ADMIN", true, 1}, [step](int at) {
        if (at == step) ::raise(SIGKILL);
      });
      // Reached only if the step never came, so a step beyond the update's last one makes the
      // child fail rather than pass.
      throw std::runtime_error("not killed: " + r.text);
    });
    ASSERT_EQ(testing::waitExit(child), -1);
    // The journal must exist: the kill came after the update began recording what it changed.
    ASSERT_TRUE(fs::exists(folders.system / ActualizacionSistema::kJournal));
    // Recovery must undo every file written before the kill and delete the journal, leaving the
    // snapshot as before.
    EXPECT_TRUE(recoverInterruptedUpdate(folders).rolledBack);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(folders.system / ActualizacionSistema::kJournal));
  }
  // The flag the killed run left is stale; cleared, the update applies whole.
  data::ZControlFlag(folders.system).clearStale("ADMIN");
  // After the stale flag is cleared, the same published update applies completely.
  EXPECT_EQ(update(ftp).kind, UpdateOutcome::Kind::Applied);
  EXPECT_EQ(readFile(folders.drivers / "Instalar.Tolv"), "estructura nueva");
}

// Anyone who can write the shared system folder can plant an update's journal there: one that names a
// file no update writes, or that cannot be read, undoes nothing at the next start and is set aside.
TEST_F(SelfUpdate, AJournalNamingFilesNoUpdateWritesUndoesNothingAndIsSetAside) {
  // Targets outside the installation and a user file inside it that no update may write.
  const fs::path outside = work / "fuera.txt", users = install / "Usuarios" / "ADMIN.AcZ";
  fs::create_directories(users.parent_path());
  fs::create_directories(work / "otra");
  // A Basculas folder that is a symlink to a folder outside the installation, so a path through it
  // would escape.
  fs::create_directory_symlink(work / "otra", folders.drivers / "Basculas");
  // Starts inside the drivers folder but climbs two levels, ending outside the installation.
  const std::string dotted = (folders.drivers / ".." / ".." / "fuera.txt").string();
  const struct {
    const char* what;
    std::string lines;
  } cases[] = {
      {"ruta fuera de la instalación", "N\t" + outside.string() + "\n"},
      {"ruta que sube", "T\t" + dotted + "zu\nN\t" + dotted + "\n"},
      {"ruta relativa", "N\tfuera.txt\n"},
      {"archivo que ninguna actualización escribe", "R\t" + users.string() + "\n"},
      {"carpeta de básculas que es un enlace",
       "N\t" + (folders.drivers / "Basculas" / "fuera.txt").string() + "\n"},
      {"renglón ilegible", "N\t" + (folders.drivers / "Instalar.Tolv").string() + "\nborrar todo\n"},
  };
  // Each journal is a list of a letter, a tab and a path. The last case has one valid-looking line
  // and one unreadable line, and the whole journal must still be refused rather than partly
  // applied.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten before every case, so the comparison shows that this case's recovery did not touch
    // them.
    writeFile(outside, "intacto");
    writeFile(work / "otra" / "fuera.txt", "intacto");
    writeFile(users, "usuario");
    // A .zbu beside the user file gives a restoring line something to copy from; the user file
    // must still not change.
    writeFile(users.string() + ".zbu", "otro usuario");
    const auto before = snapshot();
    const fs::path journal = folders.system / ActualizacionSistema::kJournal;
    writeFile(journal, c.lines);
    const UpdateRecovery r = recoverInterruptedUpdate(folders);
    EXPECT_FALSE(r.rolledBack);
    // The refusal names the journal and the name it was set aside under.
    EXPECT_NE(r.refused.find("Actualizacion.jnl no se deshizo"), std::string::npos) << r.refused;
    EXPECT_NE(r.refused.find("Se apartó como Actualizacion.jnl.rechazado"), std::string::npos) << r.refused;
    EXPECT_FALSE(fs::exists(journal));
    // The journal is moved aside unchanged, then deleted, so the next case starts without it.
    EXPECT_EQ(readFile(journal.string() + ".rechazado"), c.lines);
    fs::remove(journal.string() + ".rechazado");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(readFile(outside), "intacto");
    EXPECT_EQ(readFile(work / "otra" / "fuera.txt"), "intacto");
  }
}

TEST_F(SelfUpdate, TheCheckAtStartHonoursItsSettingAndAnnouncesOnlyNewerVersions) {
  testing::FtpFakeServer ftp(root, work.path(), {.tlsCert = (work / "servidor.pem").string()});
  // Clears appdata, so only the CONFIG_VerificaActualizar values set below decide whether the
  // check runs.
  foundation::resetAppData();
  publish("1.2.0", goodFiles());
  ActualizacionSistema updater(folders, server(ftp), "Noravik", "1.0.0.1", publicKey);
  foundation::ZSETAPPDATA("CONFIG_VerificaActualizar", false);
  // With checking off, ZCHECKNOVELTA returns false without downloading the descriptor into the
  // system folder.
  EXPECT_FALSE(ZCHECKNOVELTA(updater));
  EXPECT_FALSE(fs::exists(folders.system / "Noravik.udz"));
  foundation::ZSETAPPDATA("CONFIG_VerificaActualizar", true);
  EXPECT_TRUE(ZCHECKNOVELTA(updater));
  // A newer version sets lNoveltaS and records the offered version on the updater.
  EXPECT_TRUE(foundation::appdataGet<bool>("lNoveltaS", false));
  EXPECT_EQ(updater.offered(), "1.2.0");
  publish("1.0.0.1", goodFiles());
  // Offering the installed version is no news: the call returns false and clears lNoveltaS.
  EXPECT_FALSE(ZCHECKNOVELTA(updater));
  EXPECT_FALSE(foundation::appdataGet<bool>("lNoveltaS", true));
}

}  // namespace
}  // namespace noravik::shell
