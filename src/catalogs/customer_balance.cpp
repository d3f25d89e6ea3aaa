#include "catalogs/customer_balance.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "catalogs/customer_keys.h"
#include "catalogs/customer_lookups.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/table.h"

namespace noravik::catalogs {

using core::Date;
using core::Decimal;
using core::Value;
using data::TDBFDataSet;

namespace {

constexpr const char* kWhere = "CLIENTEAJUSALDO";

bool settles(const std::string& concepto) {
  return concepto == "10" || concepto == "05" || concepto == "22" || concepto == "04";
}

// A due date that was never set apart from the date of the row itself.
bool dueDateOpen(const Date& due, const Date& applies) {
  return due.isEmpty() || due == applies;
}

// The rows of one customer as the rebuild wants them, each with the values it was read with.
struct Movement {
  uint32_t recno = 0;  // 0: to be added
  std::string tipo, serie, folio, cliente, almacen, concepto, movto, moneda, documento;
  Decimal monto, tipocambio, saldo;
  Date aplica, vence;
};

struct Document {
  uint32_t recno = 0;
  std::string tipo, serie, folio, cliente, condicion, moneda;
  Decimal monto, saldo;
  Date aplica, vence;
  std::vector<std::pair<Movement, Movement>> movements;  // {as read, as wanted}
};

struct Invoice {
  uint32_t recno = 0;
  std::string condicion;
  Decimal saldo;
  Date fecha, fvence, fsaldo;
};

// An invoice read on the way, with its serie and folio.
struct KnownInvoice {
  std::string serie, folio;
  Invoice invoice;
};

struct Plan {
  std::vector<std::pair<Document, Document>> documents;  // {as read, as wanted}
  std::vector<std::pair<Invoice, Invoice>> invoices;
  std::vector<std::string> invoiceKeys;    // serie + folio of each invoice
  std::vector<KnownInvoice> openInvoices;  // the customer's open credit invoices, as the check read them
  Decimal saldoBefore, saldo;
  int documentsAdded = 0, movementsAdded = 0;
  std::string key;
};

// A movement in dollars on a document in pesos counts at its own rate; a movement in pesos on a
// document in dollars at its own rate the other way (when it has one).
Decimal documentAmount(const Movement& m, bool documentInDollars) {
  const bool dollars = m.moneda == "D";
  if (dollars == documentInDollars) return m.monto;
  if (dollars) return (m.monto * m.tipocambio).round(2);
  return m.tipocambio.sign() > 0 ? (m.monto / m.tipocambio).round(2) : m.monto;
}

using data::FieldReader;

// The fields each table's rows are read with, found once by name for a whole rebuild: a customer's
// ledger is tens of rows of a dozen fields each, for thousands of customers.
// Both tables' rows start with the fields they share, in the same places (read by readLedgerRow).
namespace ledgerField {
enum : size_t { Tipo, Serie, Folio, Moneda, Monto, Saldo, Aplica, Vence, Cliente, Own };
}
namespace movementField {
enum : size_t { Almacen = ledgerField::Own, Concepto, Movto, Documento, TipoCambio };
}

FieldReader movementFields(const TDBFDataSet& m) {
  return FieldReader(m, {"TIPO", "SERIE", "FOLIO", "MONEDA", "MONTO", "SALDO", "APLICA", "VENCE", "CLIENTE",
                         "ALMACEN", "CONCEPTO", "MOVTO", "DOCUMENTO", "TIPOCAMBIO"});
}

FieldReader documentFields(const TDBFDataSet& d) {
  return FieldReader(
      d, {"TIPO", "SERIE", "FOLIO", "MONEDA", "MONTO", "SALDO", "APLICA", "VENCE", "CLIENTE", "CONDICION"});
}

namespace invoiceField {
enum : size_t { Condicion, Saldo, Fecha, Fvence, Fsaldo, Status, Serie, Folio, Total };
}

FieldReader invoiceFields(const TDBFDataSet& f) {
  return FieldReader(
      f, {"CONDICION", "SALDO", "FECHA", "FVENCE", "FSALDO", "STATUS", "SERIE", "FOLIO", "TOTAL"});
}

struct LedgerReaders {
  explicit LedgerReaders(const ReceivableTables& t)
      : documents(documentFields(*t.cxcDocs)),
        movements(movementFields(*t.cuenxCob)),
        invoices(invoiceFields(*t.facturas)) {}
  FieldReader documents, movements, invoices;
};

// What the rebuild takes from the customer's own row.
struct CustomerRow {
  std::string clave;
  Decimal saldo;
  long dias = 0;
};

FieldReader customerFields(const TDBFDataSet& c) {
  return FieldReader(c, {"CLAVE", "SALDO", "DIASCREDIT", "CREDITO"});
}

CustomerRow readCustomer(const FieldReader& f) {
  return {f.stored(0), f.number(1), f.number(2).toInt()};
}

// What a document and a movement both keep, as read by the fields in front (the customer aside).
template <class Row>
Row readLedgerRow(const TDBFDataSet& ds, const FieldReader& f) {
  using namespace ledgerField;
  Row r;
  r.recno = ds.RecNo();
  r.tipo = f.text(Tipo);
  r.serie = f.stored(Serie);
  r.folio = f.stored(Folio);
  r.moneda = f.text(Moneda);
  r.monto = f.number(Monto);
  r.saldo = f.number(Saldo);
  r.aplica = f.date(Aplica);
  r.vence = f.date(Vence);
  return r;
}

// The customer, branch and document text only matter on the walk-in customer's movements (whose
// document text the rebuild fills in); the others' are left empty, and never written.
Movement readMovement(const TDBFDataSet& m, const FieldReader& f, bool walkIn) {
  using namespace movementField;
  Movement r = readLedgerRow<Movement>(m, f);
  if (walkIn) {
    r.cliente = f.stored(ledgerField::Cliente);
    r.almacen = f.stored(Almacen);
    r.documento = f.text(Documento);
  }
  r.concepto = f.text(Concepto);
  r.movto = f.text(Movto);
  r.tipocambio = f.number(TipoCambio);
  return r;
}

Document readDocument(const TDBFDataSet& d, const FieldReader& f) {
  Document r = readLedgerRow<Document>(d, f);
  r.cliente = f.stored(ledgerField::Cliente);
  r.condicion = f.text(ledgerField::Own);
  return r;
}

Invoice readInvoice(const TDBFDataSet& facturas, const FieldReader& f) {
  Invoice r;
  r.recno = facturas.RecNo();
  r.condicion = f.text(invoiceField::Condicion);
  r.saldo = f.number(invoiceField::Saldo);
  r.fecha = f.date(invoiceField::Fecha);
  r.fvence = f.date(invoiceField::Fvence);
  r.fsaldo = f.date(invoiceField::Fsaldo);
  return r;
}

// The document's invoice: one the check of open invoices read already, or else found by its folio.
std::optional<Invoice> findInvoice(TDBFDataSet& facturas, const FieldReader& f, const Plan& plan,
                                   const Document& doc) {
  for (const KnownInvoice& k : plan.openInvoices)
    if (k.folio == doc.folio && k.serie == doc.serie) return k.invoice;
  if (!facturas.Seek(Value(doc.serie + doc.folio))) return std::nullopt;
  return readInvoice(facturas, f);
}

// The document of serie and folio among the customer's, or null. Documents and movements are both read
// in the order of serie and folio, so the one after the last found is tried first.
Document* documentOf(Plan& plan, const Movement& m, size_t& last) {
  auto is = [&](size_t i) {
    const Document& d = plan.documents[i].second;
    return d.folio == m.folio && d.serie == m.serie;
  };
  const size_t n = plan.documents.size();
  for (size_t i = last; i < n; ++i)
    if (is(i)) return &plan.documents[last = i].second;
  for (size_t i = 0; i < last && i < n; ++i)
    if (is(i)) return &plan.documents[last = i].second;
  return nullptr;
}

// Reads the customer's documents with their movements (as they are stored).
// Each walk starts with a look-up of the customer's key (a failed one leaves the data set where it
// was, so it reads nothing), which keeps the rows read ahead.
void readLedger(ReceivableTables& t, const LedgerReaders& readers, const std::string& clave, bool walkIn,
                Plan& plan) {
  TDBFDataSet& docs = *t.cxcDocs;
  docs.OrdSetFocus("Cliente", {}, false);
  docs.SetScope(Value(clave), Value(clave));
  plan.documents.reserve(16);
  for (bool any = docs.Seek(Value(clave)); any && !docs.Eof(); docs.Skip()) {
    Document d = readDocument(docs, readers.documents);
    plan.documents.emplace_back(d, std::move(d));
  }
  docs.ClearScope();

  TDBFDataSet& movs = *t.cuenxCob;
  movs.OrdSetFocus("Cliente", {}, false);
  movs.SetScope(Value(clave), Value(clave));
  size_t last = 0;
  for (bool any = movs.Seek(Value(clave)); any && !movs.Eof(); movs.Skip()) {
    Movement m = readMovement(movs, readers.movements, walkIn);
    Document* doc = documentOf(plan, m, last);
    if (!doc) continue;
    if (doc->movements.empty()) doc->movements.reserve(8);  // a charge and its payments, most of the time
    doc->movements.emplace_back(m, std::move(m));
  }
  movs.ClearScope();
}

// Open credit invoices of the customer without their receivable document or charge get them.
void verifyDocuments(ReceivableTables& t, const LedgerReaders& readers, const std::string& clave,
                     const std::string& kind, Plan& plan) {
  TDBFDataSet& facturas = *t.facturas;
  const FieldReader& f = readers.invoices;
  using namespace invoiceField;
  facturas.OrdSetFocus("SinSaldar", {}, false);
  facturas.SetScope(Value(clave), Value(clave));
  for (bool any = facturas.Seek(Value(clave)); any && !facturas.Eof(); facturas.Skip()) {
    const std::string serie = f.stored(Serie), folio = f.stored(Folio);
    plan.openInvoices.push_back({serie, folio, readInvoice(facturas, f)});
    if (!f.textIs(Status, "A") || !f.textIs(Condicion, "R")) continue;
    const Decimal total = f.number(Total);
    const Date fecha = f.date(Fecha);
    Document* doc = nullptr;
    for (auto& [before, now] : plan.documents)
      if (now.serie == serie && now.folio == folio) doc = &now;
    if (doc) {
      doc->tipo = kind;
      if (doc->condicion.empty()) doc->condicion = "R";
    } else {
      Document added;
      added.tipo = kind;
      added.serie = serie;
      added.folio = folio;
      added.cliente = clave;
      added.condicion = "R";
      added.monto = total;
      added.saldo = f.number(Saldo);
      added.aplica = fecha;
      plan.documents.emplace_back(added, added);
      doc = &plan.documents.back().second;
      ++plan.documentsAdded;
    }
    if (!doc->movements.empty()) {
      doc->movements.front().second.tipo = kind;
      continue;
    }
    Movement charge;
    charge.tipo = kind;
    charge.serie = serie;
    charge.folio = folio;
    charge.cliente = clave;
    charge.concepto = "01";
    charge.movto = "C";
    charge.monto = total;
    charge.saldo = total;
    charge.aplica = fecha;
    doc->movements.emplace_back(charge, charge);
    ++plan.movementsAdded;
  }
  facturas.ClearScope();
}

std::string counterSaleName(TDBFDataSet& mostrado, const Movement& m) {
  if (!mostrado.Seek(Value(m.almacen + core::asciiUpper(m.tipo) + m.serie + m.folio))) return {};
  return data::textField(mostrado, "NOMBRE");
}

void replay(ReceivableTables& t, const LedgerReaders& readers, bool walkIn, long dias, Plan& plan) {
  t.facturas->OrdSetFocus("Folios", {}, false);
  const bool haveNames = t.mostrado && t.mostrado->lOpen();
  if (haveNames) t.mostrado->OrdSetFocus("Documento", {}, false);
  for (auto& [before, doc] : plan.documents) {
    std::optional<Invoice> invoice;
    if (doc.tipo == "f") invoice = findInvoice(*t.facturas, readers.invoices, plan, doc);
    Decimal balance;
    Date lastDate;
    std::string lastConcept;
    const bool dollars = doc.moneda == "D";
    Decimal rate(1);
    if (dollars && !doc.movements.empty() && doc.movements.front().second.tipocambio.sign() > 0)
      rate = doc.movements.front().second.tipocambio;
    for (auto& [read, m] : doc.movements) {
      const Decimal amount = documentAmount(m, dollars);
      if (m.movto == "C") balance += amount;
      if (m.movto == "A") balance -= amount;
      lastDate = m.aplica;
      lastConcept = m.concepto;
      if (dueDateOpen(m.vence, m.aplica) && dias > 0) m.vence = m.aplica.addDays(dias);
      if (haveNames && walkIn && m.documento.empty()) m.documento = counterSaleName(*t.mostrado, m);
      m.saldo = balance;
    }
    if (invoice) {
      Invoice wanted = *invoice;
      wanted.saldo = balance;
      wanted.fsaldo = balance.isZero() && settles(lastConcept) ? lastDate : Date();
      if (wanted.condicion == "R" && dueDateOpen(wanted.fvence, wanted.fecha) && dias > 0)
        wanted.fvence = wanted.fecha.addDays(dias);
      plan.invoices.emplace_back(*invoice, wanted);
      plan.invoiceKeys.push_back(doc.serie + doc.folio);
      if (dueDateOpen(doc.vence, doc.aplica) && dias > 0) doc.vence = wanted.fvence;
    } else if (dueDateOpen(doc.vence, doc.aplica) && dias > 0) {
      doc.vence = doc.aplica.addDays(dias);
    }
    doc.saldo = balance;
    plan.saldo += dollars ? (balance * rate).round(2) : balance;
  }
}

// ---- writing ----

Decimal stored(const Decimal& amount) {
  return amount.round(2);
}

// Where a dry run lists what it would write, and under which key.
struct DiffSink {
  std::vector<BalanceDifference>* list = nullptr;
  std::string key;
  void add(const std::string& table, uint32_t recno, const std::string& field, Value stored,
           Value rebuilt) const {
    if (list) list->push_back({table, recno, field, key, std::move(stored), std::move(rebuilt)});
  }
};

class Writer {
 public:
  // A dry writer only finds out whether anything would be written (and lists it to `diffs`).
  Writer(TDBFDataSet& ds, bool dry, DiffSink diffs = {}) : ds_(ds), dry_(dry), diffs_(std::move(diffs)) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // A write that failed half-way leaves nothing pending in the row (the caller's transaction takes
  // back what reached it).
  ~Writer() {
    if (!editing_) return;
    try {
      close();
    } catch (...) {
    }
  }
  // Puts the field when its value differs from what was read; the row is locked on the first one and
  // read again under the lock, so that only the fields the rebuild owns are written over what other
  // stations stored.
  template <class T>
  void put(uint32_t recno, const char* field, const T& before, const T& now) {
    if (before == now) return;
    diffs_.add(ds_.cName, recno, field, Value(before), Value(now));
    open(recno);
    if (!dry_) ds_.FieldPut(field, Value(now));
  }
  void finish() {
    if (!editing_) return;
    close();
  }
  bool wrote() const { return wrote_; }

