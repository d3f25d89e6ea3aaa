#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "documents/document_more_data.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "receivables/ledger.h"

// The tables every stored document's save and cancellation share (parameters, invoices, CFDI rows,
// cash, receivables, customers, tax rows) on one data source, and the reads and writes of their rows.
namespace noravik::documents {

using Fields = std::vector<std::pair<const char*, core::Value>>;

// The receivables ledger's tables (source, customers, invoices, receivables, parameters, concepts)
// are among them.
struct DocumentTables : receivables::LedgerTables {
  std::shared_ptr<data::TDBFDataSet> factPar, cfdDocs, cajaPago, mostrado, impParts, impDoctos;
  // Records locked by hand for the transaction that runs (let go when it ends).
  std::vector<std::pair<data::TDBFDataSet*, uint32_t>> locked;

  // Throws core::Error naming a table that cannot be opened, under `context`.
  static DocumentTables open(const std::shared_ptr<data::TDataSource>& source, const char* context);
  // The ledger's tables over these same handles, so the locks a save holds are the ledger's too.
  receivables::LedgerTables ledgerTables() const { return *this; }
  std::vector<data::TDBFDataSet*> all() const;
  // Locks a record until releaseLocks(); false when another station holds it.
  bool lock(data::TDBFDataSet& ds, uint32_t recno);
  void releaseLocks();
};

// One table of `source` opened shared; throws core::Error naming it, under `context`.
std::shared_ptr<data::TDBFDataSet> openTable(const std::shared_ptr<data::TDataSource>& source,
                                             const char* table, const char* context = "");

// The key of a document's lines as stored: its warehouse, series and folio (a table without a
// warehouse gives series and folio).
std::string linesKey(const data::TDBFDataSet& row);
// Calls `f` on each live line of that key, `lines` on its "Folios" order.
void forEachLine(data::TDBFDataSet& lines, const std::string& key,
                 const std::function<void(data::TDBFDataSet&)>& f);

std::string trimmed(const std::string& s);
// The payment form's key of a cash row's concept ("01 Efectivo" -> "01").
std::string formKey(const std::string& concepto);
// `text` padded (or cut) to the width of `field`.
std::string padded(const data::TDBFDataSet& ds, const char* field, const std::string& text);

// The walk-in customer's key (CONFIG_ClaveMostrador), zero-filled as the customers' keys are.
std::string walkInKey(const data::TDBFDataSet& clientes);

// The name of the customer `clave` (as stored) in `clientes` ordered by "Clave"; empty when there is
// none.
std::string customerName(data::TDBFDataSet* clientes, const std::string& clave);

// The invoice's record (0 when it does not exist).
uint32_t invoiceRecno(DocumentTables& t, const std::string& serie, const std::string& folio);
// The customer's SALDO (0 when the key does not exist).
core::Decimal customerSaldo(DocumentTables& t, const std::string& cliente);

// A document kind's folio counter in the parameters row: its series field (and the one to take when
// it is empty), its folio field, and the table whose "Folios" tag holds the folios used.
struct FolioCounter {
  const char* serieField;
  const char* fallbackSerieField;  // may be null
  const char* folioField;
  data::TDBFDataSet* documents;
  const char* sinFolios;  // the message when there is no folio
  const char* context;    // the operation of the errors
};
// The series and next folio of a counter in the parameters row `params`. With `take`, inside the
// caller's transaction: the counter is file-locked, raised past every folio the documents hold, and
// written; throws core::Error when no folio is left. Without it, an empty folio means none is left.
std::pair<std::string, std::string> documentFolio(data::TDBFDataSet& params, const FolioCounter& counter,
                                                  bool take);

// What a document's more-data dialog shows, read from its header table `header`: its customer (of
// `clientes`), the mails sent of its series and folio (user, address, date, time) and its
// cancellation. Nothing when the document is not stored.
std::optional<DatosDocumentoMas> readMoreData(const std::shared_ptr<data::TDataSource>& source,
                                              data::TDBFDataSet& header, data::TDBFDataSet& clientes,
                                              const std::string& serie, const std::string& folio);

// A row appended, or record `recno` rewritten, with `fields` (those the table lacks are skipped).
// Throw core::Error when the row cannot be locked or written.
uint32_t appendRow(data::TDBFDataSet& ds, const Fields& fields);
void editRow(data::TDBFDataSet& ds, uint32_t recno, const Fields& fields);

}  // namespace noravik::documents
