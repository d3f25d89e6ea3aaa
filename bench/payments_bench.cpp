// Payment receipts on an installed company folder holding 100,000 invoices of 1,000 customers (made
// once, outside the timed part) and 20 stamped PPD invoices of a credit customer saved by the invoice
// store:
//   - saving a receipt that pays the 20 invoices in two payments of 10 (the invoices and their
//     receivables locked and read again, folio, receipt and CFDI rows, payment rows, paid-document
//     rows with their tax rows, the movements and the balances of invoices, receivables and
//     customer) in one transaction, with the journal's disk syncs skipped and with them; the counter
//     "syncs" is per save;
//   - 150 receipts saved one after another on 20 other invoices of that customer, each paying one
//     peso of every one of them: the first saves against the last (a save must not grow with the
//     receipts applied before it to the same invoices);
//   - the invoice picker of one of the 1,000 customers (its invoices with a balance, "SinSaldar")
//     built and showing its first page.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/dataset_open.h"
#include "data/index_catalogue.h"
#include "data/installer.h"
#include "data/reindex_service.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "invoices/invoice_store.h"
#include "offscreen_main.h"
#include "payments/multi_pagos_page.h"
#include "payments/receipt_store.h"
#include "platform/dbf/table.h"
#include "sales/consulta_docs.h"
#include "sales/sales_line.h"
#include "sync_counter.h"
#include "ui/dbbrowse.h"

namespace {

using namespace noravik;
namespace fs = std::filesystem;
using core::Decimal;
using core::Value;

constexpr uint32_t kInvoices = 100000;
constexpr uint32_t kCustomers = 1000;
constexpr int kPaid = 20;
constexpr int kReceipts = 150;
const core::Date kWorkingDay(2026, 6, 15);

std::string digits(uint32_t n, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, n);
  return buf;
}

struct Company {
  bench::BenchFolder scratch{"payments"};
  fs::path folder = scratch.path() / "Datos";
  bench::SyncCounter counter;
  std::shared_ptr<data::TDataSource> source;
  std::unique_ptr<payments::ReceiptStore> receipts;
  std::vector<std::string> paid;         // the folios of the 20 invoices
  std::vector<std::string> accumulated;  // the 20 invoices the 150 receipts pay

  Company() {
    foundation::resetAppData();
    foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    foundation::ZSETAPPDATA("nFolioDigs", Value(6));
    foundation::ZSETAPPDATA("dFechadeTrabajo", Value(kWorkingDay));
    dbf::setFileBackend(&counter);
    fs::create_directories(folder);
    const data::StructureFile structure =
        data::readStructureFile(fs::path(NORAVIK_SOURCE_DIR) / "resources" / "Instalar.Tolv", {});
    if (!data::installData(folder, structure, {}).installed) throw std::runtime_error("install failed");
    generateInvoices();
    source = data::CDX_DATASOURCE(folder);
    add("Params", {{"SERIE", Value("A")},
                   {"FOLFACTURA", Value("000000")},
                   {"SERIEPAGO", Value("P")},
                   {"FOLCFDPAGO", Value("000000")}});
    add("Clientes", {{"CLAVE", Value("09999")},
                     {"NOMBRE", Value("CLIENTE DE CREDITO")},
                     {"STATUS", Value("A")},
                     {"CREDITO", Value(true)}});
    paid = saveStampedInvoices();
    accumulated = saveStampedInvoices();
    payments::ReceiptStoreOptions o;
    o.workingDate = kWorkingDay;
    receipts = std::make_unique<payments::ReceiptStore>(source, o);
  }
  ~Company() {
    receipts.reset();
    foundation::ZDATASOURCECLOSEALL();
    dbf::setFileBackend(nullptr);
  }

  void add(const char* table, const std::vector<std::pair<const char*, Value>>& fields) {
    auto ds = data::ZDBUSE(table, true, source);
    ds->AddNew();
    for (const auto& [name, value] : fields) ds->FieldPut(name, value);
    ds->Update(true);
  }

  // Series "B": 100 invoices a customer, on credit, half of them still owing.
  void generateInvoices() {
    auto facturas = dbf::Table::open(folder / "Facturas.dbf");
    auto clientes = dbf::Table::open(folder / "Clientes.dbf");
    for (uint32_t c = 1; c <= kCustomers; ++c) {
      clientes->append();
      clientes->setValue("CLAVE", Value(digits(c, 5)));
      clientes->setValue("NOMBRE", Value("CLIENTE " + digits(c, 5)));
      clientes->setValue("STATUS", Value("A"));
      clientes->setValue("CREDITO", Value(true));
      clientes->flushRecord();
    }
    for (uint32_t i = 1; i <= kInvoices; ++i) {
      const Decimal total(116 + static_cast<int>(i % 50));
      facturas->append();
      facturas->setValue("SERIE", Value("B"));
      facturas->setValue("FOLIO", Value(digits(i, 6)));
      facturas->setValue("FECHA", Value(kWorkingDay.addDays(-static_cast<long>((kInvoices - i) / 300))));
      facturas->setValue("CLIENTE", Value(digits((i - 1) % kCustomers + 1, 5)));
      facturas->setValue("CONDICION", Value("R"));
      facturas->setValue("STATUS", Value("A"));
      facturas->setValue("TOTAL", Value(total));
      facturas->setValue("SALDO", Value((i / kCustomers) % 2 == 0 ? total : Decimal()));
      facturas->flushRecord();
    }
    facturas->close();
    clientes->close();
    for (const char* table : {"Facturas", "Clientes"}) data::MKREINDEX(*data::indexDefinition(table), folder);
  }