 private:
  // The row is locked by its number and then read once, under the lock, straight into the table's
  // record: positioning the data set's order on it first would read it twice more.
  void open(uint32_t recno) {
    wrote_ = true;
    if (editing_ || dry_) return;
    if (ds_.lReadOnly || !ds_.RecLock(recno))
      throw core::Error("No se pudo bloquear un registro de " + ds_.cName, kWhere, {});
    recno_ = recno;
    editing_ = true;
    dbf::Table& table = ds_.table();
    if (table.recNo() != recno) table.goTo(recno);
  }
  void close() {
    editing_ = false;
    ds_.table().flushRecord();
    ds_.RecUnLock(recno_);
  }
  TDBFDataSet& ds_;
  bool dry_;
  DiffSink diffs_;
  uint32_t recno_ = 0;
  bool editing_ = false;
  bool wrote_ = false;
};

void append(TDBFDataSet& ds, const std::vector<std::pair<const char*, Value>>& fields) {
  if (!ds.AddNew()) throw core::Error("No se pudo agregar un registro a " + ds.cName, kWhere, {});
  for (const auto& [name, value] : fields) ds.FieldPut(name, value);
  if (!ds.Update(true)) throw core::Error("No se pudo grabar " + ds.cName, kWhere, {});
}

// Writes (or, dry, only finds) one row of the plan: a row it adds (`recno` 0) whole, with the fields
// `added` gives; a row it read, only where `changes` finds a value the row does not hold. Answers
// whether anything is written.
template <class Added, class Changes>
bool writeRow(TDBFDataSet& ds, uint32_t recno, bool dry, const DiffSink& diffs, Added added,
              Changes changes) {
  if (recno == 0) {
    diffs.add(ds.cName, 0, {}, Value(), Value());
    if (!dry) append(ds, added());
    return true;
  }
  Writer w(ds, dry, diffs);
  changes(w);
  w.finish();
  return w.wrote();
}

using Fields = std::vector<std::pair<const char*, Value>>;

bool writeMovement(TDBFDataSet& movs, const Movement& before, const Movement& m, bool dry,
                   const DiffSink& diffs) {
  return writeRow(
      movs, m.recno, dry, diffs,
      [&] {
        return Fields{{"TIPO", m.tipo},
                      {"SERIE", m.serie},
                      {"FOLIO", m.folio},
                      {"CLIENTE", m.cliente},
                      {"CONCEPTO", m.concepto},
                      {"MOVTO", m.movto},
                      {"APLICA", m.aplica},
                      {"VENCE", m.vence},
                      {"MONTO", m.monto},
                      {"SALDO", stored(m.saldo)},
                      {"REFERENCIA", std::string()},
                      {"COMENTARIO", std::string()}};
      },
      [&](Writer& w) {
        w.put(m.recno, "TIPO", before.tipo, m.tipo);
        w.put(m.recno, "VENCE", before.vence, m.vence);
        w.put(m.recno, "DOCUMENTO", before.documento, m.documento);
        w.put(m.recno, "SALDO", before.saldo, stored(m.saldo));
      });
}

bool writeDocument(TDBFDataSet& docs, const Document& before, const Document& d, bool dry,
                   const DiffSink& diffs) {
  return writeRow(
      docs, d.recno, dry, diffs,
      [&] {
        return Fields{{"TIPO", d.tipo},           {"SERIE", d.serie},         {"FOLIO", d.folio},
                      {"CLIENTE", d.cliente},     {"CONDICION", d.condicion}, {"MONTO", d.monto},
                      {"SALDO", stored(d.saldo)}, {"APLICA", d.aplica},       {"VENCE", d.vence}};
      },
      [&](Writer& w) {
        w.put(d.recno, "TIPO", before.tipo, d.tipo);
        w.put(d.recno, "CONDICION", before.condicion, d.condicion);
        w.put(d.recno, "VENCE", before.vence, d.vence);
        w.put(d.recno, "SALDO", before.saldo, stored(d.saldo));
      });
}

bool writeInvoice(TDBFDataSet& facturas, const Invoice& before, const Invoice& i, bool dry,
                  const DiffSink& diffs) {
  Writer w(facturas, dry, diffs);
  w.put(i.recno, "SALDO", before.saldo, stored(i.saldo));
  w.put(i.recno, "FSALDO", before.fsaldo, i.fsaldo);
  w.put(i.recno, "FVENCE", before.fvence, i.fvence);
  w.finish();
  return w.wrote();
}

// Writes (or, dry, only finds) what the plan changes; answers whether anything is written.
bool writePlan(ReceivableTables& t, uint32_t customerRecno, const Plan& plan, bool dry,
               std::vector<BalanceDifference>* diffs = nullptr) {
  bool wrote = false;
  for (const auto& [before, doc] : plan.documents) {
    const DiffSink sink{diffs, doc.serie + doc.folio};
    wrote |= writeDocument(*t.cxcDocs, before, doc, dry, sink);
    for (const auto& [read, m] : doc.movements) wrote |= writeMovement(*t.cuenxCob, read, m, dry, sink);
  }
  for (size_t i = 0; i < plan.invoices.size(); ++i) {
    const auto& [before, invoice] = plan.invoices[i];
    wrote |= writeInvoice(*t.facturas, before, invoice, dry, DiffSink{diffs, plan.invoiceKeys[i]});
  }
  Writer w(*t.clientes, dry, DiffSink{diffs, plan.key});
  w.put(customerRecno, "SALDO", plan.saldoBefore, stored(plan.saldo));
  w.finish();
  return wrote || w.wrote();
}

// Writes what the plan changes in one transaction; a customer whose rows are all right costs no
// transaction at all. Answers whether anything was written.
bool apply(ReceivableTables& t, uint32_t customerRecno, const Plan& plan) {
  if (!writePlan(t, customerRecno, plan, true)) return false;
  t.source->BeginTrans();
  try {
    writePlan(t, customerRecno, plan, false);
    t.source->CommitTrans();
  } catch (...) {
    t.source->RollBackTrans();
    t.clientes->Goto(customerRecno);
    throw;
  }
  t.clientes->Goto(customerRecno);
  return true;
}

}  // namespace

ReceivableTables ReceivableTables::open(const std::filesystem::path& folder) {
  ReceivableTables t;
  t.source = std::make_shared<data::TDataSource>(folder);
  auto use = [&](const char* table) { return data::useTable(table, t.source, "Ajustar Saldos", ""); };
  t.clientes = use("Clientes");
  t.facturas = use("Facturas");
  t.cxcDocs = use("CxCDocs");
  t.cuenxCob = use("CuenxCob");
  t.mostrado = use("Mostrado");
  // A customer's documents, movements and invoices were mostly stored together, and so were those of
  // customers one after another: rows are read in blocks, and each customer's look-up goes on with the
  // block the last one read while its rows are in it (a row outside it reads a fresh block), instead
  // of a read per row or per customer.
  for (const auto& ds : {t.facturas, t.cxcDocs, t.cuenxCob}) ds->SetReadAhead(true);
  return t;
}

namespace {

// The key of walk-in sales, whose movements take their DOCUMENTO from the counter sale's name.
std::string walkInKey() {
  return customerKeyText(appdataText("CONFIG_ClaveMostrador"));
}

Plan planCustomer(ReceivableTables& t, const LedgerReaders& readers, const CustomerRow& customer,
                  const std::string& walkIn, bool verify) {
  Plan plan;
  plan.key = customer.clave;
  plan.saldoBefore = customer.saldo;
  const bool counterSales = !walkIn.empty() && foundation::trimRightBlanks(customer.clave) == walkIn;
  readLedger(t, readers, customer.clave, counterSales, plan);
  if (verify) verifyDocuments(t, readers, customer.clave, "f", plan);
  replay(t, readers, counterSales, customer.dias, plan);
  return plan;
}

Plan planCustomer(ReceivableTables& t, bool verify) {
  return planCustomer(t, LedgerReaders(t), readCustomer(customerFields(*t.clientes)), walkInKey(), verify);
}

}  // namespace

CustomerRebuildResult CLIENTEAJUSALDO(ReceivableTables& t, bool verify) {
  const uint32_t recno = t.clientes->RecNo();
  const Plan plan = planCustomer(t, verify);
  CustomerRebuildResult result;
  result.saldo = stored(plan.saldo);
  result.documentsAdded = plan.documentsAdded;
  result.movementsAdded = plan.movementsAdded;
  result.changed = apply(t, recno, plan);
  return result;
}

std::vector<BalanceDifference> rebuildDifferences(ReceivableTables& t, bool verify) {
  const uint32_t recno = t.clientes->RecNo();
  const Plan plan = planCustomer(t, verify);
  std::vector<BalanceDifference> diffs;
  writePlan(t, recno, plan, true, &diffs);
  t.clientes->Goto(recno);
  return diffs;
}

int VERIFDOCUMENTOS(ReceivableTables& t, const std::string& kind) {
  const uint32_t recno = t.clientes->RecNo();
  const CustomerRow customer = readCustomer(customerFields(*t.clientes));
  const LedgerReaders readers(t);
  Plan plan;
  plan.saldoBefore = plan.saldo = customer.saldo;
  readLedger(t, readers, customer.clave, false, plan);
  verifyDocuments(t, readers, customer.clave, kind, plan);
  apply(t, recno, plan);
  return plan.documentsAdded + plan.movementsAdded;
}

namespace {

// The customers of a rebuild whose rows change, written in one transaction: a synced commit per
// customer would cost more than the rebuild itself.
class Batch {
 public:
  Batch(ReceivableTables& t, const RebuildBatch& limits) : t_(t), limits_(limits) {}

