#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/memdataset.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/expr/syntax.h"
#include "receivables/ledger.h"

namespace noravik::receivables {

// One row of the statement's and the collection reports' work table.
struct ReportRow {
  std::string cliente, almacen, folio, folioMovto;
  core::Date fecha, fvence;
  long retraso = 0;
  std::string concepto;  // key + " " + description
  std::string documento, comentario;
  core::Decimal monto;         // signed: + charge, − credit, 0 programmed
  core::Decimal saldo;         // the document's balance after the row
  std::string moneda = "MXN";  // the document's currency ("MXN" or "USD"): amounts never mix them
};

// What the collection report's dialog asks.
struct CollectionOptions {
  std::optional<std::pair<core::Date, core::Date>> rango;  // "Rango": documents and movements inside
  bool incluirPagados = false;                             // "Incluír Documentos Pagados"
  bool desglosar = false;                                  // "Desglosar Movimientos del Documento"
};

// The receivables of customers, read for the reports in one walk per customer.
class ReceivablesReader {
 public:
  // `tables`: the ledger's tables (or clones); the data sets are put back on no scope.
  explicit ReceivablesReader(LedgerTables tables);

  // The customer's documents in key order (serie, folio), each with its movements in date order.
  struct DocumentMovements {
    ReceivableDocument document;
    std::vector<LedgerMovement> movements;
  };
  std::vector<DocumentMovements> customerLedger(const std::string& cliente);
  // "(key)description" texts of the receivable concepts.
  const std::map<std::string, std::string>& conceptNames();

 private:
  LedgerTables t_;
  std::map<std::string, std::string> concepts_;
  bool conceptsRead_ = false;
};

// The collection report's rows of one customer: its documents (inside the range), their movements
// (inside the range) with a running balance in the document's currency; a document is kept when paid
// documents are asked for or its balance is above 0. With `desglosar` one row per movement, else
// the first movement's row with the balance after the last. `Retraso`: working date − the last
// movement's due date while the balance (to the centavo) is above 0, else the last movement's date −
// the document's due date.
std::vector<ReportRow> collectionRows(ReceivablesReader& reader, const std::string& cliente,
                                      const CollectionOptions& options, const core::Date& workingDate);

// The statement's rows of one customer: every movement of each document whose balance is above 0,
// `Saldo` the document's balance after it; the last `Saldo` of a document is its CxCDocs.SALDO.
std::vector<ReportRow> statementRows(ReceivablesReader& reader, const std::string& cliente,
                                     const core::Date& workingDate);

// The selective collection's rows: for each listed document with a balance, one row from its first
// movement with the balance after its last.
std::vector<ReportRow> selectiveCollectionRows(ReceivablesReader& reader,
                                               const std::vector<ReceivableDocument>& documents,
                                               const core::Date& workingDate);

// The work table of the rows, in memory of this process (a private temporary file no other
// workstation or report shares), with the fields of the statement's table and its `Cliente` order.
void fillReportTable(data::TMemDataSet& table, const std::vector<ReportRow>& rows, int clienteWidth = 5,
                     int folioWidth = 6);

// ---- overdue documents ----

// The ageing bucket of a document `daysLate` days past due: "" (not late), "30", "60", "90", "91".
std::string overdueBucket(long daysLate);
// "30 Días" ... "Mas de 91 Días".
std::string overdueCaption(const std::string& bucket);

struct OverdueOptions {
  bool ciclos = false, clientes = false, documentos = false;
};
struct OverdueRow {
  std::string dias;  // the bucket
  std::string cliente, almacen, folio;
  core::Date fecha, fvence;
  long retraso = 0;  // documents counted with no option, else days late
  core::Decimal monto, saldo;
  std::string moneda = "MXN";  // the documents' currency: one row per bucket and currency
};
// The overdue rows of the customers' open documents due before the working date, in bucket order:
// one row per bucket with no option (Retraso counting the documents), per bucket and customer with
// "Clientes", per document with "Documentos".
std::vector<OverdueRow> overdueRows(ReceivablesReader& reader, const std::vector<std::string>& clientes,
                                    const OverdueOptions& options, const core::Date& workingDate);

// ---- invoice history ----

struct HistoryTab {
  std::string caption;   // the month's name, or the year
  std::string scope;     // the month ("yyyymm") or the year ("yyyy"): the leading part of the "Fecha" key
  expr::NodePtr filter;  // the customer's invoices within the scope, as a tree of literals
};
// The tabs of the invoice history: after January, each month of the working year back to January
// that has invoices; then each year back from the working year while it has invoices. A tab is a scope
// of the "Fecha" order, so showing it reads the rows of its month or year and no others. `facturas`
// is walked on its "Fecha" order and left there.
std::vector<HistoryTab> invoiceHistoryTabs(data::TDBFDataSet& facturas, const std::string& cliente,
                                           const core::Date& workingDate);

// ---- the statement page's pieces ----

// The document summary panel (rich text) of an invoice: its condition, origin and lines.
std::string LEECXCDOCTO(data::TDBFDataSet& facturas, data::TDBFDataSet& factPar,
                        const ReceivableDocument& doc);

// The kind word of receipts and their files: "Factura", "NotaVenta", "Directa".
std::string receiptKindWord(const std::string& tipo);
// The movement receipt's PDF: the folder `pdfRoot`/"Abonos"/<year>/<month> of the document's date, and
// "ABONO_" + customer + "_" + kind + "_" + folio. Customer keys and folios come from data: a part
// with a separator, "..", a control or a reserved character is refused (core::Error), never cut.
std::filesystem::path receiptPdfPath(const std::filesystem::path& pdfRoot, const ReceivableDocument& doc,
                                     const std::string& cliente);
// The movement receipt's print data: the document structure (cTipoNota, cFolio, dFecha,
// dFechaVence, nTotal, nSaldo), the customer (cClave, cNombre) and one data row of the movement
// (cFolioMovto, cConcepto, nMonto, cReferencia, dAplica, dVence, mComentario).
struct ReceiptData {
  core::Object documento, cliente, movimiento;
};
ReceiptData receiptData(const ReceivableDocument& doc, const LedgerMovement& m, const std::string& cliente,
                        const std::string& nombre, const std::string& conceptName);

// The number "Comprobante WhatsApp." hands over: the mobile's digits only (a ten-digit Mexican
// number gets the country code 52); empty when it has fewer than ten digits.
std::string whatsappPhone(const std::string& celular);

}  // namespace noravik::receivables
