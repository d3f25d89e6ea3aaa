#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "credit_notes/credit_note_model.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "invoices/factura_mas_datos.h"
#include "platform/core/value.h"
#include "receivables/ledger.h"

// The tables of the credit notes on one data source, and the reads and writes the save and the
// cancellation share.
namespace noravik::credit_notes {

inline constexpr const char* kSinFoliosNota = "No hay Folios Disponibles para Nota de Crédito";

using Fields = std::vector<std::pair<const char*, core::Value>>;

struct NoteTables {
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> params, facturas, factPar, cfdDocs, cajaPago, clientes, cxcDocs,
      cuenxCob, concepto, mostrado, notaCred, nCredPar, impParts, impDoctos;
  // Records locked by hand for the transaction that runs (let go when it ends).
  std::vector<std::pair<data::TDBFDataSet*, uint32_t>> locked;

  // Throws core::Error naming a table that cannot be opened.
  static NoteTables open(const std::shared_ptr<data::TDataSource>& source);
  // The ledger's tables over these same handles, so the locks a save holds are the ledger's too.
  receivables::LedgerTables ledgerTables() const;
  std::vector<data::TDBFDataSet*> all() const;
  // Locks a record until releaseLocks(); false when another station holds it.
  bool lock(data::TDBFDataSet& ds, uint32_t recno);
  void releaseLocks();
};

std::string trimmed(const std::string& s);
// The payment form's key of a cash row's concept ("01 Efectivo" -> "01").
std::string formKey(const std::string& concepto);
// `text` padded (or cut) to the width of `field`.
std::string padded(const data::TDBFDataSet& ds, const char* field, const std::string& text);

// The walk-in customer's key (CONFIG_ClaveMostrador), zero-filled as the customers' keys are.
std::string walkInKey(const data::TDBFDataSet& clientes);

// The invoice's record (0 when it does not exist).
uint32_t invoiceRecno(NoteTables& t, const std::string& serie, const std::string& folio);
// The invoice as a note is made from it. Throws core::Error when it does not exist.
CreditedInvoice readCreditedInvoice(NoteTables& t, const std::string& serie, const std::string& folio);
// The customer's SALDO (0 when the key does not exist).
core::Decimal customerSaldo(NoteTables& t, const std::string& cliente);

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
// The series and next folio of a counter. With `take`, inside the caller's transaction: the counter
// is file-locked, raised past every folio the documents hold, and written; throws core::Error when no
// folio is left. Without it, an empty folio means none is left.
std::pair<std::string, std::string> documentFolio(NoteTables& t, const FolioCounter& counter, bool take);

// The series and next folio of the notes (Params SERIENCRED, else SERIE, and FOLNOTACRD). With
// `take`, inside the caller's transaction: the counter is file-locked, raised past every folio
// NotaCred holds, and written; throws core::Error when no folio is left. Without it, an empty folio
// means none is left.
std::pair<std::string, std::string> noteFolio(NoteTables& t, bool take);

// What a document's more-data dialog shows, read from its header table `header`: its customer (of
// `clientes`), the mails sent of its series and folio (user, address, date, time) and its
// cancellation. Nothing when the document is not stored.
std::optional<invoices::DatosDocumentoMas> readMoreData(const std::shared_ptr<data::TDataSource>& source,
                                                        data::TDBFDataSet& header,
                                                        data::TDBFDataSet& clientes, const std::string& serie,
                                                        const std::string& folio);
// What the note's more-data dialog shows: its customer, the mails sent of its series and folio (user,
// address, date, time) and its cancellation. Nothing when the note is not stored.
std::optional<invoices::DatosDocumentoMas> readNoteMoreData(NoteTables& t, const std::string& serie,
                                                            const std::string& folio);

// A row appended, or record `recno` rewritten, with `fields` (those the table lacks are skipped).
// Throw core::Error when the row cannot be locked or written.
uint32_t appendRow(data::TDBFDataSet& ds, const Fields& fields);
void editRow(data::TDBFDataSet& ds, uint32_t recno, const Fields& fields);

}  // namespace noravik::credit_notes
