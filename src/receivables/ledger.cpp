/*
 * Reads and posts receivables: documents in CxCDocs, their movements in CuenxCob, invoices in
 * Facturas, customer balances in Clientes, counters in Params and concept signs in Concepto. Every
 * posting method runs its body through inTransaction, which opens a transaction unless one is
 * already open, commits it, or cancels pending edits and rolls back on any failure. Most postings
 * lock their documents through lockDocument or lockDocumentAt, append or rewrite movements (noting
 * their records in pending_ so reads inside the transaction still find them), then call replay to
 * rewrite each movement's running SALDO and moveBalances to move the document, its invoice and the
 * customer. The rebuild and check functions hand clones of the tables to the catalog rebuild, and
 * a static registry of listeners is told of ledger changes.
 */
#include "receivables/ledger.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/trimmed.h"

namespace noravik::receivables {

using core::Date;
using core::Decimal;
using core::Value;
using data::dateField;
using data::numberField;
using data::storedText;
using data::TDBFDataSet;
using data::textField;

namespace {

constexpr const char* kWhere = "Cuentas por Cobrar";

// Every validation and write failure leaves through here; inside inTransaction the exception
// cancels the edits and rolls back before it is rethrown.
[[noreturn]] void fail(const std::string& message) {
  throw core::Error(message, kWhere);
}

// Cuts or space-fills to exactly `width` characters, so with width 3 "A" becomes "A  " and "ABCD"
// becomes "ABC"; a negative width gives "".
std::string padded(const std::string& text, int width) {
  std::string s = text.substr(0, static_cast<size_t>(std::max(width, 0)));
  s.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  return s;
}

Decimal cents(const Decimal& d) {
  return d.round(2);
}

// Fields the table lacks are skipped, so one list can name optional columns such as FSALDO or
// CONDICION.
void put(TDBFDataSet& ds, const std::vector<std::pair<const char*, Value>>& fields) {
  for (const auto& [name, value] : fields)
    if (ds.IsField(name)) ds.FieldPut(name, value);
}

// A record past the end, a failed lock or a failed write each throws, naming the record and the
// table.
void editRow(TDBFDataSet& ds, uint32_t recno, const std::vector<std::pair<const char*, Value>>& fields) {
  ds.Goto(recno);
  if (ds.Eof() || !ds.Edit())
    fail("No se pudo bloquear el registro " + std::to_string(recno) + " de " + ds.cName + ".");
  put(ds, fields);
  if (!ds.Update(true))
    fail("No se pudo grabar el registro " + std::to_string(recno) + " de " + ds.cName + ".");
}

// Answers the new record's number, read after the write.
uint32_t appendRow(TDBFDataSet& ds, const std::vector<std::pair<const char*, Value>>& fields) {
  if (!ds.AddNew()) fail("No se pudo agregar un registro a " + ds.cName + ".");
  put(ds, fields);
  if (!ds.Update(true)) fail("No se pudo grabar un registro nuevo de " + ds.cName + ".");
  return ds.RecNo();
}

// A charge 'C' raises a balance and an abono 'A' lowers it; any other sign, such as the ' ' of a
// programmed payment "PP", counts as zero.
Decimal signedAmount(char movto, const Decimal& amount) {
  if (movto == 'C') return amount;
  if (movto == 'A') return -amount;
  return Decimal(0);
}

}  // namespace

// A document locked for a posting, with the rate at which it weighs on the customer.
struct ReceivablesLedger::Doc {
  ReceivableDocument d;
  // 1 for a pesos document; for a dollar document, the opening charge's rate or the earliest
  // movement's positive TIPOCAMBIO.
  Decimal rate{1};
  std::string key() const { return d.serie + d.folio; }
  // A dollar balance of 100.00 at 17.2345 weighs 1,723.45 pesos; a pesos balance is taken as it
  // is.
  Decimal pesos(const Decimal& balance) const { return d.dollars ? cents(balance * rate) : balance; }
};

LedgerTables LedgerTables::open(const std::shared_ptr<data::TDataSource>& source) {
  LedgerTables t;
  t.source = source;
  auto use = [&](const char* table) { return data::useTable(table, source, kWhere); };
  t.clientes = use("Clientes");
  t.facturas = use("Facturas");
  t.cxcDocs = use("CxCDocs");
  t.cuenxCob = use("CuenxCob");
  t.params = use("Params");
  t.concepto = use("Concepto");
  return t;
}

ReceivablesLedger::ReceivablesLedger(LedgerTables tables, Date workingDate)
    : t_(std::move(tables)), workingDate_(workingDate) {}

template <class F>
auto ReceivablesLedger::inTransaction(F&& body) {
  // Only the outermost call begins and commits, so a posting that draws a counter keeps one
  // transaction. pending_ is cleared only when a new transaction starts, so records written
  // earlier in the same transaction stay visible to its reads.
  const bool own = !t_.source->inTransaction();
  if (own) {
    pending_.clear();
    t_.source->BeginTrans();
  }
  // The documents a posting locked are let go when it ends; inside a transaction the release waits
  // for its end, so a caller's transaction keeps them until it commits.
  struct Release {
    ReceivablesLedger& ledger;
    ~Release() { ledger.releaseDocuments(); }
  };
  try {
    std::optional<Release> release;
    // For a call inside an open transaction the guard calls releaseDocuments as soon as the body
    // returns or throws; a call that owns the transaction releases after CommitTrans.
    if (!own) release.emplace(Release{*this});
    auto result = body();
    release.reset();
    if (own) {
      t_.source->CommitTrans();
      releaseDocuments();
    }
    return result;
  } catch (...) {
    // Any table left in edit or append mode is cancelled so its half-written buffer can't reach a
    // later write; Concepto is only read.
    for (const auto& ds : {t_.clientes, t_.facturas, t_.cxcDocs, t_.cuenxCob, t_.params})
      if (ds && ds->editMode() != data::EditMode::None) ds->Cancel();
    if (own) {
      // A failing rollback is swallowed so that the first exception is the one rethrown.
      try {
        if (t_.source->inTransaction()) t_.source->RollBackTrans();
      } catch (const std::exception&) {
      }
      pending_.clear();
    }
    releaseDocuments();
    throw;
  }
}

void ReceivablesLedger::releaseDocuments() {
  // Unlocks each document record noted by lockDocumentAt and forgets them all.
  for (const uint32_t recno : lockedDocuments_) t_.cxcDocs->RecUnLock(recno);
  lockedDocuments_.clear();
}

std::string ReceivablesLedger::serieKey(const std::string& serie) const {
  // Serie and folio are padded to their stored widths so that serie + folio matches the key of the
  // "Folios" order; with a serie width of 4, "A" becomes "A   ".
  return padded(serie, t_.cxcDocs->FieldObject("SERIE").length);
}

std::string ReceivablesLedger::folioKey(const std::string& folio) const {
  return padded(folio, t_.cxcDocs->FieldObject("FOLIO").length);
}

// ---- reading ----

namespace {

// What a document of CxCDocs and a movement of CuenxCob both keep: the key, the customer, the dates,
// the amounts and the currency.
template <class Row>
Row readLedgerRow(const TDBFDataSet& ds) {
  Row r;
  r.recno = ds.RecNo();
  r.tipo = textField(ds, "TIPO");
  // Serie, folio and customer are read with storedText, the same reader the key comparisons in
  // this file use against padded keys.
  r.serie = storedText(ds, "SERIE");
  r.folio = storedText(ds, "FOLIO");
  r.cliente = storedText(ds, "CLIENTE");
  r.aplica = dateField(ds, "APLICA");
  r.vence = dateField(ds, "VENCE");
  r.monto = numberField(ds, "MONTO");
  r.saldo = numberField(ds, "SALDO");
  // Only "D" marks dollars; any other value is pesos.
  r.dollars = textField(ds, "MONEDA") == "D";
  return r;
}

}  // namespace

ReceivableDocument readReceivableDocument(const TDBFDataSet& d) {
  return readLedgerRow<ReceivableDocument>(d);
}

LedgerMovement readLedgerMovement(const TDBFDataSet& m) {
  LedgerMovement r = readLedgerRow<LedgerMovement>(m);
  r.folioMovto = textField(m, "FOLIOMOVTO");
  r.concepto = textField(m, "CONCEPTO");
  const std::string movto = textField(m, "MOVTO");
  // An empty MOVTO becomes ' ', the same sign a programmed payment carries.
  r.movto = movto.empty() ? ' ' : movto[0];
  r.tipoCambio = numberField(m, "TIPOCAMBIO");
  r.documento = textField(m, "DOCUMENTO");
  r.referencia = textField(m, "REFERENCIA");
  r.comentario = textField(m, "COMENTARIO");
  return r;
}

LedgerMovement ReceivablesLedger::readMovement() const {
  return readLedgerMovement(*t_.cuenxCob);
}

std::optional<ReceivableDocument> ReceivablesLedger::document(const std::string& serie,
                                                              const std::string& folio) {
  TDBFDataSet& docs = *t_.cxcDocs;
  docs.OrdSetFocus("Folios", {}, false);
  // The seek uses the padded key; a document that isn't found answers nullopt.
  if (!docs.Seek(Value(serieKey(serie) + folioKey(folio)))) return std::nullopt;
  return readReceivableDocument(docs);
}

std::optional<ReceivableDocument> ReceivablesLedger::documentAt(uint32_t recno) {
  TDBFDataSet& docs = *t_.cxcDocs;
  docs.Goto(recno);
  // A record past the end or a deleted one answers nullopt.
  if (docs.Eof() || docs.Deleted()) return std::nullopt;
  return readReceivableDocument(docs);
}

// The document's live movements in date order (ties in record order), those of the open transaction
// included.
std::vector<LedgerMovement> ReceivablesLedger::documentMovements(const std::string& key) {
  TDBFDataSet& m = *t_.cuenxCob;
  m.OrdSetFocus("Folios", {}, false);
  // Lower and upper bound are both the document's key, so the walk sees only that document's
  // movements; `seen` keeps them from being added twice below.
  m.SetScope(Value(key), Value(key));
  std::vector<LedgerMovement> out;
  std::set<uint32_t> seen;
  for (m.GoTop(); !m.Eof(); m.Skip()) {
    if (m.Deleted()) continue;
    out.push_back(readMovement());
    seen.insert(out.back().recno);
  }
  m.ClearScope();
  // Pending records above the current record count are skipped, as are those the walk already saw
  // or that belong to another document.
  const uint32_t count = m.RecCount();
  for (const uint32_t r : pending_) {
    if (r > count || seen.count(r)) continue;
    m.Goto(r);
    if (m.Eof() || m.Deleted() || storedText(m, "SERIE") + storedText(m, "FOLIO") != key) continue;
    out.push_back(readMovement());
  }
  std::sort(out.begin(), out.end(), [](const LedgerMovement& a, const LedgerMovement& b) {
    // Equal dates keep record order: two movements on the same day at records 40 and 52 come out
    // 40 first.
    return std::make_pair(a.aplica.dtos(), a.recno) < std::make_pair(b.aplica.dtos(), b.recno);
  });
  return out;
}

// Only the open transaction's movements of the document, without walking any order; callers merge
// them with what the tag gives.
std::vector<LedgerMovement> ReceivablesLedger::pendingMovements(const std::string& key) {
  TDBFDataSet& m = *t_.cuenxCob;
  const uint32_t count = m.RecCount();
  std::vector<LedgerMovement> out;
  for (const uint32_t r : pending_) {
    if (r > count) continue;
    m.Goto(r);
    if (m.Eof() || m.Deleted() || storedText(m, "SERIE") + storedText(m, "FOLIO") != key) continue;
    out.push_back(readMovement());
  }
  return out;
}

// The document's latest movement in date order (equal keys keep record order in a tag), those of the
// open transaction included.
std::optional<LedgerMovement> ReceivablesLedger::lastMovement(const std::string& key) {
  TDBFDataSet& m = *t_.cuenxCob;
  std::optional<LedgerMovement> last;
  m.OrdSetFocus("Folios", {}, false);
  m.SetScope(Value(key), Value(key));
  // Walks back from the end of the scope to the first live movement.
  for (m.GoBottom(); !m.Bof() && !m.Eof(); m.Skip(-1))
    if (!m.Deleted()) {
      last = readMovement();
      break;
    }
  m.ClearScope();
  // A pending movement wins when its date, then its record number, is later, so a new movement
  // dated the same day as the stored latest wins by its higher record.
  for (LedgerMovement& x : pendingMovements(key))
    if (!last || std::make_pair(x.aplica.dtos(), x.recno) > std::make_pair(last->aplica.dtos(), last->recno))
      last = std::move(x);
  return last;
}

// The record of the document's earliest programmed payment ("PagProm" shows only those), those of the
// open transaction included.
std::optional<uint32_t> ReceivablesLedger::earliestPlanned(const std::string& key) {
  TDBFDataSet& m = *t_.cuenxCob;
  std::optional<std::pair<std::string, uint32_t>> first;
  m.OrdSetFocus("PagProm", {}, false);
  m.SetScope(Value(key), Value(key));
  // The first live "PP" in the "PagProm" order is taken as the earliest stored one.
  for (m.GoTop(); !m.Eof(); m.Skip())
    if (!m.Deleted() && textField(m, "CONCEPTO") == "PP") {
      first = std::make_pair(dateField(m, "APLICA").dtos(), m.RecNo());
      break;
    }
  m.ClearScope();
  m.OrdSetFocus("Folios", {}, false);
  // A pending programmed payment replaces it only when its date and record come earlier.
  for (const LedgerMovement& x : pendingMovements(key))
    if (x.concepto == "PP" && (!first || std::make_pair(x.aplica.dtos(), x.recno) < *first))
      first = std::make_pair(x.aplica.dtos(), x.recno);
  if (!first) return std::nullopt;
  return first->second;
}

std::vector<LedgerMovement> ReceivablesLedger::movements(const std::string& serie, const std::string& folio) {
  return documentMovements(serieKey(serie) + folioKey(folio));
}

std::optional<LedgerMovement> ReceivablesLedger::firstPlanned(const std::string& serie,
                                                              const std::string& folio) {
  // The first programmed payment in date order, or nullopt when the document has none.
  for (const LedgerMovement& m : movements(serie, folio))
    if (m.concepto == "PP") return m;
  return std::nullopt;
}

// ---- locking and balances ----

ReceivablesLedger::Doc ReceivablesLedger::lockDocumentAt(uint32_t recno) {
  TDBFDataSet& docs = *t_.cxcDocs;
  docs.Goto(recno);
  // Existence is checked before locking, so a gone document reports as gone and not as busy.
  if (docs.Eof() || docs.Deleted()) fail("El documento por cobrar ya no existe.");
  if (!docs.RecLock(recno))
    fail("No se pudo bloquear el documento por cobrar: otra terminal lo está usando.");
  // Noted at once so releaseDocuments unlocks it when the posting ends, even when a later step
  // throws.
  lockedDocuments_.push_back(recno);
  docs.Goto(recno);  // as stored now that it is held
  Doc doc;
  doc.d = readReceivableDocument(docs);
  if (doc.d.dollars) {
    const auto ms = documentMovements(doc.key());
    // The rate of a dollar document comes from its earliest movement when that rate is positive;
    // otherwise it stays 1.
    if (!ms.empty() && ms.front().tipoCambio.sign() > 0) doc.rate = ms.front().tipoCambio;
  }
  return doc;
}

ReceivablesLedger::Doc ReceivablesLedger::lockDocument(const std::string& serie, const std::string& folio) {
  const auto found = document(serie, folio);
  if (!found) fail("No existe el documento por cobrar " + trimmed(serie) + "-" + trimmed(folio) + ".");
  return lockDocumentAt(found->recno);
}

uint32_t ReceivablesLedger::appendMovement(const Doc& doc, const LedgerMovement& m) {
  // The movement takes the document's type unless it names one, plus the document's key, customer
  // and currency; SALDO starts at zero until replay, or postReceiptPayment, writes it, and
  // TIPOCAMBIO is the document's rate for dollars, else 1.
  const uint32_t r = appendRow(*t_.cuenxCob, {{"TIPO", m.tipo.empty() ? doc.d.tipo : m.tipo},
                                              {"SERIE", doc.d.serie},
                                              {"FOLIO", doc.d.folio},
                                              {"CLIENTE", doc.d.cliente},
                                              {"FOLIOMOVTO", m.folioMovto},
                                              {"CONCEPTO", m.concepto},
                                              {"MOVTO", std::string(1, m.movto)},
                                              {"APLICA", m.aplica},
                                              {"VENCE", m.vence},
                                              {"MONTO", cents(m.monto)},
                                              {"SALDO", Decimal(0)},
                                              {"MONEDA", doc.d.dollars ? "D" : "P"},
                                              {"TIPOCAMBIO", doc.d.dollars ? doc.rate : Decimal(1)},
                                              {"DOCUMENTO", m.documento},
                                              {"REFERENCIA", m.referencia},
                                              {"COMENTARIO", m.comentario}});
  // Noted so that reads inside the transaction find the new record even when the order doesn't
  // reach it.
  pending_.insert(r);
  return r;
}

void ReceivablesLedger::rewriteMovement(uint32_t recno, const LedgerMovement& m) {
  // Key, customer, currency, rate and SALDO stay as they were; this turns a programmed payment's
  // row into the real payment.
  editRow(*t_.cuenxCob, recno,
          {{"FOLIOMOVTO", m.folioMovto},
           {"CONCEPTO", m.concepto},
           {"MOVTO", std::string(1, m.movto)},
           {"APLICA", m.aplica},
           {"VENCE", m.vence},
           {"MONTO", cents(m.monto)},
           {"DOCUMENTO", m.documento},
           {"REFERENCIA", m.referencia},
           {"COMENTARIO", m.comentario}});
  pending_.insert(recno);
}

// A pesos document with a 100.00 dollar movement at 17.50 counts 1,750.00; a dollar document with
// a 1,750.00 pesos movement at 17.50 counts 100.00; with no positive rate the pesos amount is
// taken unchanged.
Decimal documentAmount(const LedgerMovement& m, bool documentInDollars) {
  if (m.dollars == documentInDollars) return m.monto;
  if (m.dollars) return cents(m.monto * m.tipoCambio);
  return m.tipoCambio.sign() > 0 ? cents(m.monto / m.tipoCambio) : m.monto;
}

Decimal signedDocumentAmount(const LedgerMovement& m, bool documentInDollars) {
  return signedAmount(m.movto, documentAmount(m, documentInDollars));
}

// Each movement's SALDO becomes its document's balance after it, in date order; answers the balance.
Decimal ReceivablesLedger::replay(const Doc& doc) {
  // A charge of 1,000, an abono of 300 and a charge of 50 give SALDO 1,000.00, 700.00 and 750.00.
  // Only the rows whose stored SALDO differs are rewritten, and the running total itself is not
  // rounded between steps.
  Decimal balance;
  for (const LedgerMovement& m : documentMovements(doc.key())) {
    balance += signedDocumentAmount(m, doc.d.dollars);
    if (m.saldo != cents(balance)) editRow(*t_.cuenxCob, m.recno, {{"SALDO", cents(balance)}});
  }
  return balance;
}

Decimal ReceivablesLedger::moveCustomer(const std::string& cliente, const Decimal& pesos) {
  TDBFDataSet& c = *t_.clientes;
  c.OrdSetFocus("Clave", {}, false);
  // An unknown customer answers zero and nothing is written.
  if (!c.Seek(Value(cliente))) return Decimal(0);
  // A customer without credit, or a change of zero, keeps its balance and answers it unchanged.
  if (!data::logicalField(c, "CREDITO") || pesos.isZero()) return numberField(c, "SALDO");
  const uint32_t recno = c.RecNo();
  c.Goto(recno);
  if (!c.Edit())
    fail("No se pudo bloquear al cliente " + trimmed(cliente) + ": otra terminal lo está usando.");
  // The new balance is rounded to cents before it is stored and answered.
  const Decimal saldo = cents(numberField(c, "SALDO") + pesos);
  c.FieldPut("SALDO", saldo);
  if (!c.Update(true)) fail("No se pudo grabar el saldo del cliente " + trimmed(cliente) + ".");
  return saldo;
}

// Moves the document by `delta` (its currency), its invoice the same way, and the customer by the
// change in pesos. `settle` > 0: a payment, which dates an invoice it settles; < 0 the invoice's
// balance is set rather than moved (its opening charge).
PostResult ReceivablesLedger::moveBalances(Doc& doc, const Decimal& delta, uint32_t movement, int settle,
                                           int pagonum) {
  TDBFDataSet& docs = *t_.cxcDocs;
  docs.Goto(doc.d.recno);
  if (!docs.Edit()) fail("No se pudo bloquear el documento por cobrar: otra terminal lo está usando.");
  // The move starts from the stored SALDO, not the cached one, and the cached balance is then
  // brought up to date.
  const Decimal before = numberField(docs, "SALDO");
  const Decimal after = cents(before + delta);
  docs.FieldPut("SALDO", after);
  if (!docs.Update(true)) fail("No se pudo grabar el saldo del documento por cobrar.");
  doc.d.saldo = after;

  // Only invoices ("f") that have a row in Facturas are touched; any other document, or an invoice
  // not found, moves only itself and the customer.
  if (doc.d.tipo == "f") {
    TDBFDataSet& f = *t_.facturas;
    f.OrdSetFocus("Folios", {}, false);
    if (f.Seek(Value(doc.d.serie + doc.d.folio))) {
      const uint32_t recno = f.RecNo();
      f.Goto(recno);
      if (!f.Edit())
        fail("No se pudo bloquear la factura " + trimmed(doc.d.serie) + trimmed(doc.d.folio) + ".");
      // An opening charge sets the invoice's balance to the document's; every other posting moves
      // it by the same delta.
      const Decimal saldo = settle < 0 ? after : cents(numberField(f, "SALDO") + delta);
      f.FieldPut("SALDO", saldo);
      // A payment that brings the invoice to zero dates it with the working day; any non-zero
      // balance clears FSALDO; a zero reached by anything other than a payment leaves FSALDO as it
      // was.
      if (saldo.isZero() && settle > 0)
        f.FieldPut("FSALDO", workingDate_);
      else if (!saldo.isZero() && f.IsField("FSALDO"))
        f.FieldPut("FSALDO", Date());
      // PAGONUM moves by `pagonum` but never below zero: 2 with -3 gives 0.
      if (pagonum != 0 && f.IsField("PAGONUM"))
        f.FieldPut("PAGONUM", std::max(Decimal(0), numberField(f, "PAGONUM") + Decimal(pagonum)));
      if (!f.Update(true)) fail("No se pudo grabar el saldo de la factura.");
    }
  }
  PostResult r;
  r.movement = movement;
  r.saldo = after;
  // The customer moves by the change in pesos: a dollar document at 17.00 going from 100.00 to
  // 60.00 moves it by 1,020.00 - 1,700.00 = -680.00.
  r.clienteSaldo = moveCustomer(doc.d.cliente, doc.pesos(after) - doc.pesos(before));
  r.posted = true;
  return r;
}

char ReceivablesLedger::conceptSign(const std::string& concepto) {
  TDBFDataSet& c = *t_.concepto;
  c.OrdSetFocus("CuenxCob", {}, false);
  // The concept is looked up padded to CLAVE's width in the "CuenxCob" order; an unknown concept
  // throws, and an empty MOVTO answers ' '.
  if (!c.Seek(Value(padded(concepto, c.FieldObject("CLAVE").length))))
    fail("El concepto de cobranza \"" + concepto + "\" no existe.");
  const std::string sign = textField(c, "MOVTO");
  return sign.empty() ? ' ' : sign[0];
}

// ---- counters ----

std::string ReceivablesLedger::drawCounter(const char* field) {
  // Either counter is moved under a file lock inside a transaction, joining the caller's when one
  // is open; every failure reports the one message chosen for that counter.
  const bool collection = std::string(field) == "FCOBRANZAS";
  const std::string error =
      collection ? "Error al Generar Folio de Cobranza" : "Error al Generar Folio de Movimiento de Cobranza";
  return inTransaction([&] {
    TDBFDataSet& p = *t_.params;
    if (!p.FilLock()) fail(error);
    p.GoTop();
    if (p.Eof() || !p.Edit()) fail(error);
    const std::string next =
        foundation::ZFILLZERO(textField(p, field), p.FieldObject(field).length, Decimal(1));
    p.FieldPut(field, next);
    if (!p.Update(true)) fail(error);
    p.FilUnlock();  // held by the transaction until it ends
    return next;
  });
}

std::string ReceivablesLedger::drawMovementFolio() {
  return drawCounter("FOLMOVCXC");
}

std::string ReceivablesLedger::drawCollectionFolio() {
  return drawCounter("FCOBRANZAS");
}

// What drawMovementFolio would store next, computed without a lock or a write, so a draw from
// another terminal before it changes the answer.
std::string ReceivablesLedger::nextMovementFolio() {
  TDBFDataSet& p = *t_.params;
  p.GoTop();
  return foundation::ZFILLZERO(textField(p, "FOLMOVCXC"), p.FieldObject("FOLMOVCXC").length, Decimal(1));
}

// ---- documents ----

PostResult ReceivablesLedger::postOpeningCharge(const OpeningCharge& c) {
  // Checked before the transaction opens: a positive total, a positive rate for a dollar document
  // and a folio that isn't blank.
  if (c.total.sign() <= 0) fail("El importe del documento debe ser mayor que cero.");
  if (c.dollars && c.tipoCambio.sign() <= 0) fail("Un documento en dólares necesita su tipo de cambio.");
  if (trimmed(c.folio).empty()) fail("Indique el folio del documento.");
  return inTransaction([&] {
    // A document that already exists fails inside the transaction, so nothing is written.
    if (document(c.serie, c.folio))
      fail("Ya existe el documento por cobrar " + trimmed(c.serie) + "-" + trimmed(c.folio) + ".");
    // An empty date takes the working day.
    const Date aplica = c.aplica.isEmpty() ? workingDate_ : c.aplica;
    Doc doc;
    doc.d.tipo = c.tipo;
    doc.d.serie = serieKey(c.serie);
    doc.d.folio = folioKey(c.folio);
    doc.d.cliente = c.cliente;
    doc.d.dollars = c.dollars;
    doc.rate = c.dollars ? c.tipoCambio : Decimal(1);
    doc.d.recno = appendRow(*t_.cxcDocs, {{"TIPO", c.tipo},
                                          {"SERIE", doc.d.serie},
                                          {"FOLIO", doc.d.folio},
                                          {"CLIENTE", c.cliente},
                                          {"APLICA", aplica},
                                          {"VENCE", c.vence},
                                          {"MONTO", cents(c.total)},
                                          {"SALDO", Decimal(0)},
                                          {"MONEDA", c.dollars ? "D" : "P"},
                                          {"CONDICION", c.tipo == "f" ? c.condicion : std::string()}});
    // The customer is taken back as stored, so the movement and moveCustomer use the stored form.
    doc.d.cliente = storedText(*t_.cxcDocs, "CLIENTE");
    LedgerMovement m;
    // Concept "01", a charge, is the opening movement of every document posted here.
    m.concepto = "01";
    m.movto = 'C';
    m.monto = c.total;
    m.aplica = aplica;
    m.vence = c.vence;
    m.referencia = c.referencia;
    m.comentario = c.comentario;
    const uint32_t r = appendMovement(doc, m);
    // Only an invoice's opening movement gets the condition; the write is skipped when CuenxCob
    // has no CONDICION field.
    if (c.tipo == "f") editRow(*t_.cuenxCob, r, {{"CONDICION", c.condicion}});
    replay(doc);
    // The document's balance goes from zero to the total, and settle -1 sets the invoice's balance
    // to the document's rather than moving it.
    return moveBalances(doc, cents(c.total), r, -1);
  });
}

// The cancellation movement ("51") that moves the document's balance by `change`, dated the working
// day; a change of zero posts nothing and answers the balance as it is.
PostResult ReceivablesLedger::postCancellation(Doc& doc, const Decimal& change) {
  if (change.isZero()) {
    PostResult r;
    r.saldo = doc.d.saldo;
    return r;
  }
  LedgerMovement m;
  m.concepto = "51";
  // The sign of the change picks the kind and the amount stays positive: a change of -750 posts an
  // abono of 750.
  m.movto = change.sign() > 0 ? 'C' : 'A';
  m.monto = change.abs();
  m.aplica = m.vence = workingDate_;
  const uint32_t r = appendMovement(doc, m);
  replay(doc);
  return moveBalances(doc, change, r, 0);
}

PostResult ReceivablesLedger::cancelInvoice(const std::string& serie, const std::string& folio) {
  return inTransaction([&] {
    // A missing document answers a default PostResult with no failure; cancelling moves the
    // balance to zero, and a balance already at zero posts nothing.
    if (!document(serie, folio)) return PostResult{};
    Doc doc = lockDocument(serie, folio);
    return postCancellation(doc, -doc.d.saldo);
  });
}

PostResult ReceivablesLedger::reinstateInvoice(const std::string& serie, const std::string& folio) {
  return inTransaction([&] {
    if (!document(serie, folio)) return PostResult{};
    Doc doc = lockDocument(serie, folio);
    Decimal credited;
    for (const LedgerMovement& m : documentMovements(doc.key()))
      if (m.concepto == "51") credited -= signedDocumentAmount(m, doc.d.dollars);
    return postCancellation(doc, credited);
  });
}

namespace {

// An amount in the document's currency.
Decimal inDocumentCurrency(const MovementPosting& p, bool documentInDollars, const Decimal& documentRate) {
  if (p.dollars == documentInDollars) return cents(p.monto);
  // The posting's own rate is used, else the document's: 100.00 dollars at 17.50 onto a pesos
  // document is 1,750.00, and 1,750.00 pesos onto a dollar document is 100.00.
  const Decimal rate = p.tipoCambio.sign() > 0 ? p.tipoCambio : documentRate;
  if (rate.sign() <= 0) fail("Falta el tipo de cambio para convertir el importe.");
  return p.dollars ? cents(p.monto * rate) : cents(p.monto / rate);
}

}  // namespace

PostResult ReceivablesLedger::postCreditNote(const MovementPosting& p) {
  if (p.monto.sign() <= 0) fail("El importe de la nota de crédito debe ser mayor que cero.");
  return inTransaction([&] {
    // A missing document answers a default result with no failure.
    if (!document(p.serie, p.folio)) return PostResult{};
    Doc doc = lockDocument(p.serie, p.folio);
    LedgerMovement m;
    // The default concept is "11", and the due date defaults to the applied date.
    m.concepto = p.concepto.empty() ? "11" : p.concepto;
    m.movto = 'A';
    m.monto = inDocumentCurrency(p, doc.d.dollars, doc.rate);
    m.aplica = p.aplica.isEmpty() ? workingDate_ : p.aplica;
    m.vence = p.vence.isEmpty() ? m.aplica : p.vence;
    m.documento = p.documento;
    m.referencia = p.referencia;
    m.comentario = p.comentario;
    const uint32_t r = appendMovement(doc, m);
    replay(doc);
    return moveBalances(doc, -m.monto, r, 0);
  });
}

PostResult ReceivablesLedger::cancelCreditNote(const std::string& serie, const std::string& folio,
                                               const std::string& documento) {
  return inTransaction([&] {
    if (!document(serie, folio)) return PostResult{};
    Doc doc = lockDocument(serie, folio);
    Decimal credited;
    for (const LedgerMovement& m : documentMovements(doc.key())) {
      // Only movements carrying this credit note's document count. Abonos "52" and "11" add and
      // charges "65" subtract, so a note already cancelled nets to zero and the second call posts
      // nothing: 200 credited, then 200 charged back, gives 0.
      if (m.documento != trimmed(documento)) continue;
      if ((m.concepto == "52" || m.concepto == "11") && m.movto == 'A') credited += m.monto;
      if (m.concepto == "65" && m.movto == 'C') credited -= m.monto;
    }
    if (credited.sign() <= 0) {
      PostResult r;
      r.saldo = doc.d.saldo;
      return r;
    }
    LedgerMovement m;
    m.concepto = "65";
    m.movto = 'C';
    m.monto = credited;
    m.aplica = m.vence = workingDate_;
    m.documento = trimmed(documento);
    const uint32_t r = appendMovement(doc, m);
    replay(doc);
    return moveBalances(doc, credited, r, 0);
  });
}

PostResult ReceivablesLedger::postReceiptPayment(const ReceiptPayment& p) {
  if (p.monto.sign() <= 0) fail("El importe pagado debe ser mayor que cero.");
  return inTransaction([&] {
    if (!document(p.serie, p.folio)) return PostResult{};
    Doc doc = lockDocument(p.serie, p.folio);
    // Compared in cents: a payment equal to the balance is accepted, one cent more throws.
    if (cents(p.monto) > doc.d.saldo)
      fail("El pago de " + foundation::ZNUM2SRT(p.monto, "999,999,999.99") + " excede el saldo de " +
           foundation::ZNUM2SRT(doc.d.saldo, "999,999,999.99") + " del documento " + trimmed(doc.d.serie) +
           trimmed(doc.d.folio) + ".");
    // The earliest programmed payment is taken by the receipt: marked with the receipt (so that its
    // cancellation finds it again) and deleted.
    if (p.consumePlanned)
      if (const std::optional<uint32_t> planned = earliestPlanned(doc.key())) {
        editRow(*t_.cuenxCob, *planned, {{"DOCUMENTO", p.receipt}});
        t_.cuenxCob->Goto(*planned);
        if (!t_.cuenxCob->Delete()) fail("No se pudo eliminar el pago programado.");
      }
    // Paid on or after the document's latest movement (the usual), the payment's SALDO is that
    // movement's less the payment, read from the running balance; a back-dated one replays them all.
    const std::optional<LedgerMovement> last = lastMovement(doc.key());
    LedgerMovement m;
    m.concepto = p.concepto.empty() ? "10" : p.concepto;
    m.movto = 'A';
    m.monto = cents(p.monto);
    m.aplica = m.vence = p.fecha.isEmpty() ? workingDate_ : p.fecha;
    m.documento = p.receipt;
    m.referencia = p.referencia;
    m.comentario = p.comentario;
    const uint32_t r = appendMovement(doc, m);
    // An equal date counts as on or after: the new row sorts after the latest by its record
    // number, so with a latest SALDO of 700 a payment of 200 stores 500.
    if (last && !(m.aplica < last->aplica))
      editRow(*t_.cuenxCob, r, {{"SALDO", cents(last->saldo - m.monto)}});
    else
      replay(doc);
    // A payment: it can date the invoice as settled, and it raises the invoice's PAGONUM by one.
    return moveBalances(doc, -m.monto, r, 1, 1);
  });
}

int ReceivablesLedger::removeReceiptPayments(const std::string& receipt, const std::string& serie,
                                             const std::string& folio) {
  const std::string wanted = trimmed(receipt);
  // A blank receipt removes nothing and answers 0.
  if (wanted.empty()) return 0;
  return inTransaction([&] {
    if (!document(serie, folio)) return 0;
    Doc doc = lockDocument(serie, folio);
    // The programmed payments the receipt took come back before its payments are deleted.
    restorePlanned(doc, wanted);
    Decimal posted;
    int removed = 0;
    for (const LedgerMovement& m : documentMovements(doc.key())) {
      // Only this receipt's abonos are removed; charges, "91" reversals and programmed payments
      // are kept.
      if (m.movto != 'A' || m.concepto == "91" || m.concepto == "PP" || trimmed(m.documento) != wanted)
        continue;
      posted += documentAmount(m, doc.d.dollars);
      ++removed;
      t_.cuenxCob->Goto(m.recno);
      if (!t_.cuenxCob->Delete()) fail("No se pudo eliminar el pago del recibo " + wanted + ".");
      // Dropped from pending_ so reads in this transaction don't find the deleted row again.
      pending_.erase(m.recno);
    }
    if (removed == 0) return 0;
    replay(doc);
    // The balances go back up by the removed total and PAGONUM down by the number removed;
    // movement 0 means no movement record.
    moveBalances(doc, posted, 0, 0, -removed);
    return removed;
  });
}

int ReceivablesLedger::cancelReceiptPayments(const std::string& receipt) {
  const std::string wanted = trimmed(receipt);
  // A blank receipt reverses nothing and answers 0.
  if (wanted.empty()) return 0;
  return inTransaction([&] {
    // The documents the receipt paid, from its own movements.
    std::map<std::string, Decimal> paid;
    TDBFDataSet& m = *t_.cuenxCob;
    m.OrdSetFocus("Folios", {}, false);
    std::vector<std::pair<uint32_t, LedgerMovement>> rows;
    for (m.GoTop(); !m.Eof(); m.Skip())
      if (textField(m, "DOCUMENTO") == wanted) rows.emplace_back(m.RecNo(), readMovement());
    // The receipt's movements written in this transaction are added; `seen` then drops any record
    // found both ways.
    for (const uint32_t r : pending_) {
      if (r > m.RecCount()) continue;
      m.Goto(r);
      if (!m.Eof() && !m.Deleted() && textField(m, "DOCUMENTO") == wanted)
        rows.emplace_back(r, readMovement());
    }
    std::set<uint32_t> seen;
    // Each payment raised the invoice's PAGONUM by one; its reversal takes back as many.
    std::map<std::string, int> payments;
    for (const auto& [recno, mv] : rows) {
      if (!seen.insert(recno).second) continue;
      if (mv.movto == 'A' && mv.concepto != "91") {
        // Nets each document: the receipt's abonos add and its "91" reversals subtract, so a
        // receipt already reversed nets zero and is skipped. An abono of 300 and a reversal of 300
        // give 0.
        paid[mv.serie + mv.folio] += mv.monto;
        ++payments[mv.serie + mv.folio];
      }
      if (mv.movto == 'C' && mv.concepto == "91") paid[mv.serie + mv.folio] -= mv.monto;
    }
    int reversed = 0;
    for (const auto& [key, amount] : paid) {
      if (amount.sign() <= 0) continue;
      const size_t serieWidth = static_cast<size_t>(t_.cxcDocs->FieldObject("SERIE").length);
      // The key is split at SERIE's width; lockDocument pads both parts again for the seek.
      Doc doc = lockDocument(key.substr(0, serieWidth), key.substr(serieWidth));
      LedgerMovement mv;
      mv.concepto = "91";
      mv.movto = 'C';
      mv.monto = amount;
      mv.aplica = mv.vence = workingDate_;
      mv.documento = wanted;
      restorePlanned(doc, wanted);
      const uint32_t r = appendMovement(doc, mv);
      replay(doc);
      // PAGONUM goes down by the number of the receipt's abonos counted on the document.
      moveBalances(doc, amount, r, 0, -payments[key]);
      ++reversed;
    }
    return reversed;
  });
}

// The programmed payments the receipt took on the document come back as they were. Deleted rows are
// in no tag, so they are looked for in record order.
void ReceivablesLedger::restorePlanned(const Doc& doc, const std::string& receipt) {
  TDBFDataSet& m = *t_.cuenxCob;
  // The table's deleted-row setting is put back once the walk is done.
  const bool shown = m.DeletedShown();
  m.OrdSetFocus("0", {}, false);
  m.ShowDeleted(true);
  std::vector<uint32_t> taken;
  for (m.GoTop(); !m.Eof(); m.Skip())
    if (m.Deleted() && storedText(m, "SERIE") + storedText(m, "FOLIO") == doc.key() &&
        textField(m, "CONCEPTO") == "PP" && textField(m, "DOCUMENTO") == receipt)
      taken.push_back(m.RecNo());
  m.ShowDeleted(shown);
  for (const uint32_t r : taken) {
    m.Goto(r);
    if (!m.Recall()) fail("No se pudo restaurar el pago programado.");
    // DOCUMENTO is cleared so that a later receipt can take the programmed payment again.
    editRow(m, r, {{"DOCUMENTO", std::string()}});
    // Noted so that reads in this transaction find the restored row.
    pending_.insert(r);
  }
  m.OrdSetFocus("Folios", {}, false);
}

// ---- captures ----

PostResult ReceivablesLedger::capturePayment(const Capture& c) {
  if (c.monto.sign() <= 0) fail("El monto debe ser mayor que cero.");
  return inTransaction([&] {
    // The concept's sign decides between charge and abono; a concept that is neither throws before
    // anything is locked.
    const char sign = conceptSign(c.concepto);
    if (sign != 'C' && sign != 'A') fail("El concepto \"" + c.concepto + "\" no es un cargo ni un abono.");
    Doc doc = lockDocument(c.serie, c.folio);
    // The folio is drawn inside the same transaction, so a later failure rolls the counter back
    // too.
    const std::string folio = drawMovementFolio();
    LedgerMovement m;
    m.folioMovto = folio;
    m.concepto = c.concepto;
    m.movto = sign;
    m.monto = cents(c.monto);
    m.aplica = c.aplica.isEmpty() ? workingDate_ : c.aplica;
    m.vence = c.vence.isEmpty() ? m.aplica : c.vence;
    m.referencia = c.referencia;
    m.comentario = c.comentario;
    uint32_t r = 0;
    if (c.planned) {
      t_.cuenxCob->Goto(c.planned);
      const LedgerMovement pp = readMovement();
      // The given record must still be a live programmed payment of this same document.
      if (t_.cuenxCob->Eof() || t_.cuenxCob->Deleted() || pp.concepto != "PP" ||
          pp.serie + pp.folio != doc.key())
        fail("El pago programado ya no existe.");
      // A programmed 500 paid with 500 or 600 becomes the payment row itself; paid with 200, it
      // stays planned for 300 and a new row of 200 is added.
      if (m.monto >= pp.monto) {
        rewriteMovement(c.planned, m);
        r = c.planned;
      } else {
        // A smaller payment leaves the rest of the instalment planned.
        editRow(*t_.cuenxCob, c.planned, {{"MONTO", pp.monto - m.monto}});
        r = appendMovement(doc, m);
      }
    } else {
      r = appendMovement(doc, m);
    }
    replay(doc);
    // Only an abono passes settle 1, so only an abono can date the invoice as settled.
    PostResult result = moveBalances(doc, signedAmount(sign, m.monto), r, sign == 'A' ? 1 : 0);
    result.folioMovto = folio;
    return result;
  });
}

GlobalPaymentResult ReceivablesLedger::postGlobalPayment(const GlobalPayment& g) {
  if (g.monto.sign() <= 0) fail("El monto debe ser mayor que cero.");
  if (g.documents.empty()) fail("El cliente no tiene documentos con saldo.");
  return inTransaction([&] {
    if (conceptSign(g.concepto) != 'A') fail("En un pago global sólo se aplican conceptos de abono.");
    // Every document is held before the customer, in record order, as every posting does.
    std::map<uint32_t, Doc> held;
    // The set sorts the records, so locks are taken in record order whatever order the caller
    // gave; the amounts are still split in the caller's order.
    for (const uint32_t recno : std::set<uint32_t>(g.documents.begin(), g.documents.end()))
      held.emplace(recno, lockDocumentAt(recno));
    const std::string folio = drawMovementFolio();
    const Decimal total = cents(g.monto);

    struct Part {
      uint32_t doc;
      Decimal amount;
      std::optional<LedgerMovement> planned;
    };
    std::vector<Part> parts;
    std::string list = "Folios Pagados: ";
    Decimal remaining = total;
    for (const uint32_t recno : g.documents) {
      // Documents with no balance are skipped; when the balances run out, `applied` ends below the
      // amount paid.
      if (remaining.sign() <= 0) break;
      Doc& doc = held.at(recno);
      if (doc.d.saldo.sign() <= 0) continue;
      // Each document takes the smaller of what remains and its balance, cut further to its first
      // programmed payment. Paying 1,000 over A (balance 600, programmed 400) and B (balance 800)
      // applies 400 to A and 600 to B.
      Part part{recno, std::min(remaining, doc.d.saldo), std::nullopt};
      for (const LedgerMovement& m : documentMovements(doc.key()))
        if (m.concepto == "PP") {
          part.planned = m;
          part.amount = std::min(part.amount, m.monto);
          break;
        }
      remaining -= part.amount;
      list += "\r\n" + trimmed(doc.d.serie) + trimmed(doc.d.folio);
      parts.push_back(part);
    }
    GlobalPaymentResult result;
    result.folioMovto = folio;
    for (size_t i = 0; i < parts.size(); ++i) {
      const Part& part = parts[i];
      Doc& doc = held.at(part.doc);
      LedgerMovement m;
      m.folioMovto = folio;
      m.concepto = g.concepto;
      m.movto = 'A';
      m.monto = part.amount;
      m.aplica = g.aplica.isEmpty() ? workingDate_ : g.aplica;
      m.vence = g.vence.isEmpty() ? m.aplica : g.vence;
      m.referencia = g.referencia;
      // Every movement notes its share of the total; only the first also carries the list of
      // folios paid.
      m.comentario = "Aplica " + foundation::ZTRANSFORM(Value(part.amount), "$999,999,999.99") + "  de " +
                     foundation::ZTRANSFORM(Value(total), "$999,999,999.99") + "\r\n" +
                     (i == 0 ? list : std::string()) + g.comentario;
      uint32_t r = 0;
      // A share that covers the programmed payment becomes that row; a smaller one leaves the rest
      // programmed and adds a new row.
      if (part.planned && part.amount >= part.planned->monto) {
        rewriteMovement(part.planned->recno, m);
        r = part.planned->recno;
      } else {
        if (part.planned)
          editRow(*t_.cuenxCob, part.planned->recno, {{"MONTO", part.planned->monto - part.amount}});
        r = appendMovement(doc, m);
      }
      replay(doc);
      moveBalances(doc, -part.amount, r, 1);
      result.applied += part.amount;
      result.movements.push_back(r);
    }
    return result;
  });
}

std::vector<uint32_t> ReceivablesLedger::programPayments(const std::string& serie, const std::string& folio,
                                                         const std::vector<PlannedPayment>& plan) {
  // Each instalment is checked before the transaction opens; a single bad one rejects the whole
  // plan.
  if (plan.empty()) fail("El plan de pagos está vacío.");
  for (const PlannedPayment& p : plan)
    if (p.monto.sign() <= 0 || p.fecha.isEmpty())
      fail("Cada pago programado necesita fecha y un monto mayor que cero.");
  return inTransaction([&] {
    Doc doc = lockDocument(serie, folio);
    std::vector<uint32_t> rows;
    for (const PlannedPayment& p : plan) {
      LedgerMovement m;
      m.concepto = "PP";
      // A programmed payment has sign ' ', which counts as zero, so replay only rewrites SALDO and
      // no balance moves.
      m.movto = ' ';
      m.monto = cents(p.monto);
      m.aplica = m.vence = p.fecha;
      m.comentario = "Pago Programado";
      rows.push_back(appendMovement(doc, m));
    }
    replay(doc);
    return rows;
  });
}

void ReceivablesLedger::deleteMovement(uint32_t recno) {
  inTransaction([&] {
    TDBFDataSet& mv = *t_.cuenxCob;
    mv.Goto(recno);
    if (mv.Eof() || mv.Deleted()) fail("El movimiento ya no existe.");
    const LedgerMovement m = readMovement();
    // Only captured movements (those with a movement folio) and programmed payments may be
    // deleted.
    if (m.folioMovto.empty() && m.concepto != "PP")
      fail(
          "Sólo se pueden eliminar los movimientos capturados y los pagos programados; los demás "
          "pertenecen a documentos (facturas, notas de crédito, recibos de pago).");
    const auto found = document(m.serie, m.folio);
    std::optional<Doc> doc;
    // A movement whose document is gone is still deleted, with no balance moved.
    if (found) doc = lockDocumentAt(found->recno);
    mv.Goto(recno);
    if (!mv.Delete()) fail("No se pudo Eliminar el Movimiento.\r\nVerifique y Reintente");
    pending_.erase(recno);
    if (!doc) return 0;
    replay(*doc);
    // The delta undoes the movement's effect: deleting an abono of 300 raises the balance by 300,
    // and a programmed payment moves nothing.
    const Decimal delta = -signedDocumentAmount(m, doc->d.dollars);
    if (!delta.isZero()) moveBalances(*doc, delta, 0, 0);
    return 0;
  });
}

void ReceivablesLedger::deleteDirectDocument(uint32_t cxcRecno) {
  inTransaction([&] {
    Doc doc = lockDocumentAt(cxcRecno);
    // Only type "d" with serie "directa", trimmed and in any case, can be deleted.
    if (doc.d.tipo != "d" || core::asciiLower(trimmed(doc.d.serie)) != "directa")
      fail("Sólo se pueden eliminar los documentos directos.");
    for (const LedgerMovement& m : documentMovements(doc.key())) {
      t_.cuenxCob->Goto(m.recno);
      if (!t_.cuenxCob->Delete()) fail("No se pudo Eliminar el Documento.\r\nVerifique y Reintente");
      pending_.erase(m.recno);
    }
    TDBFDataSet& docs = *t_.cxcDocs;
    docs.Goto(cxcRecno);
    if (!docs.Delete()) fail("No se pudo Eliminar el Documento.\r\nVerifique y Reintente");
    // The customer goes down by the document's balance in pesos, as read when it was locked.
    moveCustomer(doc.d.cliente, -doc.pesos(doc.d.saldo));
    return 0;
  });
}

// ---- invariants ----

catalogs::ReceivableTables ReceivablesLedger::rebuildTables() {
  // The rebuild works on clones of the ledger's tables.
  catalogs::ReceivableTables rt;
  rt.source = t_.source;
  rt.clientes = t_.clientes->Clone();
  rt.facturas = t_.facturas->Clone();
  rt.cxcDocs = t_.cxcDocs->Clone();
  rt.cuenxCob = t_.cuenxCob->Clone();
  // A customer's documents, movements and invoices were mostly stored together: read in blocks.
  for (const auto& ds : {rt.facturas, rt.cxcDocs, rt.cuenxCob}) ds->SetReadAhead(true);
  // Mostrado is opened once and kept; when it can't be opened the rebuild gets no Mostrado table.
  if (!mostrado_) mostrado_ = data::ZDBUSE("Mostrado", true, t_.source);
  if (mostrado_) rt.mostrado = mostrado_->Clone();
  return rt;
}

std::optional<catalogs::CustomerRebuildResult> ReceivablesLedger::rebuildCustomer(const std::string& cliente,
                                                                                  bool verify) {
  catalogs::ReceivableTables rt = rebuildTables();
  rt.clientes->OrdSetFocus("Clave", {}, false);
  // An unknown customer answers nullopt; otherwise the rebuild runs on the customer the clone now
  // stands on.
  if (!rt.clientes->Seek(Value(cliente))) return std::nullopt;
  return catalogs::CLIENTEAJUSALDO(rt, verify);
}

std::vector<catalogs::BalanceDifference> ReceivablesLedger::checkInvariants(const std::string& cliente) {
  catalogs::ReceivableTables rt = rebuildTables();
  TDBFDataSet& walk = *rt.clientes;
  walk.OrdSetFocus("Clave", {}, false);
  // An empty key checks every customer; the records are collected first, and each customer is then
  // positioned with Goto before its differences are read.
  if (!cliente.empty()) walk.SetScope(Value(cliente), Value(cliente));
  std::vector<uint32_t> customers;
  for (walk.GoTop(); !walk.Eof(); walk.Skip()) customers.push_back(walk.RecNo());
  walk.ClearScope();
  std::vector<catalogs::BalanceDifference> out;
  for (const uint32_t recno : customers) {
    walk.Goto(recno);
    const bool credito = data::logicalField(walk, "CREDITO");
    for (auto& d : catalogs::rebuildDifferences(rt, false)) {
      // Only balance differences are reported, and a customer's own balance only when it has
      // credit.
      if (d.field != "SALDO") continue;
      if (d.table == rt.clientes->cName && !credito) continue;
      out.push_back(std::move(d));
    }
  }
  return out;
}

namespace {
std::map<int, LedgerListener>& ledgerListeners() {
  // The listeners, keyed by the id handed out when each was added.
  static std::map<int, LedgerListener> listeners;
  return listeners;
}
}  // namespace

int listenToLedger(LedgerListener listener) {
  // Ids start at 1 and grow by one, so within a run no id is handed out twice.
  static int last = 0;
  ledgerListeners().emplace(++last, std::move(listener));
  return last;
}

void forgetLedgerListener(int id) {
  ledgerListeners().erase(id);
}

void ledgerChanged(const std::string& cliente) {
  // A listener may forget itself (or another) while it is told.
  std::vector<int> ids;
  for (const auto& [id, listener] : ledgerListeners()) ids.push_back(id);
  for (int id : ids)
    if (const auto it = ledgerListeners().find(id); it != ledgerListeners().end()) {
      // Copied so that the listener stays alive even if it forgets itself while it runs.
      const LedgerListener listener = it->second;
      listener(cliente);
    }
}

}  // namespace noravik::receivables
