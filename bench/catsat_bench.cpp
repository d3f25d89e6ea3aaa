// Generates a SAT catalog folder of the real sizes (95,000 postal codes, 52,000 product keys) in
// Windows-1252 and measures the look-ups the editors make, the first import and the pick search.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "bench_support.h"
#include "data/catsat_readers.h"
#include "data/catsat_store.h"
#include "foundation/settings/appdata.h"
#include "sat_catalog_files.h"

namespace {

using namespace noravik;

// Written once, on first use: the small catalogs plus two large generated tables, then DIR_CATSAT
// points at them before CATSATINIT runs.
struct Folder {
  bench::BenchFolder root{"catsat"};
  std::filesystem::path catalogs = root.path() / "catSAT";
  Folder() {
    // The cache goes under the scratch root, so it is removed with it and never reuses a cache
    // from another run.
    setenv("XDG_CACHE_HOME", (root.path() / "cache").c_str(), 1);
    auto tables = testing::satSmallCatalogs();
    tables["catCodigoPostal.txt"] =
        testing::satGeneratedTable({"clave", "estado", "municipio", "localidad"}, 95000, 5);
    tables["catCveProdServicio.txt"] = testing::satGeneratedTable({"claveprodserv", "descrip"}, 52000, 8);
    testing::satWriteCatalogs(catalogs, tables);
    foundation::ZSETAPPDATA("DIR_CATSAT", catalogs.string() + "/");
    data::CATSATINIT();
  }
};

// A function-local static, built by whichever benchmark runs first and kept until the program
// exits.
Folder& folder() {
  static Folder f;
  return f;
}

void BM_WarmFormaPagoLookUp(benchmark::State& state) {
  folder();
  // One look-up before the loop, so only warm look-ups are measured.
  data::SQLFORMAPAGOLEE(core::Value("03"));
  for (auto _ : state) benchmark::DoNotOptimize(data::SQLFORMAPAGOLEE(core::Value("03")));
}

void BM_WarmCodigoPostalSeek(benchmark::State& state) {
  folder();
  core::Value cols("clave,estado,municipio"), key("clave");
  data::SATCODIGOPOSTAL(cols, key, core::Value("44100"));
  int i = 0;
  for (auto _ : state) {
    char cp[8];
    // Codes spread over the table: i = 1 gives 1 + 7919 = 7920, written "07920".
    std::snprintf(cp, sizeof cp, "%05d", 1 + (i++ * 7919) % 95000);
    benchmark::DoNotOptimize(data::SATCODIGOPOSTAL(cols, key, core::Value(cp)));
  }
}

void BM_FirstImportOfPostalCodes(benchmark::State& state) {
  int run = 0;
  for (auto _ : state) {
    // Each iteration names a new file (import0.sqlite, import1.sqlite, ...), so every count is a
    // first import.
    data::CatalogStore store(folder().catalogs,
                             folder().root.path() / ("import" + std::to_string(run++) + ".sqlite"));
    benchmark::DoNotOptimize(store.count("catCodigoPostal.txt", {}));
  }
}

void BM_ContainsSearchFirstPage(benchmark::State& state) {
  auto& store = *data::catalogStoreFor(folder().catalogs);
  // This count imports the catalog before the loop, so only the searches are timed.
  store.count("catCveProdServicio.txt", {});
  const char* typed[] = {"camión 12", "NIÑO ACC", "8012", "pieza"};
  int i = 0;
  for (auto _ : state) {
    auto filters = data::catalogSearchFilters("descrip", typed[i++ % 4]);
    benchmark::DoNotOptimize(store.count("catCveProdServicio.txt", filters));
    benchmark::DoNotOptimize(
        store.select("catCveProdServicio.txt", {"claveprodserv", "descrip"}, filters, 100, 0));
  }
  // The cache file's size after the searches, in MB.
  state.counters["cache_MB"] =
      static_cast<double>(std::filesystem::file_size(store.cacheFile())) / (1024.0 * 1024.0);
}

BENCHMARK(BM_WarmFormaPagoLookUp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarmCodigoPostalSeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstImportOfPostalCodes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContainsSearchFirstPage)->Unit(benchmark::kMillisecond);

}  // namespace
