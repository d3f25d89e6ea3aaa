// Companies: CREAEMPRESA of a new company (folder tree, settings files, every table installed and
// indexed), and the switch between two companies whose 29 tables hold 100,000 rows each (old tables
// and settings released, the other company's settings loaded and its tables opened).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/reindex_service.h"
#include "data/structure_tables.h"
#include "foundation/settings/appdata.h"
#include "shell/companies.h"
#include "shell/startup.h"
#include "shell/startup_defaults.h"

namespace {

using namespace noravik;
namespace fs = std::filesystem;

// Rows appended to every table of company A before the switch is timed.
constexpr uint32_t kRows = 100000;

// Reads the whole structure file; if it cannot be opened the string is empty.
std::string structureText() {
  std::ifstream in(std::string(NORAVIK_SOURCE_DIR) + "/resources/Instalar.Tolv", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Appends `rows` rows to a table file directly: every text field holds the row's number, the rest
// stays blank. The index is rebuilt afterwards.
void fillTable(const fs::path& file, uint32_t rows) {
  // The table is read as a dBASE file: bytes 4–7 hold the record count, 8–9 the header length and
  // 10–11 the record length.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[32];
  f.read(reinterpret_cast<char*>(header), 32);
  // Low byte first: bytes 0x41 and 0x03 give 0x0341, that is 833.
  const uint16_t headerLength = static_cast<uint16_t>(header[8] | header[9] << 8);
  const uint16_t recordLength = static_cast<uint16_t>(header[10] | header[11] << 8);
  uint32_t count = 0;
  std::memcpy(&count, header + 4, 4);
  struct Text {
    size_t offset, length;
  };
  std::vector<Text> texts;
  // Field offsets start at 1 because each record's first byte is the deletion flag, left blank
  // (not deleted) in the template.
  size_t offset = 1;
  // Field descriptors are 32 bytes each after the 32-byte header, until the 0x0D terminator.
  for (size_t at = 32; at + 32 <= headerLength; at += 32) {
    unsigned char d[32];
    f.seekg(static_cast<std::streamoff>(at));
    f.read(reinterpret_cast<char*>(d), 32);
    if (d[0] == 0x0D) break;
    // Only character fields ('C') are filled, but every field's length (byte 16) advances the
    // offset.
    if (d[11] == 'C') texts.push_back({offset, d[16]});
    offset += d[16];
  }
  std::string record(recordLength, ' ');
  std::string block;
  block.reserve(static_cast<size_t>(recordLength) * 1000);
  // Writing starts after the existing rows: with a header of 833, records of 120 and 5 rows, at
  // 1433.
  f.seekp(static_cast<std::streamoff>(headerLength) + static_cast<std::streamoff>(count) * recordLength);
  for (uint32_t i = 0; i < rows; ++i) {
    const std::string key = bench::scatteredKey(i);
    for (const Text& t : texts) {
      // The key's rightmost `n` characters go into the field's first `n` bytes: key "12345" in a
      // 3-byte field gives "345".
      const size_t n = std::min(t.length, key.size());
      record.replace(t.offset, n, key, key.size() - n, n);
    }
    block += record;
    // Flushes about every 1000 records, keeping the buffer bounded.
    if (block.size() >= static_cast<size_t>(recordLength) * 1000) {
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  // 0x1A marks the end of the data after the last record.
  block += '\x1A';
  f.write(block.data(), static_cast<std::streamsize>(block.size()));
  // The header count is updated after all rows are written.
  count += rows;
  f.seekp(4);
  f.write(reinterpret_cast<const char*>(&count), 4);
}

void BM_CreaEmpresa(benchmark::State& state) {
  bench::BenchFolder folder("companies-create");
  foundation::resetAppData();
  shell::INITSYSTEM(folder.path());
  shell::CreateCompanyOptions options;
  options.structure = structureText();
  int n = 0;
  for (auto _ : state) {
    // Each iteration creates a new company, E1, E2, …, so names never collide.
    const auto result = shell::CREAEMPRESA(folder.path(), "E" + std::to_string(++n), options);
    if (!result.ok) state.SkipWithError(result.message.c_str());
  }
  // Clears the settings so they do not carry into the next benchmark.
  foundation::resetAppData();
}

void BM_SwitchCompanies(benchmark::State& state) {
  bench::BenchFolder folder("companies-switch");
  foundation::resetAppData();
  shell::INITSYSTEM(folder.path());
  shell::CreateCompanyOptions options;
  options.structure = structureText();
  if (!shell::CREAEMPRESA(folder.path(), "A", options).ok) return state.SkipWithError("A");
  const fs::path a = folder.path() / "A", b = folder.path() / "B";
  for (const shell::CompanyTable& t : shell::CARGADBFS())
    if (const auto file = data::findTableFile(a / "Datos", t.table)) fillTable(*file, kRows);
  // `fillTable` writes no index, so every index is rebuilt before the copy.
  for (const auto& r : data::reindexAll(a / "Datos"))
    if (!r.ok()) return state.SkipWithError(r.message.c_str());
  // B is a copy of A with its own settings files.
  fs::create_directories(b);
  // B is copied after filling and reindexing, so both companies hold the same rows and indexes.
  fs::copy(a, b, fs::copy_options::recursive);
  shell::CompanyContext context;
  context.installation = folder.path();
  context.structure = options.structure;
  shell::Companies companies(std::move(context));
  // A is selected first, so the timed loop alternates B, A, B…
  if (!companies.SelectEmpresa(a).empty()) return state.SkipWithError("switch to A");
  bool toB = true;
  for (auto _ : state) {
    const std::string error = companies.SelectEmpresa(toB ? b : a);
    if (!error.empty()) state.SkipWithError(error.c_str());
    toB = !toB;
  }
  // Tables and data sources are closed before the settings are reset.
  foundation::ZCLOSEDATABASES();
  foundation::ZDATASOURCECLOSEALL();
  foundation::resetAppData();
}

}  // namespace

// Fixed counts: 10 new companies, and 20 switches, 10 in each direction.
BENCHMARK(BM_CreaEmpresa)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SwitchCompanies)->Unit(benchmark::kMillisecond)->Iterations(20);
