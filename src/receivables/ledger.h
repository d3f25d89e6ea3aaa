#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogs/customer_balance.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::receivables {

// The tables of the receivables, opened as data sets of their own on the caller's data source, so
// that every posting joins the transaction the caller has open on it.
struct LedgerTables {
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> clientes, facturas, cxcDocs, cuenxCob, params, concepto;

  // Opens the six tables on `source`; throws core::Error naming a table that cannot be opened.
  static LedgerTables open(const std::shared_ptr<data::TDataSource>& source);
};

// A receivable document as the ledger reads it.
struct ReceivableDocument {
  uint32_t recno = 0;
  std::string tipo;   // "f" invoice, "d" direct document, "n" sales note
  std::string serie;  // as stored (padded to the field's width)
  std::string folio;  // as stored
  std::string cliente;
  core::Date aplica, vence;
  core::Decimal monto, saldo;  // in the document's currency
  bool dollars = false;        // MONEDA "D"
};

// A movement as the ledger reads it.
struct LedgerMovement {
  uint32_t recno = 0;
  std::string tipo, serie, folio, cliente, folioMovto, concepto, documento, referencia, comentario;
  char movto = ' ';  // 'C' charge, 'A' credit, ' ' programmed payment
  core::Date aplica, vence;
  core::Decimal monto, saldo, tipoCambio;
  bool dollars = false;
};

// A movement's amount in its document's currency (a conversion rounded to the centavo), and signed:
// + for a charge, − for a credit, 0 for a programmed payment.
core::Decimal documentAmount(const LedgerMovement& m, bool documentInDollars);
core::Decimal signedDocumentAmount(const LedgerMovement& m, bool documentInDollars);
// The movement on which a CuenxCob data set stands.
LedgerMovement readLedgerMovement(const data::TDBFDataSet& cuenxCob);
// The receivable document on which a CxCDocs data set stands.
ReceivableDocument readReceivableDocument(const data::TDBFDataSet& cxcDocs);

// What a posting did.
struct PostResult {
  uint32_t movement = 0;       // the movement's record (0 when nothing was posted)
  std::string folioMovto;      // the movement folio drawn, when the posting draws one
  core::Decimal saldo;         // the document's balance after the posting
  core::Decimal clienteSaldo;  // the customer's balance after the posting
  bool posted = false;
};

// The opening charge of a receivable document: an invoice sold on credit, or a direct document.
struct OpeningCharge {
  std::string tipo = "f";  // "f" invoice (its Facturas row must exist), "d" direct document
  std::string serie, folio, cliente;
  core::Date aplica, vence;
  core::Decimal total;          // in the document's currency
  bool dollars = false;         // a document in dollars
  core::Decimal tipoCambio{1};  // pesos per dollar for a dollar document
  std::string condicion = "R";
  std::string referencia, comentario;
};

// A movement posted on an existing document. Amounts are in `dollars` (true) or pesos; an amount in
// the other currency than the document's is converted at `tipoCambio` and written in the document's.
struct MovementPosting {
  std::string serie, folio;  // the receivable document
  std::string concepto;      // two characters
  char movto = 'A';          // 'C' or 'A'
  core::Decimal monto;
  bool dollars = false;
  core::Decimal tipoCambio;  // 0: the document's own rate
  core::Date aplica, vence;  // empty: the working date
  std::string documento, referencia, comentario;
};

// A payment of a payment receipt on one paid invoice.
struct ReceiptPayment {
  std::string serie, folio;  // the paid invoice
  std::string receipt;       // the receipt's serie + folio (the movement's DOCUMENTO)
  std::string concepto;      // the receivable concept of the payment form ("10" when none)
  core::Decimal monto;       // in the invoice's currency
  core::Date fecha;          // the receipt date (APLICA and VENCE)
  std::string referencia, comentario;
  bool consumePlanned = false;  // a multi-payment receipt takes the invoice's earliest "PP" row
};

// A payment or charge captured on the statement page (and each document's part of a global payment).
struct Capture {
  std::string serie, folio;
  std::string concepto;  // a receivable concept of the Concepto table; its sign is its MOVTO
  core::Decimal monto;
  core::Date aplica, vence;
  std::string referencia, comentario;
  uint32_t planned = 0;  // the "PP" row the payment takes over (0: none)
};

struct PlannedPayment {
  core::Date fecha;
  core::Decimal monto;
};

