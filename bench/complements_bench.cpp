// The Carta Porte capture on an installed company folder: a Carta Porte of 50 locations, 500 goods
// and 4 transport figures validated and saved in place of the stored one (one transaction, synced
// to disk), read back into the pages' rows, and the goods rebuilt from a 500-line invoice.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "bench_support.h"
#include "complements/carta_porte.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "data/installer.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"

namespace {

namespace data = noravik::data;
namespace cp = noravik::complements;
using noravik::core::Decimal;
using noravik::core::Value;

// `kGoods` and `kLines` double as the expected row counts checked in the loops.
constexpr int kLocations = 50;
constexpr int kGoods = 500;
constexpr int kFigures = 4;
constexpr int kLines = 500;

// The measured document; the fixture stores folios 000100 and 000102 around it.
const cp::DocumentoClave kDoc{"F", "", "A", "000101"};

cp::CartaPorteCaptura capture() {
  cp::CartaPorteCaptura c;
  const auto fecha = *noravik::core::Date::fromIso("2026-03-01");
  for (int i = 0; i < kLocations; ++i) {
    // The first location is the origin and the other 49 are destinations.
    cp::UbicacionRow r = cp::nuevaUbicacion(i == 0 ? cp::kOrigen : cp::kDestino);
    r[cp::ubic::Rfc] = Value(std::string("URE180429TM6"));
    r[cp::ubic::Nombre] = Value("DESTINATARIO " + std::to_string(i));
    r[cp::ubic::CodPostal] = Value(std::string("42501"));
    r[cp::ubic::Calle] = Value(std::string("Calle Hidalgo"));
    r[cp::ubic::Colonia] = Value(std::string("0001-Centro"));
    r[cp::ubic::Estado] = Value(std::string("HID"));
    r[cp::ubic::Pais] = Value(std::string("MEX"));
    r[cp::ubic::Fecha] = Value(fecha);
    r[cp::ubic::Hora] = Value(std::string("08:00:00"));
    // Only destinations carry a distance: location i gets 10 + i km, e.g. 11 for i = 1 and 59 for
    // i = 49.
    if (i > 0) r[cp::ubic::Km] = Value(Decimal(10 + i));
    c.ubicaciones.push_back(r);
  }
  for (int i = 0; i < kGoods; ++i) {
    cp::MercanciaRow r = cp::nuevaMercancia();
    r[cp::merc::ClaveProd] = Value(std::string("24101500"));
    r[cp::merc::Descripcion] = Value("MERCANCIA " + std::to_string(i));
    // Quantities cycle 1 to 7.
    r[cp::merc::Cantidad] = Value(Decimal(i % 7 + 1));
    r[cp::merc::Unidad] = Value(std::string("H87"));
    r[cp::merc::Valor] = Value(Decimal(100 + i));
    r[cp::merc::PesoKg] = Value(Decimal::fromText("12.5"));
    r[cp::merc::MatPeligro] = Value(std::string("No"));
    c.mercancias.filas.push_back(r);
  }
  c.mercancias.unidadPeso = "KGM";
  c.mercancias.vehiculo.placa = "ABC1234";
  c.mercancias.vehiculo.configuracion = "C2";
  for (int i = 0; i < kFigures; ++i) {
    cp::FiguraRow r = cp::nuevaFigura();
    // The first figure is the operator and the other three are owners.
    r[cp::fig::Figura] = Value(std::string(i == 0 ? "01-Operador" : "02-Propietario"));
    r[cp::fig::Rfc] = Value(std::string("URE180429TM6"));
    r[cp::fig::Nombre] = Value("FIGURA " + std::to_string(i));
    r[cp::fig::CodPostal] = Value(std::string("42501"));
    r[cp::fig::Estado] = Value(std::string("HID"));
    c.figuras.push_back(r);
  }
  c.encabezado.via = "01";
  return c;
}

struct Fixture {
  noravik::bench::BenchFolder scratch{"complements"};
  std::shared_ptr<data::TDataSource> source;
  cp::CartaPorteTablas tablas;
  std::shared_ptr<data::TDBFDataSet> partidas;
  // Declared last, so it is built after the data members above.
  cp::CartaPorteCaptura captura = capture();

  Fixture() {
    // Each benchmark builds its own Fixture, so the settings are reset and a fresh company is
    // installed per benchmark, outside the timed loop.
    noravik::foundation::resetAppData();
    const data::StructureFile s = data::readStructureFile(NORAVIK_STRUCTURE_FILE, {});
    // A failed install stops the run by throwing.
    if (!data::installData(scratch.path(), s, {}).installed) throw std::runtime_error("install");
    source = data::CDX_DATASOURCE(scratch.path());
    tablas = cp::CartaPorteTablas::open(source);
    partidas = data::ZDBUSE("FactPar", true, source);
    // Other documents around the one measured.
    for (const char* folio : {"000100", "000102"})
      cp::grabarCartaPorte(tablas, {"F", "", "A", folio}, captura);
    // The 500 invoice lines go in one transaction, committed once.
    source->BeginTrans();
    for (int i = 1; i <= kLines; ++i) {
      partidas->AddNew();
      partidas->FieldPut("SERIE", std::string("A"));
      partidas->FieldPut("FOLIO", std::string("000101"));
      // Line numbers start at 1, matching the ART codes.
      partidas->FieldPut("PARTIDA", std::to_string(i));
      partidas->FieldPut("CODIGO", "ART-" + std::to_string(i));
      partidas->FieldPut("CVEPROSER", std::string("24101500"));
      partidas->FieldPut("UNIMEDCVE", std::string("H87"));
      // Quantities cycle 1 to 9.
      partidas->FieldPut("CANTIDAD", Decimal(i % 9 + 1));
      partidas->FieldPut("PRECIO", Decimal(25));
      partidas->Update(true);
    }
    source->CommitTrans();
  }
};

void BM_CartaPorteValidateAndSave(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // A validation failure marks the run, but the save in that iteration still runs.
    if (!cp::cartaPorteValiDatos(f.captura).empty()) state.SkipWithError("invalid");
    // Every iteration saves the same capture under the same key, replacing the stored one, so the
    // table does not grow across iterations.
    cp::grabarCartaPorte(f.tablas, kDoc, f.captura);
  }
}
BENCHMARK(BM_CartaPorteValidateAndSave)->Unit(benchmark::kMillisecond);

void BM_CartaPorteReadBack(benchmark::State& state) {
  Fixture f;
  // Saved once before timing, so the loop reads a full Carta Porte.
  cp::grabarCartaPorte(f.tablas, kDoc, f.captura);
  for (auto _ : state) {
    const cp::CartaPorteCaptura c = cp::leerCartaPorte(f.tablas, kDoc);
    // A short read of goods marks the run as an error.
    if (c.mercancias.filas.size() != kGoods) state.SkipWithError("goods lost");
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_CartaPorteReadBack)->Unit(benchmark::kMillisecond);

void BM_GoodsFromInvoiceLines(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // Rebuilds the goods from the stored FactPar lines of series A, folio 000101, in MXN; one row
    // is expected per line.
    const auto rows = cp::Actualiza(*f.partidas, {"", "", "A", "000101"}, "MXN");
    if (rows.size() != kLines) state.SkipWithError("lines lost");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_GoodsFromInvoiceLines)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies the default benchmark `main`.
BENCHMARK_MAIN();
