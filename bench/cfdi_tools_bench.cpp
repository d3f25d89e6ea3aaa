// Speed of the CFDI repairs: assigning a stamped file when the right one is the last of 5,000
// candidates, and exporting the stored files (2 each) of 1,000 documents.
// Run: build/bench/bench_cfdi_tools [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <fstream>

#include "cfdi_services/reparacion_xml.h"
#include "cfdi_source_fixture.h"
#include "data/dataset_dbf.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;
using cfdi_services::testing::FacturaSource;
using cfdi_services::testing::Voucher;
using cfdi_xml::testing::Documento;

// Each visit of a row lists the next document's pair of stored files, without looking in a folder.
class ListedFiles : public FacturaSource {
 public:
  using FacturaSource::FacturaSource;
  std::vector<fs::path> ArchivosPAC(bool, bool, bool) override { return files[next++ % files.size()]; }
  std::vector<std::vector<fs::path>> files;
  size_t next = 0;
};

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

void BM_AsignarEntre5000(benchmark::State& state) {
  cfdi_xml::testing::CfdiFolder folder;
  cfdi_services::testing::setCfdiFolders(folder.dir.path());
  Documento doc;
  folder.write(doc);
  const fs::path picked = folder.dir.path() / "Recuperados";
  fs::create_directories(picked);
  for (int i = 0; i < 5000; ++i) {
    Voucher v;
    if (i < 4999) v.folio = std::to_string(200000 + i);  // other invoices of the same second
    char name[32];
    std::snprintf(name, sizeof name, "c%05d.xml", i);
    write(picked / name, cfdi_services::testing::voucherXml(v));
  }
  FacturaSource source(folder, doc);
  cfdi_services::AsignacionHooks hooks;
  hooks.elegirCarpeta = [&](const fs::path&) { return picked; };
  for (auto _ : state) {
    const auto r = cfdi_services::ASIGNAXMLACFD(source, hooks);
    if (r.estado != cfdi_services::ResultadoAsignacion::Estado::Asignado) state.SkipWithError("no match");
    benchmark::DoNotOptimize(r.examinados);
  }
}
BENCHMARK(BM_AsignarEntre5000)->Unit(benchmark::kMillisecond);

void BM_Exportar1000x2(benchmark::State& state) {
  cfdi_xml::testing::CfdiFolder folder;
  cfdi_services::testing::setCfdiFolders(folder.dir.path());
  Documento doc;
  folder.write(doc);
  ListedFiles source(folder, doc);
  const fs::path stored = folder.dir.path() / "XML/2021/06/05";
  fs::create_directories(stored);
  const std::string xml = cfdi_services::testing::voucherXml(Voucher{});
  const std::string pdf(40000, 'p');
  std::vector<uint32_t> rows;
  const uint32_t recno = source.documento().oDataSet->RecNo();
  for (int i = 0; i < 1000; ++i) {
    // The document's row is visited a thousand times, each time with another pair of files.
    const std::string stem = "EKU9003173C9_A_" + std::to_string(100000 + i);
    write(stored / (stem + ".xml"), xml);
    write(stored / (stem + ".pdf"), pdf);
    source.files.push_back({stored / (stem + ".xml"), stored / (stem + ".pdf")});
    rows.push_back(recno);
  }
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = folder.dir.path() / ("Exportados" + std::to_string(run++));
    fs::create_directories(target);
    state.ResumeTiming();
    const auto r = cfdi_services::EXPORTARXMLS(source, rows, target, [](const fs::path&) { return false; });
    if (r.archivos != 2000) state.SkipWithError("not every file was exported");
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Exportar1000x2)->Unit(benchmark::kMillisecond);

}  // namespace