// A global payment: one amount spread over the customer's open documents under one movement folio.
struct GlobalPayment {
  std::string cliente;
  std::vector<uint32_t> documents;  // CxCDocs records in the order they are paid
  std::string concepto;             // a credit concept
  core::Decimal monto;
  core::Date aplica, vence;
  std::string referencia, comentario;
};
struct GlobalPaymentResult {
  std::string folioMovto;
  core::Decimal applied;  // what was posted in all (min of the amount and the open balances)
  std::vector<uint32_t> movements;
};

// The one writer of CxCDocs, CuenxCob and the balances they carry (CxCDocs.SALDO, the invoice's
// SALDO and FSALDO, Clientes.SALDO, each movement's SALDO). Every posting:
//   - runs inside the transaction the caller has open on the tables' source, or in one of its own
//     (committed at the end, rolled back on any failure): all of it lands or none of it;
//   - locks the documents first, then the invoice, then the customer (always in that order), writes
//     the movement, then re-reads each balance under its lock and moves it by the signed amount;
//   - keeps every movement's SALDO equal to its document's balance after it in date order (a
//     back-dated movement moves the SALDO of the later ones);
//   - keeps the document, its invoice and its movements in the document's currency (MONEDA and
//     TIPOCAMBIO on every movement), and the customer in pesos: a dollar document weighs on the
//     customer at the exchange rate of its opening charge, rounded to the centavo;
//   - moves the customer's balance only when the customer has credit (`CREDITO`), for every writer.
// Reversals undo what was posted, judged by the rows that exist. A failure throws core::Error with
// the message to show; nothing of the failed posting stays.
class ReceivablesLedger {
 public:
  explicit ReceivablesLedger(LedgerTables tables, core::Date workingDate = core::Date::today());

  void setWorkingDate(const core::Date& d) { workingDate_ = d; }
  const core::Date& workingDate() const { return workingDate_; }
  LedgerTables& tables() { return t_; }

  // ---- documents ----
  // Invoice saved on credit, or a direct document: the receivable document, its "01" charge, the
  // invoice's SALDO = total, the customer + total in pesos. A document whose serie and folio exist
  // is refused.
  PostResult postOpeningCharge(const OpeningCharge& charge);
  // Invoice cancelled: a "51" credit of the document's balance; document and invoice at 0. Without a
  // receivable document (a cash invoice) nothing is posted.
  PostResult cancelInvoice(const std::string& serie, const std::string& folio);
  // Invoice cancellation refused by the SAT: a "51" charge of exactly what the invoice's "51"
  // movements took, so the document, the invoice and the customer owe again what they owed before.
  // Nothing when no cancellation was posted.
  PostResult reinstateInvoice(const std::string& serie, const std::string& folio);
  // Credit note saved on an invoice: "52" (return) or "11" (discount), credit of the note's total.
  PostResult postCreditNote(const MovementPosting& note);
  // Credit note cancelled: a "65" charge of exactly what the note's credit posted (found by its
  // DOCUMENTO on the invoice's document); nothing when the note posted nothing.
  PostResult cancelCreditNote(const std::string& serie, const std::string& folio,
                              const std::string& documento);
  // Payment receipt saved: the payment on the invoice's document and the invoice's PAGONUM + 1. An
  // amount above the balance read under the lock is refused. Without a receivable document nothing
  // is posted.
  PostResult postReceiptPayment(const ReceiptPayment& payment);
  // Payment receipt cancelled: a "91" charge on each document the receipt paid (by DOCUMENTO) of what
  // it paid there, PAGONUM lowered by its number of payments there, and the programmed payments it
  // took ("PP" rows) back as they were; answers how many documents were reversed.
  int cancelReceiptPayments(const std::string& receipt);
  // Payment receipt rewritten before it was stamped: the receipt's payments on the invoice's document
  // removed and what they posted given back (document, invoice and its PAGONUM, customer, the "PP"
  // rows it took), as if the receipt had never paid it. Answers how many payments were removed (0
  // without a document).
  int removeReceiptPayments(const std::string& receipt, const std::string& serie, const std::string& folio);

  // The caller's own transaction, in which this ledger posted, ended (committed or rolled back): the
  // movements it appended are in the tags now, or gone. A caller that keeps one ledger over many
  // transactions tells it so, and each posting reads only its document's movements.
  void transactionEnded() { pending_.clear(); }