  // The 20 invoices a receipt pays, saved on credit and stamped as PPD.
  std::vector<std::string> saveStampedInvoices() {
    std::vector<std::string> folios;
    invoices::InvoiceStoreOptions o;
    o.unitName = [](const std::string&) { return std::string("Pieza"); };
    invoices::InvoiceStore store(source, o);
    auto cfd = data::ZDBUSE("CFDDocs", true, source);
    cfd->OrdSetFocus("Folios", {}, false);
    for (int n = 0; n < kPaid; ++n) {
      invoices::InvoiceDraft d;
      d.cliente = "09999";
      d.condicion = 'R';
      d.ivaTasa = Decimal::fromText("0.16");
      d.pago.concepto = "99 Por definir";
      d.cfdi.usoCfdi = "G03: Gastos en general";
      d.cfdi.metodoPago = "PPD: Pago en parcialidades o diferido";
      sales::SalesLine l = sales::PARTIDANUEVA(Decimal(1));
      l.codigo = "01010101";
      l.unidad = "H87";
      l.descripcion = "Servicio";
      l.precio = Decimal(1000);
      l.tasaIVA = Decimal(16);
      d.doc.aPartidas.push_back(l);
      d.doc.CalculaTotal();
      const std::string folio = store.save(d).folio;
      if (!cfd->Seek(
              Value(std::string("A") + std::string(cfd->FieldObject("SERIE").length - 1, ' ') + folio)))
        throw std::runtime_error("no CFDI row");
      cfd->Edit();
      cfd->FieldPut("FOLFISCAL", "6F0C1C3A-0000-4000-8000-000000" + folio);
      cfd->Update(true);
      folios.push_back(folio);
    }
    return folios;
  }

  // One peso of each of the 20 invoices, 10 on a transfer and 10 on a check.
  payments::ReceiptDraft draft() { return draft(paid); }
  payments::ReceiptDraft draft(const std::vector<std::string>& folios) {
    payments::ReceiptDraft d;
    d.model.cliente = "09999";
    d.model.payment(0).fecha = kWorkingDay;
    d.model.payment(0).formaPago = "03";
    const size_t second = d.model.addPayment();
    d.model.payment(second).formaPago = "02";
    for (int n = 0; n < kPaid; ++n) {
      const size_t page = n < kPaid / 2 ? 0 : second;
      d.model.addInvoice(page, receipts->invoice("A", folios[static_cast<size_t>(n)]));
      d.model.setAmount(page, d.model.payment(page).rows.size() - 1, Decimal(1));
    }
    return d;
  }
};

Company* current = nullptr;

void saveReceipt(benchmark::State& state, bool synced) {
  current->counter.skip = !synced;
  long syncs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    payments::ReceiptDraft d = current->draft();
    const long before = current->counter.syncs;
    state.ResumeTiming();
    current->receipts->save(d);
    syncs += current->counter.syncs - before;
  }
  current->counter.skip = false;
  state.counters["syncs"] =
      static_cast<double>(syncs) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void BM_SaveReceiptOf20InvoicesInTwoPayments(benchmark::State& state) {
  saveReceipt(state, false);
}
void BM_SaveReceiptOf20InvoicesInTwoPaymentsSynced(benchmark::State& state) {
  saveReceipt(state, true);
}
BENCHMARK(BM_SaveReceiptOf20InvoicesInTwoPayments)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SaveReceiptOf20InvoicesInTwoPaymentsSynced)->Unit(benchmark::kMillisecond)->Iterations(30);

// The median of `ms` from `from`, `count` of them.
double median(std::vector<double> ms, size_t from, size_t count) {
  std::vector<double> part(ms.begin() + static_cast<std::ptrdiff_t>(from),
                           ms.begin() + static_cast<std::ptrdiff_t>(from + count));
  std::sort(part.begin(), part.end());
  return part[part.size() / 2];
}

void BM_ReceiptSaveAfterEarlierReceiptsOnTheSameInvoices(benchmark::State& state) {
  current->counter.skip = true;
  std::vector<double> ms;
  for (auto _ : state) {
    for (int k = 0; k < kReceipts; ++k) {
      payments::ReceiptDraft d = current->draft(current->accumulated);
      const auto start = std::chrono::steady_clock::now();
      current->receipts->save(d);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  current->counter.skip = false;
  // The first five saves against the last five, each by its median.
  const double first = median(ms, 0, 5), last = median(ms, ms.size() - 5, 5);
  state.counters["first_ms"] = first;
  state.counters["last_ms"] = last;
  state.counters["last_over_first"] = last / first;
}
BENCHMARK(BM_ReceiptSaveAfterEarlierReceiptsOnTheSameInvoices)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InvoicePickerFirstPage(benchmark::State& state) {
  QWidget parent;
  uint64_t rows = 0;
  for (auto _ : state) {
    auto pick = payments::facturasPorPagar(&parent, current->source, "00500");
    pick->show();
    QApplication::processEvents();
    rows = pick->oDBBrowse1->browseModel()->totalRows();
    state.PauseTiming();
    pick.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  if (rows == 0) state.SkipWithError("the picker shows no invoice");
  state.counters["invoices"] = kInvoices;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_InvoicePickerFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, current);
}
