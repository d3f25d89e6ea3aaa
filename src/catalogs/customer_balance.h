#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"

namespace noravik::catalogs {

// The tables a balance rebuild reads and writes, opened on one data source of their own, so that
// each customer's writes are one transaction of that source and nothing else the program has open
// joins it.
struct ReceivableTables {
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> clientes, facturas, cxcDocs, cuenxCob, mostrado;

  // Opens the five tables on a new source over `folder`; throws core::Error naming a table that
  // cannot be opened.
  static ReceivableTables open(const std::filesystem::path& folder);
};

// One value a rebuild would write: the table, the row (0 for a row it would add), the field, the key
// of the row (the document's serie and folio, or the customer's key) and both values.
struct BalanceDifference {
  std::string table;
  uint32_t recno = 0;
  std::string field;
  std::string key;
  core::Value stored, rebuilt;
};

// What one customer's rebuild did.
struct CustomerRebuildResult {
  core::Decimal saldo;     // the customer's new balance
  bool changed = false;    // some row was written
  int documentsAdded = 0;  // receivable documents added for open credit invoices
  int movementsAdded = 0;  // their charge movements
};

// Rebuilds the balances of the customer on which `tables.clientes` stands: every receivable
// document's movements are replayed in the document's currency (a charge adds, a credit subtracts),
// the running balance goes to each movement, the final one to the document, to its invoice and, in
// pesos, summed to the customer; due dates and the settling date follow. A document in dollars
// (`MONEDA` "D") counts its dollar movements as they are and weighs on the customer at the exchange
// rate of its first movement; on a document in pesos a dollar movement counts its amount at its own
// rate. Every conversion is rounded to the centavo. With `verify`, the open
// credit invoices without a receivable document or charge get them first (VERIFDOCUMENTOS).
//
// Everything is worked out in memory first and then written in one transaction, and only the rows
// whose values change: an interruption leaves the customer wholly as it was or wholly rebuilt.
// Throws core::Error when a row cannot be locked or written (nothing of the customer is written).
CustomerRebuildResult CLIENTEAJUSALDO(ReceivableTables& tables, bool verify = false);

// The rebuild of the customer on which `tables.clientes` stands as a dry run: nothing is written, and
// every value it would write is listed (an added row once, with an empty field).
std::vector<BalanceDifference> rebuildDifferences(ReceivableTables& tables, bool verify = false);

// Only the first step: the customer's open credit invoices (`kind` "f") get their missing receivable
// document and "01" charge, in one transaction. Answers how many rows were added.
int VERIFDOCUMENTOS(ReceivableTables& tables, const std::string& kind = "f");

// "Ajustar Saldos": walks `customers` from the top in its order, scope and filter (a clone of the
// window's data set, which it leaves where it stood) and rebuilds every customer with credit, with
// documents verified; customers without credit keep their balance. `progress` is told (done, total)
// after each customer and answers false to stop; customers already rebuilt stay rebuilt.
//
// The customers whose rows change are written in batches, each one transaction, committed after
// `batch.customers` customers or once `batch.time` has passed since its first: an interruption
// leaves every customer wholly as it was or wholly rebuilt. When a customer's rows cannot be
// written, the customers before it are kept and the error is thrown.
struct RebuildSummary {
  uint64_t customers = 0;  // rebuilt
  uint64_t changed = 0;    // of which something was written
  bool cancelled = false;
};
struct RebuildBatch {
  size_t customers = 250;
  std::chrono::milliseconds time{100};
};
RebuildSummary AjustarSaldos(data::TDBFDataSet& customers, ReceivableTables& tables,
                             const std::function<bool(uint64_t done, uint64_t total)>& progress = {},
                             const RebuildBatch& batch = {});

}  // namespace noravik::catalogs
