// The start of the program on a company of 29 tables of 100,000 rows each, every tag built: opening
// the tables, the whole entry up to the main window shown (offscreen, the log-in answered, the splash
// without its wait, every window of the program registered by its own root), the evaluation of every
// menu item and tool, and the opening of every registered window (the slowest ten are printed, the
// slowest three also kept as counters).
// NORAVIK_STARTUP_ROWS gives another row count (1000000 for the large company; it needs some GB of
// disk). To profile a few windows, NORAVIK_STARTUP_WINDOWS names them (comma separated) and
// NORAVIK_STARTUP_ROUNDS opens them that many times.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "app/program.h"
#include "app/startup_checks.h"
#include "bench_support.h"
#include "data/reindex_service.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "offscreen_main.h"
#include "platform/crypto/secret_store.h"
#include "platform/dbf/table.h"
#include "shell/companies.h"
#include "shell/kvo_principal.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/startup_defaults.h"
#include "shell/user_file.h"
#include "shell/user_session.h"
#include "ui/window_registry.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Secreta.2024";

uint32_t rowsPerTable() {
  const char* rows = std::getenv("NORAVIK_STARTUP_ROWS");
  return rows ? static_cast<uint32_t>(std::strtoul(rows, nullptr, 10)) : 100000u;
}

std::string structure() {
  std::ifstream in(NORAVIK_STRUCTURE_FILE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

shell::UserFiles userFiles(const fs::path& installation) {
  shell::UserFiles files = shell::UserFiles::fromSettings();
  files.secrets =
      std::make_shared<crypto::SecretStore>(installation.parent_path() / "llave" / "installation.key");
  return files;
}

// Every row gets a scattered key in its text fields and a date, so each tag has real work.
void fill(const fs::path& file, uint32_t rows) {
  auto t = dbf::Table::open(file, dbf::OpenMode::Exclusive);
  const auto fields = t->fields();
  const core::Date base(2024, 1, 1);
  for (uint32_t i = 0; i < rows; ++i) {
    t->append();
    const std::string key = bench::scatteredKey(i);
    for (size_t f = 0; f < fields.size(); ++f) {
      const dbf::Field& field = fields[f];
      if (field.type == dbf::FieldType::Character)
        t->setValue(static_cast<int>(f), core::Value(key.substr(0, static_cast<size_t>(field.length))));
      else if (field.type == dbf::FieldType::Date)
        t->setValue(static_cast<int>(f), core::Value(base.addDays(static_cast<int>(i % 3650))));
    }
  }
  t->close();
}

// A company installed as a first run installs it, its tables filled and re-indexed, and a supervisor.
struct Company {
  bench::BenchFolder folder{"startup"};
  fs::path installation = folder.path() / "noravik";
  std::string structureText = structure();
  std::unique_ptr<shell::UserSession> session;
  std::unique_ptr<shell::Companies> companies;
  std::unique_ptr<app::ProgramStart> start;
  std::unique_ptr<ui::WindowRegistry> registry;
  std::unique_ptr<shell::KvoPrincipal> window;

  Company() {
    foundation::resetAppData();
    shell::StartupHooks hooks;
    hooks.confirm = [](const std::string&, const std::string&) { return true; };
    shell::StartupSequence start(installation, hooks);
    if (start.prepare(structureText) != shell::StartupSequence::Prepared::Installed) std::abort();
    const uint32_t rows = rowsPerTable();
    for (const auto& entry : fs::directory_iterator(start.dataFolder()))
      if (entry.path().extension() == ".dbf") fill(entry.path(), rows);
    for (const auto& r : data::reindexAll(start.dataFolder()))
      if (!r.ok()) std::abort();
    shell::ZUser supervisor(userFiles(installation));
    supervisor.Reset("SUPERVISOR");
    supervisor.nLevel = shell::kLevelSupervisor;
    supervisor.OptionsEnable();
    supervisor.SetPassword(kPassword);
    supervisor.Save();
  }

  // Back to a program that has not started: no tables, no user, no window.
  void end() {
    window.reset();
    registry.reset();
    companies.reset();
    if (start) start->sequence().closeTables();
    start.reset();
    if (session) session->logOut();
    session.reset();
    shell::UserSession::install(nullptr);
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    foundation::APPDATA().openTables.clear();
    foundation::resetAppData();
  }

  // What the program does from its entry to the main window shown.
  void enter() {
    app::installProgramHooks();
    // Every box of the start is answered unseen, as a user who only reads it would.
    foundation::ScopedMsgAnswers boxes =
        foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
          return foundation::MsgAnswer{1, {}};
        });
    start = std::make_unique<app::ProgramStart>(installation, structureText);
    if (start->prepare() != shell::StartupSequence::Prepared::Ready) std::abort();
    shell::zAcercade splash(nullptr, 0ms);
    splash.show();
    session = std::make_unique<shell::UserSession>(userFiles(installation));
    shell::UserSession::install(session.get());
    if (!start->openCompany()) std::abort();
    splash.ShowModal();
    if (!session->logIn("SUPERVISOR", kPassword).ok) std::abort();
    shell::CompanyContext context;
    context.installation = installation;
    context.structure = structureText;
    context.session = session.get();
    companies = std::make_unique<shell::Companies>(std::move(context));
    companies->setCurrent(installation);
    registry = std::make_unique<ui::WindowRegistry>();
    app::registerProgramWindows(*registry, {*companies, *session, &start->sequence(), structureText});
    window = std::make_unique<shell::KvoPrincipal>(*registry, *session);
    window->show();
    QApplication::processEvents();
  }
};

