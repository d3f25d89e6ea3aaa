// Speed of finding a document's stored files (stamped XML, acknowledgement, PDF): in a dated folder
// of 1,000 files, and in a flat folder of 100,000 files (the company files without dated folders),
// where the whole look-up is one reading of the folder.
// Run: build/bench/bench_cfdi_files [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <fstream>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_source_fixture.h"
#include "foundation/settings/appdata.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;
using cfdi_xml::testing::Documento;

void touch(const fs::path& file) {
  std::ofstream(file, std::ios::binary) << "x";
}

// `files` neighbours (XML and PDF of other folios) in `folder`, plus the document's own pair.
void fill(const fs::path& folder, int files) {
  fs::create_directories(folder);
  for (int i = 0; i < files / 2; ++i) {
    const std::string folio = std::to_string(200000 + i);
    touch(folder / ("EKU9003173C9_A_" + folio + "_5FB2822E-396D-4725-8521-CDC4BDD20CCF.xml"));
    touch(folder / ("A" + folio + ".pdf"));
  }
  touch(folder / "EKU9003173C9_A_000101.xml");
  touch(folder / "A000101.pdf");
}

void run(benchmark::State& state, bool flat, int files) {
  cfdi_xml::testing::CfdiFolder folder;
  cfdi_services::testing::setCfdiFolders(folder.dir.path());
  foundation::ZSETAPPDATA("CFD_NombreCFD", "[RFC]_[Serie]_[Folio]");
  foundation::ZSETAPPDATA("CFD_NombrePDF", "[Serie][Folio]");
  foundation::ZSETAPPDATA("CFD_OrganizaCFD", flat ? "No" : "Si");
  const fs::path xml = folder.dir.path() / "XML";
  foundation::ZSETAPPDATA("DIR_PDF", ((flat ? xml : folder.dir.path() / "PDF").string() + "/"));
  fill(flat ? xml : xml / "2021/06/05", files);
  if (!flat) fill(folder.dir.path() / "PDF/2021/06/05", files);
  Documento doc;
  folder.write(doc);
  cfdi_services::testing::DocumentoSource source(folder.source(doc));
  for (auto _ : state) {
    const std::vector<fs::path> found = cfdi_services::ARCHIVOS_PAC(source);
    if (found.size() != 2) state.SkipWithError("the document's two files were not found");
    benchmark::DoNotOptimize(found.data());
  }
}

void BM_ArchivosPacCarpetaFechada1000(benchmark::State& state) {
  run(state, false, 1000);
}
BENCHMARK(BM_ArchivosPacCarpetaFechada1000)->Unit(benchmark::kMicrosecond);

void BM_ArchivosPacCarpetaPlana100000(benchmark::State& state) {
  run(state, true, 100000);
}
BENCHMARK(BM_ArchivosPacCarpetaPlana100000)->Unit(benchmark::kMillisecond);

// The floor of the flat case: one bare reading of the same folder, names untouched.
void BM_LecturaDeCarpeta100000(benchmark::State& state) {
  cfdi_xml::testing::CfdiFolder folder;
  const fs::path xml = folder.dir.path() / "XML";
  fill(xml, 100000);
  for (auto _ : state) {
    size_t names = 0;
    DIR* dir = ::opendir(xml.c_str());
    while (const dirent* e = ::readdir(dir)) names += e->d_name[0] != '.';
    ::closedir(dir);
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_LecturaDeCarpeta100000)->Unit(benchmark::kMillisecond);

}  // namespace
