// Eight workstations (processes) busy on the same tables with the default lock waits, and a ninth
// killed at random moments: every wait is served in its turn, so none runs out and the file lock comes
// within two seconds, and nothing any of the eight did is lost. NORAVIK_STATIONS_SECONDS sets how long
// they work (12 s by default; the benchmark runs a minute). Under the netfs runs the stations are
// split between two mounts of one share.
#include "stations.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dbf/table.h"
#include "test_support.h"

namespace noravik::stations {
namespace {

TEST(Stations, EightStationsAndAKilledOneAreServedInTurnWithTheDefaultWaitsAndLoseNothing) {
  testing::TempDir dir;
  const char* env = std::getenv("NORAVIK_STATIONS_SECONDS");
  const double seconds = env && *env ? std::atof(env) : 12;
  const Figures f = runStations(dir.path(), 8, seconds, false, {}, true);
  EXPECT_EQ(f.timedOut, 0);
  EXPECT_LT(f.longestFile, 2.0);
  // Nobody stands in line for a good part of the 30 s a wait may take.
  EXPECT_LT(f.longest(), 10.0);
  EXPECT_GT(f.transactions, 0);
  EXPECT_GT(f.folioSteps, 0);
  std::printf("%ld operations: longest wait %.3f s (record %.3f, file %.3f, commit %.3f, append %.3f)\n",
              f.operations, f.longest(), f.longestRecord, f.longestFile, f.longestCommit, f.longestAppend);

  // Opened as a station opens them: a commit of the killed station that the last kill interrupted,
  // with nobody working after it, is put back first (a read-only look only waits for that).
  auto docs = dbf::Table::open(dir / "documentos.dbf", dbf::OpenMode::Shared);
  long documents = 0;  // not counting the killed station's
  for (uint32_t r = 1; r <= docs->recordCount(); ++r) {
    docs->goTo(r);
    documents += docs->value(0).asText().rfind('E', 0) == 0;
  }
  EXPECT_EQ(documents, f.transactions);
  auto folios = dbf::Table::open(dir / "folios.dbf", dbf::OpenMode::Shared);
  folios->goTo(1);
  EXPECT_EQ(folios->value(0).asNumber().toInt(), f.folioSteps);
  auto products = dbf::Table::open(dir / "productos.dbf", dbf::OpenMode::Shared);
  long stock = 0;
  for (uint32_t r = 1; r <= kHotProducts; ++r) {
    products->goTo(r);
    stock += products->value(1).asNumber().toInt();
  }
  EXPECT_EQ(stock, f.updates - f.transactions);
}

}  // namespace
}  // namespace noravik::stations
