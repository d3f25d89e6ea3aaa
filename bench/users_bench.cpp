// The user files of a company with 1,000 users: counting who is logged in, reading and writing one
// file (the password hash computed once, aside), one password check, the log-in window filled with
// every user and the users window with the rights tree of a whole menu, offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "bench_support.h"
#include "offscreen_main.h"
#include "platform/crypto/secret_store.h"
#include "shell/user_control.h"
#include "shell/user_login.h"
#include "shell/user_session.h"

namespace {

using namespace noravik::shell;
namespace fs = std::filesystem;

// Users are numbered 0 to 999: user 0 is named SUPERVISOR and the others USUARIO1 to USUARIO999.
constexpr int kUsers = 1000;

// A users folder with 1,000 users, every tenth logged in by this process.
struct Company {
  noravik::bench::BenchFolder folder{"users"};
  UserFiles files;
  // The users locked in the constructor are kept here, so the ZUser objects that called Lock live
  // as long as the Company does.
  std::vector<std::unique_ptr<ZUser>> online;
  // Logged in as SUPERVISOR at the end of the constructor; the log-in and rights windows are built
  // on it.
  std::unique_ptr<UserSession> session;

  Company() {
    files.usersFolder = folder.path() / "Usuarios";
    files.tempFolder = folder.path() / "Temp";
    files.secrets =
        std::make_shared<noravik::crypto::SecretStore>(folder.path() / "llave" / "installation.key");
    fs::create_directories(files.usersFolder);
    // SetPassword is called once, on this model, and each saved user takes the model's settings
    // through copyFrom instead of setting the password itself.
    ZUser model(files);
    model.nLevel = 2;
    // Sets every third right starting at 1: 1, 4, 7 and so on up to kRightsCount.
    for (int r = 1; r <= kRightsCount; r += 3) model.ItemSet(r, true);
    model.SetPassword("Secreta.2024");
    for (int i = 0; i < kUsers; ++i) {
      ZUser user(files);
      user.Reset(i == 0 ? std::string("SUPERVISOR") : "USUARIO" + std::to_string(i));
      user.copyFrom(model);
      // These run after copyFrom, so user 0 ends with the supervisor level instead of the model's
      // level 2.
      if (i == 0) {
        user.nLevel = kLevelSupervisor;
        user.OptionsEnable();
      }
      user.Save();
      // True for i = 1, 11, 21 … 991, which is 100 users; a separate ZUser is reset to the saved
      // name and takes the lock.
      if (i % 10 == 1) {
        auto held = std::make_unique<ZUser>(files);
        held->Reset(user.cName);
        held->Lock();
        online.push_back(std::move(held));
      }
    }
    // Created only after every user file is saved, so logIn finds the SUPERVISOR file.
    session = std::make_unique<UserSession>(files);
    session->logIn("SUPERVISOR", "Secreta.2024");
  }
};

// Null until it is set; every benchmark dereferences it, so a Company must exist before any of
// them runs.
Company* company = nullptr;

void BM_UsersLogged(benchmark::State& state) {
  int count = 0;
  // The count is assigned on every pass, and the value from the last pass is reported as the
  // "logged" counter.
  for (auto _ : state) benchmark::DoNotOptimize(count = ZUSERLOGGED(company->files));
  state.counters["logged"] = count;
}

void BM_UserFileRead(benchmark::State& state) {
  ZUser user(company->files);
  // The same ZUser reopens the same file on each pass.
  for (auto _ : state) benchmark::DoNotOptimize(user.Open("USUARIO500"));
}

void BM_UserFileWrite(benchmark::State& state) {
  ZUser user(company->files);
  // Opened once, outside the timed loop, so each pass times only Save.
  user.Open("USUARIO500");
  for (auto _ : state) user.Save();
}

void BM_UserFileEncode(benchmark::State& state) {
  ZUser user(company->files);
  user.Open("USUARIO500");
  // Times only Encode's result, with no file written.
  for (auto _ : state) benchmark::DoNotOptimize(user.Encode());
}

void BM_PasswordCheck(benchmark::State& state) {
  ZUser user(company->files);
  user.Open("USUARIO500");
  for (auto _ : state) benchmark::DoNotOptimize(user.PassWOk("Secreta.2024"));
}

// A new window is built and filled on each pass; reading the combo's count keeps that work from
// being discarded.
void BM_LogInWindow(benchmark::State& state) {
  for (auto _ : state) {
    ZUserLogIn window(*company->session);
    window.FormInitialize();
    benchmark::DoNotOptimize(window.oCombobox1->count());
  }
}

// A menu as large as the program's: 12 menus of 20 items, 8 of them with a sub-menu of 6, a toolbar
// of 20 buttons and the 60 extra rights.
std::vector<RightsRow> wholeMenu() {
  // One root row, then per menu 1 + 8×(1+6) + 12 = 69 rows, giving 1 + 12×69 = 829 rows; option
  // ids run from 1 to 720, and id % 300 + 1 folds them into rights 1 to 300.
  std::vector<RightsRow> menu{{"m1Accesos", 0, {}}};
  int id = 1;
  for (int m = 0; m < 12; ++m) {
    menu.push_back({"m2Menú " + std::to_string(m), 0, {}});
    for (int i = 0; i < 20; ++i) {
      if (i < 8) {
        menu.push_back({"m4Grupo " + std::to_string(m) + "." + std::to_string(i), 0, {}});
        for (int j = 0; j < 6; ++j)
          menu.push_back({"i5Opción " + std::to_string(id), id % 300 + 1, {}}), ++id;
      } else {
        menu.push_back({"i3Opción " + std::to_string(id), id % 300 + 1, {}});
        ++id;
      }
    }
  }
  return menu;
}

void BM_RightsTree(benchmark::State& state) {
  const std::vector<RightsRow> menu = wholeMenu();
  // The toolbar is a root row plus 20 buttons holding rights 200 to 219. The extras hold rights
  // 150 to 209, and every i that is a multiple of 5 (12 of the 60) has no menu name.
  std::vector<RightsRow> toolbar{{"m1Botones", 0, {}}}, extras;
  for (int i = 0; i < 20; ++i)
    toolbar.push_back(
        {"i2Opción " + std::to_string(i * 7 + 1), 200 + i, "Opción " + std::to_string(i * 7 + 1)});
  for (int i = 0; i < 60; ++i)
    extras.push_back({"i2Extra " + std::to_string(i), 150 + i,
                      i % 5 ? std::optional<std::string>("Menú " + std::to_string(i % 12)) : std::nullopt});
  // Set from the last pass and reported as the "rows" counter.
  size_t rows = 0;
  for (auto _ : state) {
    // buildRightsRows runs inside the loop, so its cost is timed together with the window's
    // construction.
    ZUserControl window(*company->session, buildRightsRows(menu, toolbar, extras));
    rows = window.aOptions.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_UsersLogged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserFileRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserFileWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserFileEncode)->Unit(benchmark::kMicrosecond);
// Fixed at 10 passes.
BENCHMARK(BM_PasswordCheck)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LogInWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RightsTree)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, company);
}
