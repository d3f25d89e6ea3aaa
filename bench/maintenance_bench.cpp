// Maintenance: a full backup of a data folder of 29 tables of 100,000 rows beside `cp -r` of the same
// folder, a second backup when nothing changed, a backup and a restore of a company (those tables and
// 10,000 stamped files), and the purge of a year of 100,000 cash payments (the
// disk syncs it makes are counted).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/backup_engine.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "parameters/depuracion.h"
#include "platform/crypto/crypto.h"
#include "platform/dbf/file_io.h"
#include "platform/dbf/table.h"
#include "shell/self_update.h"
#include "sync_counter.h"

// Declared for posix_spawnp, so the spawned cp gets this process's environment.
extern char** environ;

namespace {

using namespace noravik;
namespace fs = std::filesystem;

// Rows of each table in the data folder and of the purged cash-payment table; the purge checks
// that it removed exactly this many.
constexpr uint32_t kRows = 100000;
constexpr int kTables = 29;

// A table of `rows` rows of 160 bytes: a key, a date, a name, two amounts and a note.
void makeTable(const fs::path& file, uint32_t rows, int year) {
  // The six widths add up to 159; with the leading one-byte deletion flag of a DBF record that
  // gives 160, so the fields start at 1: CLAVE at 1–10, FECHA at 11–18 and NOMBRE at 19–78.
  auto t = dbf::Table::create(file, {{"CLAVE", 'C', 10, 0},
                                     {"FECHA", 'D', 8, 0},
                                     {"NOMBRE", 'C', 60, 0},
                                     {"MONTO", 'N', 14, 2},
                                     {"SALDO", 'N', 14, 2},
                                     {"NOTA", 'C', 53, 0}});
  // Starts as all spaces, so the flag byte reads as an undeleted record and the amounts and the
  // note stay blank.
  std::string image(t->recordLength(), ' ');
  // For year 2020 this is "20200615", the 8 characters of a D field.
  const std::string date = std::to_string(year) + "0615";
  for (uint32_t i = 0; i < rows; ++i) {
    const std::string key = bench::scatteredKey(i);
    image.replace(1, 10, key);
    image.replace(11, 8, date);
    // The key is written twice, into CLAVE and into the first 10 of NOMBRE's 60 characters.
    image.replace(19, 10, key);
    t->appendRecord(image);
  }
  t->close();
}

// The data folder, made once for the program's run.
const fs::path& dataFolder() {
  // Both statics are built on the first call only, whichever benchmark makes it: 29 tables, T0.dbf
  // to T28.dbf, of 100,000 rows dated 2020, kept for the whole run and shared by the backup, copy
  // and company benchmarks.
  static bench::BenchFolder folder("maintenance");
  static const fs::path datos = [] {
    const fs::path d = folder.path() / "Datos";
    fs::create_directories(d);
    for (int n = 0; n < kTables; ++n) makeTable(d / ("T" + std::to_string(n) + ".dbf"), kRows, 2020);
    return d;
  }();
  return datos;
}

// Sums the sizes of the folder's top-level entries only; the data folder holds only files.
uint64_t folderBytes(const fs::path& folder) {
  uint64_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.file_size();
  return n;
}

// One group, the data folder, taking the files that match *.DBF, *.FPT and *.NVX into "Datos" of
// the set.
std::vector<data::BackupGroup> dataGroup() {
  return {{"Archivos de Datos", {{dataFolder(), {"*.DBF", "*.FPT", "*.NVX"}, false, "Datos", true}}}};
}

// Each iteration backs up into a fresh numbered folder and removes it with the clock paused, so no
// earlier set is present; range(0) turns the sync option on or off.
void BM_BackupFull(benchmark::State& state) {
  const auto groups = dataGroup();
  bench::BenchFolder dest("maintenance-backup");
  int n = 0;
  for (auto _ : state) {
    data::BackupOptions options;
    options.destination = dest.path() / std::to_string(++n);
    options.sync = state.range(0) != 0;
    const auto r = data::runBackup(groups, options);
    // Falls back to "backup" when the failed result carries no message.
    if (!r.ok()) state.SkipWithError(r.errors.empty() ? "backup" : r.errors.front().c_str());
    state.PauseTiming();
    fs::remove_all(options.destination);
    state.ResumeTiming();
  }
  // Bytes per iteration times iterations, e.g. 3 × the data folder's size, so the rate compares
  // with BM_CopyRecursive's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * folderBytes(dataFolder())));
}

void BM_CopyRecursive(benchmark::State& state) {
  // Builds the tables before the first timed iteration; otherwise the call inside the loop would
  // pay for them.
  dataFolder();
  bench::BenchFolder dest("maintenance-cp");
  for (auto _ : state) {
    const std::string target = (dest.path() / "copia").string();
    const std::string source = dataFolder().string();
    // posix_spawnp takes non-const char pointers; the strings behind them live until the child has
    // been waited for.
    std::vector<char*> argv = {const_cast<char*>("cp"), const_cast<char*>("-r"),
                               const_cast<char*>(source.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks up cp on PATH, as a shell would.
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) state.SkipWithError("cp");
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.PauseTiming();
    // Removing the copy matters: with "copia" present, cp -r would copy the folder into it as
    // copia/Datos instead of creating copia again.
    fs::remove_all(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * folderBytes(dataFolder())));
}

// One first backup, outside the loop, fills the destination; each timed run then backs up the
// unchanged folder into the same destination with keepSets 2 and a new start time, and copied sums
// the files each rerun copied.
void BM_BackupUnchanged(benchmark::State& state) {
  const auto groups = dataGroup();
  bench::BenchFolder dest("maintenance-rerun");
  data::BackupOptions options;
  options.destination = dest.path();
  options.keepSets = 2;
  int second = 0;
  options.started = core::Timestamp(2026, 12, 14, 10, 0, second);
  if (!data::runBackup(groups, options).ok()) return state.SkipWithError("first backup");
  int copied = 0;
  for (auto _ : state) {
    ++second;
    // Each run starts one second later at 11 o'clock: second 1 gives 11:00:01, and second 61 would
    // give 11:01:01; the ten iterations stay within the first minute, and every time differs from
    // the first run's 10:00:00.
    options.started = core::Timestamp(2026, 12, 14, 11, (second / 60) % 60, second % 60);
    const auto r = data::runBackup(groups, options);
    if (!r.ok()) state.SkipWithError("backup");
    copied += r.copied;
  }
  state.counters["copied"] = copied;
}

// A company: the 29 tables and 10,000 stamped files of about 4 KB in dated folders.
const fs::path& stampedFolder() {
  // Built on the first call: 10,000 files, each a 4,000-byte body wrapped in a tag with its folio,
  // spread by i % 12 over 2026/1 to 2026/12, so file 13 lands in month 2; 10,000 = 12 × 833 + 4,
  // so months 1 to 4 hold 834 files and the rest 833.
  static bench::BenchFolder folder("maintenance-xml");
  static const fs::path xml = [] {
    const fs::path x = folder.path() / "XML";
    const std::string body(4000, 'x');
    for (int i = 0; i < 10000; ++i) {
      const fs::path month = x / "2026" / std::to_string(1 + i % 12);
      fs::create_directories(month);
      // The stream is a temporary, so each file is closed before the next is opened.
      std::ofstream(month / ("FA" + std::to_string(i) + ".XML"), std::ios::binary)
          << "<cfdi:Comprobante Folio=\"" << i << "\">" << body << "</cfdi:Comprobante>";
    }
    return x;
  }();
  return xml;
}

std::vector<data::BackupGroup> companyGroups() {
  auto groups = dataGroup();
  groups.push_back({"Archivos XML", {{stampedFolder(), {"*.XML"}, true, "XML", false}}});
  return groups;
}

// Walks the whole tree and counts only regular files, so directory entries add nothing.
uint64_t treeBytes(const fs::path& folder) {
  uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// A backup of the company with its list and the wrapped key; then a second one when nothing changed
// (its files are linked from the first: no bytes copied).
void BM_BackupCompany(benchmark::State& state) {
  // Only the first backup of each iteration is timed; measuring its set and the second run, one
  // second later, happen with the clock paused, and removing the numbered folder drops both sets;
  // the counters keep the last iteration's values, not sums.
  const auto groups = companyGroups();
  bench::BenchFolder dest("maintenance-company");
  int n = 0;
  int64_t bytes = 0, rerunCopied = 0;
  for (auto _ : state) {
    data::BackupOptions options;
    options.destination = dest.path() / std::to_string(++n);
    options.wrappedKey = "nvk-envoltura-1$llave$ln=17,r=8,p=1$c2FsdA==$c2VsbG8=\n";
    options.started = core::Timestamp(2026, 12, 14, 10, 0, 0);
    const auto r = data::runBackup(groups, options);
    if (!r.ok()) return state.SkipWithError(r.errors.empty() ? "backup" : r.errors.front().c_str());
    state.PauseTiming();
    // r.set is the folder of the set just written.
    bytes = static_cast<int64_t>(treeBytes(r.set));
    options.started = core::Timestamp(2026, 12, 14, 10, 0, 1);
    const auto again = data::runBackup(groups, options);
    rerunCopied = again.copied;
    fs::remove_all(options.destination);
    state.ResumeTiming();
  }
  state.counters["bytes_copied"] = static_cast<double>(bytes);
  state.counters["rerun_files_copied"] = static_cast<double>(rerunCopied);
}

// The restore of that set into an empty company folder: checked (every digest), copied, synced and
// put in place.
void BM_RestoreCompany(benchmark::State& state) {
  // The set is made once before the loop; each iteration restores it into a new empty empresaN
  // folder, measures what was written and removes it off the clock.
  const auto groups = companyGroups();
  bench::BenchFolder dest("maintenance-restore");
  data::BackupOptions options;
  options.destination = dest.path() / "respaldos";
  const auto backup = data::runBackup(groups, options);
  if (!backup.ok()) return state.SkipWithError("backup");
  int n = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    data::RestoreOptions restore;
    restore.set = backup.set;
    restore.company = dest.path() / ("empresa" + std::to_string(++n));
    const auto r = data::restoreBackup(restore);
    // A restore result carries one error text, unlike the backup's list.
    if (!r.ok()) return state.SkipWithError(r.error.c_str());
    state.PauseTiming();
    bytes = static_cast<int64_t>(treeBytes(restore.company));
    fs::remove_all(restore.company);
    state.ResumeTiming();
  }
  state.counters["bytes_copied"] = static_cast<double>(bytes);
}

// The cash payments of a year, with the company's index on them (built once, copied each time).
void makeCajaPago(const fs::path& folder, uint32_t rows, int year) {
  auto t = dbf::Table::create(folder / "CajaPago.dbf", {{"ALMACEN", 'C', 3, 0},
                                                        {"TIPODOC", 'C', 1, 0},
                                                        {"SERIE", 'C', 10, 0},
                                                        {"FOLIO", 'C', 6, 0},
                                                        {"FECHA", 'D', 8, 0},
                                                        {"HORA", 'C', 8, 0},
                                                        {"CAJA", 'C', 3, 0},
                                                        {"TURNO", 'C', 1, 0},
                                                        {"CONCEPTO", 'C', 80, 0},
                                                        {"MONTO", 'N', 14, 2},
                                                        {"RECIBIDO", 'N', 14, 2},
                                                        {"CAMBIO", 'N', 14, 2},
                                                        {"TOTAL", 'N', 14, 2},
                                                        {"DOCUMENTO", 'C', 40, 0},
                                                        {"AUTORIZA", 'C', 80, 0},
                                                        {"BANCO", 'C', 3, 0},
                                                        {"REFERENCIA", 'C', 40, 0},
                                                        {"STATUS", 'C', 1, 0},
                                                        {"CIERRE", 'L', 1, 0}});
  std::string image(t->recordLength(), ' ');
  // The two fields' offsets are summed from the widths of the fields before them, starting at 1
  // after the deletion flag: FOLIO follows ALMACEN 3, TIPODOC 1 and SERIE 10, so folioAt = 15, and
  // FECHA follows FOLIO's 6, so fechaAt = 21.
  const int folio = t->requireField("FOLIO"), fecha = t->requireField("FECHA");
  size_t folioAt = 1, fechaAt = 1;
  for (int f = 0; f < folio; ++f) folioAt += t->fields()[f].length;
  for (int f = 0; f < fecha; ++f) fechaAt += t->fields()[f].length;
  for (uint32_t i = 0; i < rows; ++i) {
    const std::string key = bench::scatteredKey(i);
    // The key from its fifth character on fills the 6-character folio.
    image.replace(folioAt, 6, key.substr(4));
    // Odd rows fall on March 15 and even rows on November 20 of the year; for example, row 1 of
    // 2018 gets "20180315", so every row is in the purged year.
    image.replace(fechaAt, 8, std::to_string(year) + (i % 2 ? "0315" : "1120"));
    t->appendRecord(image);
  }
  t->close();
  auto source = std::make_shared<data::TDataSource>(folder);
  // Opened through a data source on the saved folder, so the index is built once there and every
  // copy carries it.
  data::TDBFDataSet::make(source, "CajaPago")->Open();  // builds the index
}

// The table and its index are made once in "original"; each iteration, off the clock, copies them
// over Datos so every purge starts from the same 100,000 rows, and the counting file backend is
// installed only around the timed purge.
void BM_PurgeYear(benchmark::State& state) {
  bench::BenchFolder folder("maintenance-purge");
  const fs::path datos = folder.path() / "Datos";
  const fs::path saved = folder.path() / "original";
  fs::create_directories(datos);
  fs::create_directories(saved);
  makeCajaPago(saved, kRows, 2018);
  bench::SyncCounter counting;
  int syncs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& e : fs::directory_iterator(saved))
      fs::copy_file(e.path(), datos / e.path().filename(), fs::copy_options::overwrite_existing);
    dbf::setFileBackend(&counting);
    // Zeroed so the count covers one purge; syncs keeps the last iteration's count.
    counting.syncs = 0;
    state.ResumeTiming();
    const auto r =
        parameters::depurarAnio(datos, {"CajaPago", "FECHA", {}}, 2018, core::Date(2026, 12, 14), {});
    state.PauseTiming();
    // Reset to null before the checks and the next copy, so file work outside the purge is not
    // counted.
    dbf::setFileBackend(nullptr);
    syncs = counting.syncs;
    // All rows are dated 2018, so a full purge must report exactly kRows rows.
    if (!r.done || r.rows != static_cast<int>(kRows)) state.SkipWithError(r.message.c_str());
    state.ResumeTiming();
  }
  state.counters["syncs"] = syncs;
}