  // ---- captures of the statement page ----
  // A payment or charge with its concept's sign, under a new movement folio (FOLMOVCXC). A payment
  // that brings an invoice to exactly 0 sets its FSALDO to the working date. An overpayment is kept
  // (a credit balance).
  PostResult capturePayment(const Capture& capture);
  // A global payment: credit concepts only; the amount goes to the documents in order, each taking
  // min(remaining, balance), or, when it has a programmed payment, min(programmed, remaining,
  // balance); all rows share one movement folio; only the first carries the list of paid folios.
  GlobalPaymentResult postGlobalPayment(const GlobalPayment& payment);
  // A payment plan: one "PP" row per planned payment; no balance moves and no folio is drawn.
  std::vector<uint32_t> programPayments(const std::string& serie, const std::string& folio,
                                        const std::vector<PlannedPayment>& plan);
  // Deletes a captured movement (with a movement folio) or a programmed payment and reverses what it
  // posted; any other movement is refused (it belongs to a stamped document).
  void deleteMovement(uint32_t recno);
  // Deletes a direct document with its movements; its customer's balance falls by its balance.
  void deleteDirectDocument(uint32_t cxcRecno);

  // ---- counters of the parameters row, drawn under its file lock inside the transaction ----
  std::string drawMovementFolio();
  std::string drawCollectionFolio();
  // The next movement folio, as the capture dialogs preview it.
  std::string nextMovementFolio();

  // ---- reading ----
  std::optional<ReceivableDocument> document(const std::string& serie, const std::string& folio);
  std::optional<ReceivableDocument> documentAt(uint32_t cxcRecno);
  // The document's movements in date order.
  std::vector<LedgerMovement> movements(const std::string& serie, const std::string& folio);
  // The earliest programmed payment of the document.
  std::optional<LedgerMovement> firstPlanned(const std::string& serie, const std::string& folio);

  // The balance rebuild run dry over every customer (or one): each balance it would change. Only
  // balances count (SALDO of movements, documents, invoices, and of customers with credit); due
  // dates and settling dates the rebuild fills are not invariants. Empty when the ledger is sound.
  std::vector<catalogs::BalanceDifference> checkInvariants(const std::string& cliente = {});

  // The balance rebuild's tables over this ledger's open ones: clones on its source (the
  // transaction of a rebuild is the ledger's), the walk-in names table opened once. The rebuild then
  // reads rows without opening tables and indexes again.
  catalogs::ReceivableTables rebuildTables();
  // "&Ajustar Saldo" of one customer over the ledger's tables; nothing is done for a key that does
  // not exist.
  std::optional<catalogs::CustomerRebuildResult> rebuildCustomer(const std::string& cliente, bool verify);

  // Padded keys as the tags compare them.
  std::string serieKey(const std::string& serie) const;
  std::string folioKey(const std::string& folio) const;

 private:
  struct Doc;
  template <class F>
  auto inTransaction(F&& body);
  Doc lockDocument(const std::string& serie, const std::string& folio);
  Doc lockDocumentAt(uint32_t recno);
  uint32_t appendMovement(const Doc& doc, const LedgerMovement& m);
  void rewriteMovement(uint32_t recno, const LedgerMovement& m);
  core::Decimal replay(const Doc& doc);
  void restorePlanned(const Doc& doc, const std::string& receipt);
  PostResult postCancellation(Doc& doc, const core::Decimal& change);
  PostResult moveBalances(Doc& doc, const core::Decimal& delta, uint32_t movement, int settle,
                          int pagonum = 0);
  core::Decimal moveCustomer(const std::string& cliente, const core::Decimal& pesos);
  std::vector<LedgerMovement> documentMovements(const std::string& key);
  std::optional<LedgerMovement> lastMovement(const std::string& key);
  std::optional<uint32_t> earliestPlanned(const std::string& key);
  // The movements appended or rewritten in the open transaction of document `key`, live.
  std::vector<LedgerMovement> pendingMovements(const std::string& key);
  LedgerMovement readMovement() const;
  char conceptSign(const std::string& concepto);
  std::string drawCounter(const char* field);
  void releaseDocuments();

  LedgerTables t_;
  std::shared_ptr<data::TDBFDataSet> mostrado_;  // the rebuild's walk-in names, opened when first asked
  core::Date workingDate_;
  // Movements appended in a transaction still open: the tags show them only after its commit.
  std::unordered_set<uint32_t> pending_;
  // Documents locked by the posting that runs (let go when it ends).
  std::vector<uint32_t> lockedDocuments_;
};

// The windows that show a customer's receivables hear of every document saved for him elsewhere,
// after its save is committed. `cliente` empty: a customer the caller does not name (every window
// listening refreshes).
using LedgerListener = std::function<void(const std::string& cliente)>;
// A listener stays until its id is forgotten.
int listenToLedger(LedgerListener listener);
void forgetLedgerListener(int id);
void ledgerChanged(const std::string& cliente);

}  // namespace noravik::receivables
