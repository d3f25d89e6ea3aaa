// Listings, offscreen: a report of 10,000 records and 8 columns grouped by branch (20 groups, with
// group, page and grand totals) to a PDF file and to a workbook. Counters: pages, and the file's
// size in kB. Set NORAVIK_BENCH_KEEP to a folder to keep the files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "offscreen_main.h"
#include "ui/treport.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::ui::ReportRow;
using noravik::ui::ReportRows;
using noravik::ui::TReport;
using noravik::ui::TRptColumn;
using noravik::ui::TRptGroup;

// Holds the output files when NORAVIK_BENCH_KEEP is not set.
struct Scratch : noravik::bench::BenchFolder {
  Scratch() : BenchFolder("print-data") {}
};
// target dereferences this pointer whenever NORAVIK_BENCH_KEEP is unset.
Scratch* scratch = nullptr;

std::vector<ReportRow> salesRows(int count) {
  std::vector<ReportRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The formula i * 20 / count cuts the rows into 20 consecutive blocks of equal size; with
    // count 10000, rows 0 to 499 are "Sucursal 1" and rows 9500 to 9999 are "Sucursal 20".
    const int branch = i * 20 / count;
    // The eight values line up with the eight columns by index, and because % binds tighter than
    // +, each varying part of an amount stays below its modulus.
    rows.push_back(
        {Value("Sucursal " + std::to_string(branch + 1)), Value("A-" + std::to_string(10000 + i)),
         Value("Cliente número " + std::to_string(i % 377)), Value("XAXX010101" + std::to_string(i % 900)),
         Value(Decimal::fromParts(100000 + i * 37 % 90000, 2)),
         Value(Decimal::fromParts(16000 + i % 9000, 2)),
         Value(Decimal::fromParts(116000 + i * 41 % 90000, 2)), Value(i % 3 ? "Crédito" : "Contado")});
  }
  return rows;
}

TReport salesReport() {
  TReport report;
  report.aHeader = {"Comercializadora del Norte||Ventas"};
  report.aTitle = {"Ventas por sucursal"};
  report.nGridStyle = 3;
  report.lPrintSummaryGroup = true;
  const char* titles[] = {"Sucursal", "Folio", "Cliente", "RFC", "Subtotal", "IVA", "Total", "Condición"};
  // Columns 4 to 6 (Subtotal, IVA, Total) get the numeric mask, true and 2 decimals, and every
  // column reads the row value at its own index c.
  for (size_t c = 0; c < 8; ++c) {
    const bool amount = c >= 4 && c <= 6;
    report.aColumns.push_back(
        TRptColumn::field(titles[c], c, amount ? "99,999,999.99" : "", amount, amount ? 2 : 0));
  }
  // The Cliente column is widened to 24.
  report.aColumns[2].nSize = 24;
  report.aColumns[5].nClrBack = 0xF0F0F0;
  TRptGroup group;
  // The group key is column 0, the branch, which salesRows produces in consecutive runs, giving 20
  // groups; each header shows the key and each footer reads "Total" followed by the key.
  group.bGroup = [](const ReportRow& row) { return row[0]; };
  group.bHeader = [](const Value& key) { return key.asText(); };
  group.bFooter = [](const Value& key) { return "Total " + key.asText(); };
  report.aGroups = {group};
  return report;
}

fs::path target(const std::string& name) {
  // With NORAVIK_BENCH_KEEP set, the files go to that folder and stay there after the run.
  if (const char* keep = std::getenv("NORAVIK_BENCH_KEEP")) return fs::path(keep) / name;
  return scratch->path() / name;
}

void BM_GroupedReportToPdf(benchmark::State& state) {
  ReportRows rows(salesRows(10000));
  int pages = 0;
  for (auto _ : state) {
    TReport report = salesReport();
    report.ToPdf(rows, target("ventas.pdf"));
    // pages ends up holding the page count of the last iteration.
    pages = report.nPage;
  }
  state.counters["pages"] = pages;
  // The size is read after the loop, from the file the last iteration wrote.
  state.counters["kb"] = static_cast<double>(fs::file_size(target("ventas.pdf"))) / 1024.0;
}
BENCHMARK(BM_GroupedReportToPdf)->Unit(benchmark::kMillisecond);

// The same report's pages without a file: what the layout itself takes.
void BM_GroupedReportPages(benchmark::State& state) {
  ReportRows rows(salesRows(10000));
  int pages = 0;
  for (auto _ : state) {
    TReport report = salesReport();
    noravik::print::DisplayList list;
    // Run lays the pages out into an in-memory display list, and no file is written.
    report.Run(rows, list);
    pages = report.nPage;
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_GroupedReportPages)->Unit(benchmark::kMillisecond);

void BM_GroupedReportToXlsx(benchmark::State& state) {
  ReportRows rows(salesRows(10000));
  for (auto _ : state) {
    TReport report = salesReport();
    report.ToExcel(rows, target("ventas.xlsx"));
  }
  // The size is that of the last workbook written.
  state.counters["kb"] = static_cast<double>(fs::file_size(target("ventas.xlsx"))) / 1024.0;
}
BENCHMARK(BM_GroupedReportToXlsx)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, scratch);
}