// A 50 MB file of an update, checked against its size and digest as the signed manifest gives them.
void BM_UpdateVerify(benchmark::State& state) {
  bench::BenchFolder folder("maintenance-update");
  const fs::path staged = folder.path() / "f0";
  // 50u << 20 is 52,428,800 bytes.
  std::string bytes(50u << 20, '\0');
  uint64_t x = 88172645463325252ull;
  // Each byte is the low 8 bits of a 64-bit state advanced by three shift-and-xor steps from a
  // fixed seed, so the file is the same on every run.
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  {
    // The stream closes at the end of this block, so the file is flushed and closed before it is
    // checked.
    std::ofstream out(staged, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  shell::UpdateFile file;
  file.size = bytes.size();
  // The expected size and digest come from the same in-memory bytes the file was written from, so
  // every iteration checks a file that should match.
  file.sha256 = crypto::digestHex(crypto::Digest::Sha256, bytes);
  for (auto _ : state)
    if (!shell::stagedFileMatches(staged, file)) state.SkipWithError("digest");
  // Bytes per iteration times iterations: 5 × 52,428,800 with the registered count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

}  // namespace

// Argument 1: the set is put on disk before it is named (cp -r does not); 0: left to the system.
BENCHMARK(BM_BackupFull)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
// Three iterations, as for BM_BackupFull, so the cp -r baseline runs as often as each backup mode.
BENCHMARK(BM_CopyRecursive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackupUnchanged)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BackupCompany)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RestoreCompany)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PurgeYear)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdateVerify)->Unit(benchmark::kMillisecond)->Iterations(5);