  // Writes the customer's plan into the batch's transaction, opened when it is the first.
  void write(uint32_t recno, const Plan& plan) {
    if (members_.empty()) {
      t_.source->BeginTrans();
      started_ = std::chrono::steady_clock::now();
    }
    writing_ = true;
    writePlan(t_, recno, plan, false);
    writing_ = false;
    members_.push_back(recno);
    t_.clientes->Goto(recno);
    if (members_.size() >= limits_.customers || std::chrono::steady_clock::now() - started_ >= limits_.time)
      commit();
  }

  void commit() {
    if (members_.empty()) return;
    committing_ = true;
    t_.source->CommitTrans();
    committing_ = false;
    members_.clear();
  }

  // After a failure: a customer written in part, or a commit that failed, took the whole batch
  // back, so its earlier customers are written again one transaction each; otherwise the customers
  // written so far are committed.
  void settle() {
    if (!writing_ && !committing_) return commit();
    t_.source->RollBackTrans();
    const std::vector<uint32_t> members = std::move(members_);
    members_.clear();
    writing_ = committing_ = false;
    for (const uint32_t recno : members) {
      t_.clientes->Goto(recno);
      CLIENTEAJUSALDO(t_, true);
    }
  }

 private:
  ReceivableTables& t_;
  RebuildBatch limits_;
  std::vector<uint32_t> members_;
  std::chrono::steady_clock::time_point started_;
  bool writing_ = false, committing_ = false;
};

}  // namespace

RebuildSummary AjustarSaldos(TDBFDataSet& customers, ReceivableTables& t,
                             const std::function<bool(uint64_t, uint64_t)>& progress,
                             const RebuildBatch& limits) {
  RebuildSummary summary;
  data::ScopedDataSetState keep(customers);
  const uint64_t total = customers.KeyCount();
  uint64_t done = 0;
  Batch batch(t, limits);
  // The walk reads the customers in blocks; the rows it rebuilds are read again through `t`.
  const bool readAhead = customers.ReadAhead();
  customers.SetReadAhead(true);
  struct RestoreReadAhead {
    TDBFDataSet& ds;
    bool was;
    ~RestoreReadAhead() { ds.SetReadAhead(was); }
  } restoreReadAhead{customers, readAhead};
  // The customer's own fields come from the walk's row: reading them again through `t` would cost a
  // fresh read of every credit customer's row.
  const FieldReader customer = customerFields(customers);
  const LedgerReaders readers(t);
  const std::string walkIn = walkInKey();
  try {
    for (customers.GoTop(); !customers.Eof(); customers.Skip()) {
      ++done;
      if (customer.logical(3)) {
        const uint32_t recno = customers.RecNo();
        const Plan plan = planCustomer(t, readers, readCustomer(customer), walkIn, true);
        if (writePlan(t, recno, plan, true)) {
          batch.write(recno, plan);
          ++summary.changed;
        }
        ++summary.customers;
      }
      if (progress && !progress(done, total)) {
        summary.cancelled = true;
        break;
      }
    }
    batch.commit();
  } catch (...) {
    batch.settle();
    throw;
  }
  return summary;
}

}  // namespace noravik::catalogs