Company* company = nullptr;

// The classes the window benchmark opens: every registered one, or those NORAVIK_STARTUP_WINDOWS names.
std::vector<std::string> windowsToOpen(const std::vector<std::string>& registered) {
  const char* only = std::getenv("NORAVIK_STARTUP_WINDOWS");
  if (!only || !*only) return registered;
  std::vector<std::string> names;
  std::stringstream list(only);
  for (std::string name; std::getline(list, name, ',');)
    if (std::find(registered.begin(), registered.end(), name) != registered.end()) names.push_back(name);
  return names;
}

int rounds() {
  const char* n = std::getenv("NORAVIK_STARTUP_ROUNDS");
  return n ? std::max(1, std::atoi(n)) : 1;
}

void BM_OpenTables(benchmark::State& state) {
  foundation::resetAppData();
  shell::StartupSequence start(company->installation, {});
  start.prepare(company->structureText);
  for (auto _ : state) {
    start.openTables();
    state.PauseTiming();
    if (!start.unopened().empty()) state.SkipWithError("a table did not open");
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    foundation::APPDATA().openTables.clear();
    state.ResumeTiming();
  }
  state.counters["tables"] = static_cast<double>(shell::CARGADBFS().size());
  state.counters["rows_per_table"] = rowsPerTable();
  foundation::resetAppData();
}

void BM_EntryToMainWindow(benchmark::State& state) {
  for (auto _ : state) {
    company->enter();
    state.PauseTiming();
    company->end();
    state.ResumeTiming();
  }
  state.counters["rows_per_table"] = rowsPerTable();
}

void BM_MenuAndBarState(benchmark::State& state) {
  company->enter();
  for (auto _ : state) {
    company->window->MenuState();
    company->window->BarState();
  }
  company->end();
}

// Every registered class opened as the menu opens it, one after the other, each closed again: a modal
// window is closed as soon as it runs, and every box is answered unseen.
void BM_OpenEveryWindow(benchmark::State& state) {
  company->enter();
  auto boxes = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  closer.start();
  std::map<std::string, double> slowest;  // class -> the longest opening seen, in ms
  const std::vector<std::string> names = windowsToOpen(company->registry->Names());
  for (auto _ : state) {
    for (int round = 0; round < rounds(); ++round)
      for (const std::string& name : names) {
        const auto begin = std::chrono::steady_clock::now();
        company->window->Launch(name);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        slowest[name] = std::max(slowest[name], ms);
        state.PauseTiming();
        company->window->oMdi->closeAllSubWindows();
        QApplication::processEvents();
        state.ResumeTiming();
      }
  }
  std::vector<std::pair<double, std::string>> order;
  for (const auto& [name, ms] : slowest) order.emplace_back(ms, name);
  std::sort(order.rbegin(), order.rend());
  for (size_t i = 0; i < std::min<size_t>(10, order.size()); ++i) {
    if (i < 3) state.counters["slowest" + std::to_string(i + 1) + "_ms"] = order[i].first;
    std::fprintf(stderr, "ventana %zu: %s %.1f ms\n", i + 1, order[i].second.c_str(), order[i].first);
  }
  state.counters["windows"] = static_cast<double>(order.size());
  closer.stop();
  company->end();
}

BENCHMARK(BM_OpenTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryToMainWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuAndBarState)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenEveryWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, company);
}
