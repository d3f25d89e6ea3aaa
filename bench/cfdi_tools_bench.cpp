// Speed of the CFDI repairs and tools: assigning a stamped file when the right one is the last of
// 5,000 candidates, exporting the stored files (2 each) of 1,000 documents, a status query to the
// SAT's service (the local fake), and the cancelled-invoices list over a million invoices.
// Run: build/bench/bench_cfdi_tools [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <fstream>

#include "../tests/fakes/sat_status_fake_server.h"
#include "bench_support.h"
#include "cfdi_services/facturas_canceladas.h"
#include "cfdi_services/reparacion_xml.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_source_fixture.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "platform/dbf/table.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;
namespace dbf = noravik::dbf;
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

// One status query: the request built, sent to the fake SAT on this computer, the answer read. Arg 1:
// the connector is kept between queries, as a list asks (its service description was tried once);
// arg 0: a new connector for every query, as a single check from a register makes it.
void BM_ConsultaSAT(benchmark::State& state) {
  noravik::testing::TempDir tmp;
  const std::string uuid = "AD662D33-6934-459C-A128-BDF0393F0F44";
  write(tmp / "escenarios.json", "{\"" + uuid + "\": {\"Estado\": \"Vigente\"}}");
  noravik::testing::SatStatusFakeServer server(tmp / "log", tmp / "escenarios.json", {}, {}, {}, false);
  cfdi_services::DatosPAC datos;
  datos.id = cfdi_services::kSATWS;
  datos.url = server.url("http", "/ConsultaCFDIService.svc");
  const cfdi_services::DatosConsultaSAT consulta{"EKU9003173C9", "XAXX010101000",
                                                 core::Decimal::fromText("1160.5"), uuid};
  auto guardado = std::make_unique<cfdi_services::WS_SAT>(datos);
  for (auto _ : state) {
    std::unique_ptr<cfdi_services::WS_SAT> nuevo;
    cfdi_services::WS_SAT& ws =
        state.range(0) ? *guardado : *(nuevo = std::make_unique<cfdi_services::WS_SAT>(datos));
    ws.Preparar(consulta);
    if (!ws.Consulta()) state.SkipWithError(ws.cError.c_str());
    benchmark::DoNotOptimize(ws.cStatusCFDi);
  }
}
BENCHMARK(BM_ConsultaSAT)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A million invoices, 20,000 of them cancelled (10,000 in June 2021, 10,000 in May), each cancelled
// one with its CFDI row; the list of June, customers looked up, without asking the SAT.
void BM_Canceladas1000000(benchmark::State& state) {
  noravik::bench::BenchFolder scratch("cfdi-canceladas");
  const fs::path dir = scratch.path();
  auto factura = [](uint32_t i) {
    char folio[8];
    std::snprintf(folio, sizeof folio, "%06u", i % 1000000);
    return std::pair<std::string, std::string>{i < 1000000 ? "A" : "B", folio};
  };
  {
    auto t = dbf::Table::create(dir / "FACTS1M.DBF", {{"ALMACEN", 'C', 3, 0},
                                                      {"SERIE", 'C', 10, 0},
                                                      {"FOLIO", 'C', 6, 0},
                                                      {"CLIENTE", 'C', 5, 0},
                                                      {"STATUS", 'C', 1, 0},
                                                      {"CONDICION", 'C', 1, 0},
                                                      {"TOTAL", 'N', 14, 2},
                                                      {"FCANCELADA", 'D', 8, 0}});
    auto c = dbf::Table::create(dir / "CFDS1M.DBF",
                                {{"SERIE", 'C', 10, 0}, {"FOLIO", 'C', 6, 0}, {"FOLFISCAL", 'C', 36, 0}});
    for (uint32_t i = 0; i < 1000000; ++i) {
      const auto [serie, folio] = factura(i);
      const bool cancelada = i % 50 == 0;  // 20,000
      t->append();
      t->setValue(1, serie);
      t->setValue(2, folio);
      t->setValue(3, std::string(i % 2 ? "00001" : "00002"));
      t->setValue(4, std::string(cancelada ? "C" : "A"));
      t->setValue(5, std::string("C"));
      t->setValue(6, core::Decimal::fromParts(11600 + i % 1000, 2));
      if (cancelada) t->setValue(7, core::Date(2021, (i / 50) % 2 ? 6 : 5, int(1 + i % 28)));
      t->flushRecord();
      if (!cancelada) continue;
      c->append();
      c->setValue(0, serie);
      c->setValue(1, folio);
      char uuid[40];
      std::snprintf(uuid, sizeof uuid, "AAAAAAAA-0000-0000-0000-%012u", i);
      c->setValue(2, std::string(uuid));
      c->flushRecord();
    }
    t->close();
    c->close();
    auto k = dbf::Table::create(dir / "CLIS1M.DBF",
                                {{"CLAVE", 'C', 5, 0}, {"NOMBRE", 'C', 60, 0}, {"RFC", 'C', 15, 0}});
    for (const char* clave : {"00001", "00002"}) {
      k->append();
      k->setValue(0, std::string(clave));
      k->setValue(1, std::string("UNIVERSIDAD ROBOTICA ESPAÑOLA"));
      k->setValue(2, std::string("URE180429TM6"));
      k->flushRecord();
    }
    k->close();
  }
  auto source = std::make_shared<data::TDataSource>(dir);
  auto facturas = data::TDBFDataSet::make(source, "FACTS1M");
  facturas->Create(true);
  facturas->AddTag("FechaCance", "DToS(FCancelada)+Almacen", "!Empty(FCancelada)");
  auto cfd = data::TDBFDataSet::make(source, "CFDS1M");
  cfd->Create(true);
  cfd->AddTag("Facturas", "Serie+Folio");
  auto clientes = data::TDBFDataSet::make(source, "CLIS1M");
  clientes->Create(true);
  clientes->AddTag("Clave", "Clave");
  cfdi_services::FiltroCanceladas filtro;
  filtro.inicial = core::Date(2021, 6, 1);
  filtro.final = core::Date(2021, 6, 30);
  for (auto _ : state) {
    const auto filas = cfdi_services::facturasCanceladas(filtro, *facturas, *cfd, clientes.get());
    if (filas.size() != 10000) state.SkipWithError("not the 10,000 of June");
    benchmark::DoNotOptimize(filas.data());
  }
}
BENCHMARK(BM_Canceladas1000000)->Unit(benchmark::kMillisecond);

}  // namespace
