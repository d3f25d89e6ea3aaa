/*
 * Keeps payment receipts: it reads the invoices a receipt can pay, loads a stored receipt back
 * into a draft, and saves a draft inside one transaction. ReceiptStore::save runs its work through
 * the SaveStep steps in kSteps order: it locks, gives back what an edited receipt applied, takes a
 * folio, writes the header and CFDI row, then writes each payment with its paid documents and
 * applies it to the receivable ledger or to the invoice's own balance. A receipt related "04" to
 * one still in force writes its rows but applies nothing. takeOverPayments later applies that
 * waiting substitute's payments. All of this shares the tables ReceiptTables opens, and the
 * ReceivablesLedger built on them.
 */
#include "payments/receipt_store.h"

#include <algorithm>
#include <map>

#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/registro_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "data/transaction_rows.h"
#include "documents/document_save.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/ledger.h"
#include "sales/tax_rows.h"

namespace noravik::payments {

namespace {

// The steps of a save: their names and the contexts their failures report under.
constexpr documents::StepText<SaveStep> kSteps[] = {
    {SaveStep::Bloqueo, "bloqueo", "Recibo de Pago"},
    {SaveStep::Reverso, "reverso", "Recibo de Pago"},
    {SaveStep::Folio, "folio", kErrorFolio},
    {SaveStep::Encabezado, "encabezado", "Error en Grabación de Recibo de Pago"},
    {SaveStep::DatosCfd, "datos-cfd", "Error en Grabación de Datos CFD de Recibo de Pago"},
    {SaveStep::Pagos, "pagos", "Error en Grabación de Pago del Recibo"},
    {SaveStep::Relacionados, "relacionados", "Error en Grabación de Documento Relacionado del Recibo"},
    {SaveStep::Saldos, "saldos", "Error en Grabación de Saldos del Recibo de Pago"},
    {SaveStep::Confirmacion, "confirmacion", "Error al Confirmar la Grabación del Recibo de Pago"},
    {SaveStep::Grabada, "grabada", nullptr},
};
// Checked at compile time that kSteps lists the steps in SaveStep order, so a step added out of
// place fails the build instead of reporting under another step's name.
static_assert(documents::inStepOrder(kSteps));

// The Pagos 1.0 vouchers of CFDI 3.3 carry no taxes of the paid documents.
bool taxRowsWanted() {
  // Any version other than the two named here gets tax rows, including versions this function does
  // not list.
  const std::string v = documents::cfdiVersion();
  return v != "CFDV3.3" && v != "CFDV3.2";
}

// What a stored receipt paid on one invoice: the amount, its number of payments, its first installment.
struct PaidBefore {
  std::string serie, folio;  // trimmed
  core::Decimal monto;
  // The number of CFDPgRel rows the receipt holds for this invoice, used to take back PAGONUM on a
  // reversal.
  int pagos = 0;
  // The lowest installment number among those rows, so an edit can restart the invoice's numbering
  // there.
  int primera = 0;
};

std::string invoiceKey(const std::string& serie, const std::string& folio) {
  // The separator keeps the pairs apart: serie "A" with folio "12" gives "A|12", serie "A1" with
  // folio "2" gives "A1|2".
  return documents::trimmed(serie) + "|" + documents::trimmed(folio);
}

// The receipt's key as its tables' "Folios" tags compare it.
std::string receiptKey(data::TDBFDataSet& h, const std::string& serie, const std::string& folio) {
  // Each part is padded to its field's width, because the "Folios" tag compares serie and folio as
  // fixed-width fields joined together.
  return documents::padded(h, "SERIE", serie) + documents::padded(h, "FOLIO", folio);
}

// Groups the receipt's CFDPgRel rows by invoice. Example: two rows for invoice A 5 that pay 100 at
// installment 3 and 50 at installment 2 give monto 150, pagos 2, primera 2.
std::map<std::string, PaidBefore> paidByReceipt(ReceiptTables& t, const std::string& key) {
  std::map<std::string, PaidBefore> out;
  data::TDBFDataSet& rel = *t.cfdPgRel;
  // Rows are read through Goto, so the table's state is held here and given back when the function
  // returns.
  data::ScopedDataSetState keep(rel);
  for (uint32_t r : data::rowsUnder(rel, "Folios", key)) {
    rel.Goto(r);
    PaidBefore& x = out[invoiceKey(data::textField(rel, "RELSERIE"), data::textField(rel, "RELFOLIO"))];
    x.serie = data::textField(rel, "RELSERIE");
    x.folio = data::textField(rel, "RELFOLIO");
    x.monto += data::numberField(rel, "PAGADO");
    // A stored installment below 1 counts as 1.
    const int parcialidad = std::max(1, data::numberField(rel, "PARCIALIDD").toInt());
    // The first row for an invoice sets primera; every later row can only lower it.
    x.primera = x.pagos == 0 ? parcialidad : std::min(x.primera, parcialidad);
    ++x.pagos;
  }
  return out;
}

// The stamp of a stored receipt: its CFDI row's UUID, else its own.
std::string receiptUuid(ReceiptTables& t, const std::string& key, uint32_t recno) {
  data::TDBFDataSet& c = *t.rows.cfdDocs;
  // Only a "P" row with a non-empty FOLFISCAL counts; a "P" row without a stamp does not stop the
  // search.
  for (uint32_t r : data::rowsUnder(c, "Folios", key)) {
    data::ScopedDataSetState keep(c);
    c.Goto(r);
    if (data::textField(c, "COMPROBANT") == "P" && !data::textField(c, "FOLFISCAL").empty())
      return data::textField(c, "FOLFISCAL");
  }
  data::TDBFDataSet& h = *t.facPagos;
  data::ScopedDataSetState keep(h);
  h.Goto(recno);
  // Falls back to the header's own FOLFISCAL only where FacPagos has that field; otherwise the
  // receipt counts as unstamped and the result is empty.
  return h.IsField("FOLFISCAL") ? data::textField(h, "FOLFISCAL") : std::string();
}

// The CFDI row of kind "P" of a stored receipt (0: none).
uint32_t receiptCfdRow(ReceiptTables& t, const std::string& key) {
  data::TDBFDataSet& c = *t.rows.cfdDocs;
  for (uint32_t r : data::rowsUnder(c, "Folios", key)) {
    data::ScopedDataSetState keep(c);
    c.Goto(r);
    // The first "P" row under the key wins; callers test the result against 0 for "none".
    if (data::textField(c, "COMPROBANT") == "P") return r;
  }
  return 0;
}

// What a receipt applies on one paid invoice.
struct Application {
  std::string serie, folio;  // the invoice
  bool receivable = false;   // it has a receivable document
  // Read only when receivable is false; apply goes straight to this Facturas row.
  uint32_t recno = 0;        // its Facturas row (without a receivable)
  // Becomes the ledger movement's receipt and the "Pago:" reference, and lets reverse find those
  // movements again.
  std::string receipt;       // the receipt's trimmed serie + folio
  std::string concepto, numOperacion;
  core::Decimal monto;
  core::Date fecha;
};

// Through the ledger when the invoice has a receivable (movement, receivable, invoice, customer, the
// earliest programmed payment), else on the invoice alone.
void apply(documents::DocumentTables& rows, receivables::ReceivablesLedger& ledger, const Application& a,
           const core::Date& working) {
  if (a.receivable) {
    receivables::ReceiptPayment pay;
    pay.serie = a.serie;
    pay.folio = a.folio;
    pay.receipt = a.receipt;
    pay.concepto = a.concepto;
    pay.monto = a.monto;
    pay.fecha = a.fecha;
    pay.referencia = "Pago:" + a.receipt;
    // The operation number is trimmed before it becomes the movement's comment.
    pay.comentario = documents::trimmed(a.numOperacion);
    // An edit gave back the planned payments the stored receipt took, so every payment takes one.
    pay.consumePlanned = true;
    // The ledger dates its movements from this, so it is set before each post.
    ledger.setWorkingDate(working);
    // A post that does not go through (the receivable is gone) stops the save, so the transaction
    // writes nothing half-applied.
    if (!ledger.postReceiptPayment(pay).posted)
      throw core::Error("La factura " + a.serie + a.folio + " ya no tiene documento por cobrar.");
    return;
  }
  data::TDBFDataSet& h = *rows.facturas;
  h.Goto(a.recno);
  // Without a receivable the invoice's SALDO is the balance. Example: SALDO 500 and monto 500 give
  // 0, so FSALDO takes the working date; monto 600 gives -100, which is refused.
  const core::Decimal saldo = data::numberField(h, "SALDO") - a.monto;
  if (saldo.sign() < 0) throw core::Error(kSaldoNegativo, "Recibo de Pago");
  // PAGONUM counts the payments applied, and FSALDO is empty again whenever a balance remains.
  documents::editRow(h, a.recno,
                     {{"SALDO", saldo},
                      {"PAGONUM", data::numberField(h, "PAGONUM") + core::Decimal(1)},
                      {"FSALDO", saldo.isZero() ? working : core::Date()}});
}

}  // namespace

bool substitutes(const std::string& tipoRelacion) {
  // The relation type is trimmed and reduced to its catalog key; only the key "04" counts as a
  // substitution.
  return cfdi_xml::catalogKey(documents::trimmed(tipoRelacion)) == "04";
}

std::string paymentKey(size_t n) {
  std::string s = std::to_string(n);
  // Keeps the key two characters wide: payment 3 gives " 3", payment 12 gives "12".
  return s.size() >= 2 ? s.substr(s.size() - 2) : " " + s;
}

const char* saveStepName(SaveStep step) {
  // The name comes from the kSteps row for the step.
  return documents::stepText<SaveStep>(kSteps, step).name;
}

ReceiptTables ReceiptTables::open(const std::shared_ptr<data::TDataSource>& source) {
  ReceiptTables t;
  // The shared document tables open first; the four payment tables follow, each under the same
  // context "Recibos de Pago" for its errors.
  t.rows = documents::DocumentTables::open(source, "Recibos de Pago");
  auto use = [&](const char* table) { return data::useTable(table, source, "Recibos de Pago"); };
  t.facPagos = use("FacPagos");
  t.cfdPagos = use("CFDPagos");
  t.cfdPgRel = use("CFDPgRel");
  t.cfdPRImp = use("CFDPRImp");
  return t;
}

std::vector<data::TDBFDataSet*> ReceiptTables::all() const {
  // The document tables come first, then the four payment tables; save hands this whole list to
  // saveDraft.
  std::vector<data::TDBFDataSet*> out = rows.all();
  for (const auto& ds : {facPagos, cfdPagos, cfdPgRel, cfdPRImp}) out.push_back(ds.get());
  return out;
}

InvoiceForPayment readInvoiceForPayment(ReceiptTables& t, const std::string& serie,
                                        const std::string& folio) {
  InvoiceForPayment f;
  // Only the InvoiceHeader part is assigned, so the fields InvoiceForPayment adds keep their
  // defaults until set below.
  static_cast<documents::InvoiceHeader&>(f) =
      documents::readInvoiceHeader(*t.rows.facturas, *t.rows.cfdDocs, serie, folio, "Recibo de Pago");
  f.dollars = documents::dollarCurrency(f.moneda);
  {
    data::TDBFDataSet& h = *t.rows.facturas;
    data::ScopedDataSetState keep(h);
    h.Goto(f.recno);
    // The installments already counted on the invoice; the block keeps the Facturas position as it
    // was.
    f.pagoNum = data::numberField(h, "PAGONUM").toInt();
  }
  // What is owed is the receivable's balance, which credit notes and payments already lowered.
  data::TDBFDataSet& d = *t.rows.cxcDocs;
  const auto docs = data::rowsUnder(
      d, "Folios", documents::padded(d, "SERIE", f.serie) + documents::padded(d, "FOLIO", f.folio));
  // With no receivable document, saldo stays as readInvoiceHeader gave it and receivable stays
  // false.
  if (!docs.empty()) {
    data::ScopedDataSetState k(d);
    d.Goto(docs.front());
    f.receivable = true;
    f.saldo = data::numberField(d, "SALDO");
  }
  // The invoice's taxes, read as a document of kind "F" under its stored key.
  sales::LEEIMPUESTOSXDOCS("F", sales::storedDocumentKey(*t.rows.impDoctos, {}, f.serie, f.folio),
                           *t.rows.impDoctos, f.taxes);
  return f;
}

std::string movementConcept(ReceiptTables& t, const std::string& formaPago) {
  data::TDBFDataSet& c = *t.rows.concepto;
  data::ScopedDataSetState keep(c);
  // The first concept in CxCSAT order whose trimmed CLAVESAT starts with the payment form wins.
  c.OrdSetFocus("CxCSAT", {}, false);
  for (c.GoTop(); !c.Eof(); c.Skip())
    if (documents::trimmed(data::textField(c, "CLAVESAT")).substr(0, 2) == formaPago)
      return data::textField(c, "CLAVE");
  // With no concept for the form, movements use the concept "10".
  return "10";
}

// The ledger is kept beside the tables because it works on their ledger tables and must live as
// long as they do.
struct ReceiptStore::Tables {
  ReceiptTables rows;
  std::unique_ptr<receivables::ReceivablesLedger> ledger;
};

ReceiptStore::ReceiptStore(std::shared_ptr<data::TDataSource> source, ReceiptStoreOptions options)
    : CountedStore(std::move(source), std::move(options), kSteps), t_(std::make_unique<Tables>()) {
  // source_ is read here, not source: the parameter was moved into the base class before this body
  // runs.
  t_->rows = ReceiptTables::open(source_);
  // Built after the tables are open, because the ledger takes their ledger tables.
  t_->ledger = std::make_unique<receivables::ReceivablesLedger>(t_->rows.rows.ledgerTables());
  // The receipts' folio: Params SERIEPAGO and FOLCFDPAGO, past every folio FacPagos holds.
  countFolios(*t_->rows.rows.params,
              {"SERIEPAGO", nullptr, "FOLCFDPAGO", t_->rows.facPagos.get(), kSinFoliosPago, kErrorFolio});
}

ReceiptStore::~ReceiptStore() = default;

InvoiceForPayment ReceiptStore::invoice(const std::string& serie, const std::string& folio) {
  return readInvoiceForPayment(t_->rows, serie, folio);
}

ReceiptTables& ReceiptStore::tables() {
  return t_->rows;
}

// The state of one save. It lives only inside saveDraft's body, and lock, reverse, header and
// payment must run in that order against it.
struct ReceiptStore::Saving {
  documents::SaveRun<SaveStep>& run;
  ReceiptDraft& d;
  Tables& t;
  core::Date working;
  bool timbrePendiente = false;              // an edit: the stored receipt's stamp is pending at the provider
  std::map<std::string, PaidBefore> before{};  // an edit: what the stored receipt paid
  // Set by lockStored; header rewrites this FacPagos row on an edit.
  uint32_t receiptRecno = 0;
  // A substitute of a receipt still in force: it applies nothing until that receipt is cancelled.
  bool waits = false;
  bool storedWaits = false;  // an edit: the stored receipt waited so (it applied nothing to give back)

  // The receipt's trimmed serie and folio joined, so serie " A" with folio "  12" gives "A12".
  std::string documento() const { return documents::trimmed(d.serie) + documents::trimmed(d.folio); }

  // An edit: the stored receipt locked and checked, and what it paid read under the lock.
  void lockStored() {
    data::TDBFDataSet& h = *t.rows.facPagos;
    // Locked before anything is read, so what the checks and paidByReceipt see cannot change under
    // another station.
    const std::string key = receiptKey(h, d.serie, d.folio);
    const auto found = data::rowsUnder(h, "Folios", key);
    if (found.empty())
      throw core::Error("No existe el Recibo de Pago " + documento() + ".", "Recibo de Pago");
    receiptRecno = found.front();
    if (!t.rows.rows.lock(h, receiptRecno))
      throw core::Error("No se pudo bloquear el Recibo de Pago: otra terminal lo está usando.");
    h.Goto(receiptRecno);
    // Only a receipt with status "A" may be edited.
    if (data::textField(h, "STATUS") != "A") throw core::Error(kReciboCancelado, "Recibo de Pago");
    // A stamped receipt is refused, whether its stamp is found on the CFDI row or on the header.
    if (!receiptUuid(t.rows, key, receiptRecno).empty()) throw core::Error(kReciboTimbrado, "Recibo de Pago");
    // The voucher the provider may have stamped was built from the rows as they stand.
    if (timbrePendiente) throw core::Error(kReciboPorTimbrar, "Recibo de Pago");
    // Read under the lock; reverse gives back exactly these amounts, and lock also locks these
    // invoices.
    before = paidByReceipt(t.rows, key);
    // If the stored receipt itself waited, it applied nothing, so reverse gives nothing back.
    storedWaits = waitsForReplaced(t.rows, d.serie, d.folio);
  }

  // Relation 04: the receipt it replaces gives each invoice it paid its installment and previous
  // balance. A second substitute of a receipt in force is refused: when that receipt is cancelled,
  // only one may take over what it paid.
  void replacing() {
    // Cleared first, so a draft saved again without a relation does not keep installments from an
    // earlier one.
    d.model.reemplazado.clear();
    const std::string uuid = documents::trimmed(d.model.uuidRelacionado);
    // Without relation 04 and a related stamp, there is nothing to replace and waits stays false.
    if (!substitutes(d.model.tipoRelacion) || uuid.empty()) return;
    const std::optional<ReplacedReceipt> old = replacedReceipt(t.rows, uuid);
    // A stamp that matches no stored "P" receipt leaves the draft as it is.
    if (!old) return;
    if (documents::trimmed(old->cliente) != documents::trimmed(d.model.cliente))
      throw core::Error("El Recibo de Pago sustituido no pertenece al Cliente.", "Recibo de Pago");
    // The replaced receipt's installment and previous balance, by paid document UUID.
    d.model.reemplazado = old->installments;
    // A replaced receipt no longer in force frees its invoices, so this receipt applies its
    // payments at once.
    waits = old->inForce();
    if (!waits) return;
    data::TDBFDataSet& c = *t.rows.rows.cfdDocs;
    data::ScopedDataSetState keep(c);
    // The scope is cleared so the scan sees every CFDI row, not just those of the current scope.
    c.ClearScope();
    c.OrdSetFocus("Pagos", {}, false);
    for (c.GoTop(); !c.Eof(); c.Skip()) {
      if (documents::trimmed(data::textField(c, "FOLFISREL")) != uuid ||
          data::textField(c, "FOLFISTREL") != "04")
        continue;
      const std::string serie = data::textField(c, "SERIE"), folio = data::textField(c, "FOLIO");
      // On an edit the receipt's own stored row is not a rival.
      if (d.edicion && documents::trimmed(serie) == documents::trimmed(d.serie) &&
          documents::trimmed(folio) == documents::trimmed(d.folio))
        continue;
      // Any other substitute of the same stamp that still waits makes this one a second and
      // refuses the save.
      if (waitsForReplaced(t.rows, serie, folio))
        throw core::Error("El Recibo de Pago " + documents::trimmed(old->serie) + documents::trimmed(old->folio) +
                              " ya tiene un sustituto vigente: " + documents::trimmed(serie) +
                              documents::trimmed(folio) + ".",
                          "Recibo de Pago");
    }
  }

  // Every paid invoice's receivable, then every invoice (those the stored receipt paid too), locked
  // in key order until the transaction ends (the ledger's order, so two stations never hold each
  // other's). A new receipt reads them again at once; an edit after giving its payments back.
  void lock() {
    if (d.edicion) lockStored();
    replacing();
    documents::DocumentTables& rows = t.rows.rows;
    // Keyed by padded serie plus folio, so an invoice paid by several payments, or also by the
    // stored receipt, is locked once, in key order.
    std::map<std::string, std::pair<std::string, std::string>> invoices;
    for (const Payment& p : d.model.payments())
      for (const PaidRow& r : p.rows)
        invoices[documents::padded(*rows.facturas, "SERIE", r.serie) + r.folio] = {r.serie, r.folio};
    for (const auto& [k, x] : before)
      invoices[documents::padded(*rows.facturas, "SERIE", x.serie) + x.folio] = {x.serie, x.folio};
    // All receivables come before any invoice, matching the order the ledger locks in.
    for (const auto& [key, sf] : invoices)
      if (auto doc = t.ledger->document(sf.first, sf.second))
        if (!rows.lock(*rows.cxcDocs, doc->recno))
          throw core::Error("No se pudo bloquear el documento por cobrar: otra terminal lo está usando.");
    for (const auto& [key, sf] : invoices) {
      const uint32_t recno = documents::invoiceRecno(rows, sf.first, sf.second);
      // An invoice gone between reading and saving stops the save.
      if (recno == 0) throw core::Error("La factura " + sf.first + sf.second + " ya no existe.");
      if (!rows.lock(*rows.facturas, recno))
        throw core::Error("No se pudo bloquear la factura " + sf.first + sf.second +
                          ": otra terminal la está usando.");
    }
    // An edit reads again only in reverse, after its old payments are back on the invoices.
    if (!d.edicion) reread();
  }

  // The paid invoices read again under their locks; installments of the invoices an edited receipt
  // paid keep the numbers it gave them.
  void reread() {
    std::map<std::string, std::pair<std::string, std::string>> invoices;
    for (const Payment& p : d.model.payments())
      for (const PaidRow& r : p.rows) invoices[invoiceKey(r.serie, r.folio)] = {r.serie, r.folio};
    for (const auto& [key, sf] : invoices) {
      InvoiceForPayment fresh = readInvoiceForPayment(t.rows, sf.first, sf.second);
      // The fresh invoice is checked again against the customer, since it may have changed since
      // the draft read it.
      const std::string refused = invoiceProblem(fresh, d.model.cliente);
      if (!refused.empty()) throw core::Error(refused, "Recibo de Pago");
      // Example: a stored receipt that paid installments 3 and 4 gives primera 3, so pagoNum
      // becomes 2, the count before its first payment.
      if (auto x = before.find(key); x != before.end()) fresh.pagoNum = x->second.primera - 1;
      d.model.refreshInvoice(fresh);
    }
    // Balances come from the fresh reads, so an invoice paid meanwhile by another receipt can turn
    // negative here and stop the save.
    if (d.model.negativeBalance()) throw core::Error(kSaldoNegativo, "Recibo de Pago");
  }

  // An edit: what the stored receipt applied given back (through the ledger where it posted there,
  // else on the invoice alone, as its save did) and its payment rows removed; then the invoices
  // are read again.
  void reverse() {
    // The ledger dates its removals from the working date.
    t.ledger->setWorkingDate(working);
    for (const auto& [key, x] : before) {
      // A stored receipt that waited applied nothing, so there is nothing to give back for any
      // invoice.
      if (storedWaits) break;
      // Where the ledger removed movements of this receipt, the invoice row is left alone;
      // otherwise the receipt was applied on the invoice alone.
      if (t.ledger->removeReceiptPayments(documento(), x.serie, x.folio) > 0) continue;
      data::TDBFDataSet& f = *t.rows.rows.facturas;
      const uint32_t recno = documents::invoiceRecno(t.rows.rows, x.serie, x.folio);
      if (recno == 0) throw core::Error("La factura " + x.serie + x.folio + " ya no existe.");
      f.Goto(recno);
      // Example: SALDO 0 and PAGONUM 5 after the stored receipt paid 300 in two rows give SALDO
      // 300 and PAGONUM 3; PAGONUM is clamped at 0.
      documents::editRow(
          f, recno,
          {{"SALDO", data::numberField(f, "SALDO") + x.monto},
           {"PAGONUM", std::max(core::Decimal(0), data::numberField(f, "PAGONUM") - core::Decimal(x.pagos))},
           {"FSALDO", core::Date()}});
    }
    const std::string key = receiptKey(*t.rows.facPagos, d.serie, d.folio);
    // The tax rows, paid documents and payments are removed under the receipt's key; payment
    // writes them again.
    for (data::TDBFDataSet* ds : {t.rows.cfdPRImp.get(), t.rows.cfdPgRel.get(), t.rows.cfdPagos.get()})
      documents::deleteRows(*ds, data::rowsUnder(*ds, "Folios", key));
    // Read after giving back, so the invoices show their balances without the stored receipt.
    reread();
  }

  void header() {
    cfdi_services::CfdiRowData cfdi;
    cfdi.serie = d.serie;
    cfdi.folio = d.folio;
    cfdi.almacen = d.almacen;
    // The receipt goes out as a voucher of kind "P", with use "P01" and currency "XXX".
    cfdi.cDoctoCFD = "P";
    cfdi.cComprobante = "P";
    cfdi.usoCfdi = "P01";
    cfdi.moneda = "XXX";
    // The relation is set only when there is a related stamp; otherwise both fields stay empty.
    if (!documents::trimmed(d.model.uuidRelacionado).empty()) {
      cfdi.folFisRel = documents::trimmed(d.model.uuidRelacionado);
      cfdi.tipoRelacion = d.model.tipoRelacion;
    }
    // The header has zero totals; the amounts live in the CFDPagos rows.
    const std::vector<std::pair<const char*, core::Value>> fields = {{"CFDVERSION", "2.0"},
                                                                     {"CLIENTE", d.model.cliente},
                                                                     {"FECHA", d.fecha},
                                                                     {"HORA", d.hora},
                                                                     {"MONEDA", "XXX"},
                                                                     {"TIPOCAMBIO", core::Decimal(1)},
                                                                     {"SUBTOTAL", core::Decimal(0)},
                                                                     {"TOTAL", core::Decimal(0)},
                                                                     {"STATUS", "A"}};
    const std::vector<std::pair<const char*, core::Value>> relation = {
        {"FOLFISREL", cfdi.folFisRel.value_or("")},
        {"FOLFISTREL", cfdi.tipoRelacion ? cfdi_xml::catalogKey(*cfdi.tipoRelacion) : std::string()}};
    if (d.edicion) {
      // The stored receipt rewritten under its folio: its header and its CFDI row.
      run.step(SaveStep::Encabezado, [&] {
        auto all = fields;
        all.insert(all.end(), relation.begin(), relation.end());
        documents::editRow(*t.rows.facPagos, receiptRecno, all);
      });
      run.step(SaveStep::DatosCfd, [&] {
        // An edited receipt whose CFDI row is missing gets a new one rather than failing.
        const uint32_t cfd = receiptCfdRow(t.rows, receiptKey(*t.rows.facPagos, d.serie, d.folio));
        if (cfd == 0) {
          cfdi_services::GRABANUEVODOCTO(*t.rows.rows.cfdDocs, cfdi);
          return;
        }
        // Only the relation and use are rewritten on the existing CFDI row; its other fields stay
        // as stored.
        auto all = relation;
        all.push_back({"USOCFDI", "P01"});
        documents::editRow(*t.rows.rows.cfdDocs, cfd, all);
      });
      // Leaves FacPagos on the stored header, because save takes the written recno from RecNo()
      // after header returns.
      t.rows.facPagos->Goto(receiptRecno);
      return;
    }
    run.step(SaveStep::Encabezado, [&] {
      // The new header is created first; the fields are then written onto the current row, taken
      // to be that new one.
      cfdi_services::GRABANUEVODOCTO(*t.rows.facPagos, cfdi);
      documents::editRow(*t.rows.facPagos, t.rows.facPagos->RecNo(), fields);
    });
    run.step(SaveStep::DatosCfd, [&] { cfdi_services::GRABANUEVODOCTO(*t.rows.rows.cfdDocs, cfdi); });
  }

  void payment(size_t n, const Payment& p) {
    // Payments are numbered from 1, and this key ties the payment to its paid-document and tax
    // rows.
    const std::string pago = paymentKey(n);
    run.step(SaveStep::Pagos, [&] {
      const BankData& b = p.banco;
      documents::appendRow(*t.rows.cfdPagos, {{"SERIE", d.serie},
                                              {"FOLIO", d.folio},
                                              {"PAGO", pago},
                                              {"FECHA", p.fecha.isEmpty() ? d.fecha : p.fecha},
                                              {"HORA", documents::trimmed(p.hora).empty() ? d.hora : p.hora},
                                              {"FORMAPAGOP", p.formaPago},
                                              {"MONEDAP", p.moneda},
                                              {"TIPCAMBIOP", p.tipoCambio},
                                              {"MONTO", p.total()},
                                              {"NUMOPER", p.numOperacion},
                                              {"RFCECTAORD", b.rfcEmisorCtaOrd},
                                              {"BANCORDEXT", b.bancoOrdExt},
                                              {"CTAORD", b.ctaOrdenante},
                                              {"RFCEMICBEN", b.rfcEmisorCtaBen},
                                              {"CTABENEFIC", b.ctaBeneficiario},
                                              {"TIPCADPAGO", b.tipoCadPago},
                                              {"CERTPAGO", b.certPago},
                                              {"CADPAGO", b.cadPago},
                                              {"SELLOPAGO", b.selloPago},
                                              {"STATUS", "A"}});
    });
    // Looked up once per payment; each of its rows posts under the same concept.
    const std::string concepto = movementConcept(t.rows, p.formaPago);
    for (const PaidRow& r : p.rows) {
      // Each paid document is its own pair of steps, so a failure reports whether the row or the
      // balance failed.
      run.step(SaveStep::Relacionados, [&] { related(pago, r); });
      run.step(SaveStep::Saldos, [&] { balances(p, r, concepto); });
    }
  }

  void related(const std::string& pago, const PaidRow& r) {
    documents::appendRow(*t.rows.cfdPgRel, {{"SERIE", d.serie},
                                            {"FOLIO", d.folio},
                                            {"PAGO", pago},
                                            {"FOLFISCAL", r.uuid},
                                            {"RELALMACEN", r.almacen},
                                            {"RELSERIE", r.serie},
                                            {"RELFOLIO", r.folio},
                                            {"MONEDA", r.moneda},
                                            {"TIPOCAMBIO", r.tipoCambio},
                                            {"METODOPAGO", r.metodoPago},
                                            {"PARCIALIDD", core::Decimal(r.parcialidad)},
                                            {"SALDOANT", r.saldoAnt},
                                            {"PAGADO", r.monto},
                                            {"SALDOINSOL", r.saldoInsol}});
    // Under CFDI 3.3 and 3.2 only the paid-document row is written.
    if (!taxRowsWanted()) return;
    // Keyed as the payment complement reads them: receipt, payment number, UUID.
    for (const sales::TaxEntry& e : r.taxes.entries())
      documents::appendRow(*t.rows.cfdPRImp, {{"SERIE", d.serie},
                                              {"FOLIO", d.folio},
                                              {"PAGO", pago},
                                              {"PARCIALIDD", core::Decimal(r.parcialidad)},
                                              {"FOLFISCAL", r.uuid},
                                              {"MONTO", (e.monto * r.razon).round(6)},
                                              {"TRASLRETEN", std::string(1, e.trasRet)},
                                              {"FEDLOC", std::string(1, e.fedLoc)},
                                              {"CLAVE", e.clave},
                                              {"TASA", e.tasa},
                                              {"FACTOR", std::string(1, e.factor)},
                                              {"BASE", (e.base * r.razon).round(6)}});
  }

  // The invoice's balance and installment; nothing while the receipt it replaces is in force.
  void balances(const Payment& p, const PaidRow& r, const std::string& concepto) {
    // The rows are still written; the balance waits for takeOverPayments once the replaced receipt
    // is cancelled.
    if (waits) return;
    apply(t.rows.rows, *t.ledger,
          {r.serie, r.folio, r.source.receivable, r.source.recno, documento(), concepto, p.numOperacion, r.monto,
           d.fecha},
          working);
  }
};

namespace {

// The stored receipt's header row.
void readHeader(data::TDBFDataSet& h, uint32_t recno, ReceiptDraft& d) {
  data::ScopedDataSetState keep(h);
  h.Goto(recno);
  d.serie = data::textField(h, "SERIE");
  d.folio = data::textField(h, "FOLIO");
  // ALMACEN is read only where the header has that field.
  if (h.IsField("ALMACEN")) d.almacen = data::textField(h, "ALMACEN");
  d.fecha = data::dateField(h, "FECHA");
  d.hora = data::textField(h, "HORA");
  d.status = data::textField(h, "STATUS");
  d.model.cliente = data::textField(h, "CLIENTE");
}

// The receipt it relates to, from its CFDI row.
void readRelation(ReceiptTables& t, const std::string& key, ReceiptDraft& d) {
  // A receipt without a CFDI row keeps the draft's relation as it was.
  if (const uint32_t cfd = receiptCfdRow(t, key)) {
    data::TDBFDataSet& c = *t.rows.cfdDocs;
    data::ScopedDataSetState keep(c);
    c.Goto(cfd);
    d.model.uuidRelacionado = data::textField(c, "FOLFISREL");
    d.model.tipoRelacion = data::textField(c, "FOLFISTREL");
  }
}

void readCustomer(data::TDBFDataSet& c, ReceiptDraft& d) {
  data::ScopedDataSetState keep(c);
  c.OrdSetFocus("Clave", {}, false);
  // An unknown customer leaves nombre and rfc as they were.
  if (c.Seek(core::Value(documents::padded(c, "CLAVE", d.model.cliente)))) {
    d.model.nombre = data::textField(c, "NOMBRE");
    d.model.rfc = data::textField(c, "RFC");
  }
}

// A payment's row, without the documents it paid.
Payment readPayment(data::TDBFDataSet& p) {
  Payment x;
  x.fecha = data::dateField(p, "FECHA");
  x.hora = data::textField(p, "HORA");
  // Only the first two characters of the form are kept.
  x.formaPago = data::textField(p, "FORMAPAGOP").substr(0, 2);
  // An empty currency reads as "MXN", and an exchange rate that is not positive reads as 1.
  x.moneda = data::textField(p, "MONEDAP").empty() ? "MXN" : data::textField(p, "MONEDAP");
  x.tipoCambio =
      data::numberField(p, "TIPCAMBIOP").sign() > 0 ? data::numberField(p, "TIPCAMBIOP") : core::Decimal(1);
  x.numOperacion = data::textField(p, "NUMOPER");
  x.banco.rfcEmisorCtaOrd = data::textField(p, "RFCECTAORD");
  x.banco.bancoOrdExt = data::textField(p, "BANCORDEXT");
  x.banco.ctaOrdenante = data::textField(p, "CTAORD");
  x.banco.rfcEmisorCtaBen = data::textField(p, "RFCEMICBEN");
  x.banco.ctaBeneficiario = data::textField(p, "CTABENEFIC");
  x.banco.tipoCadPago = data::textField(p, "TIPCADPAGO").substr(0, 2);
  x.banco.certPago = data::textField(p, "CERTPAGO");
  x.banco.cadPago = data::textField(p, "CADPAGO");
  x.banco.selloPago = data::textField(p, "SELLOPAGO");
  return x;
}

// A document a payment paid, as stored.
PaidRow readPaidRow(data::TDBFDataSet& rel) {
  PaidRow row;
  row.monto = data::numberField(rel, "PAGADO");
  row.serie = data::textField(rel, "RELSERIE");
  row.folio = data::textField(rel, "RELFOLIO");
  // An installment below 1 reads as 1, as paidByReceipt counts it.
  row.parcialidad = std::max(1, data::numberField(rel, "PARCIALIDD").toInt());
  row.saldoAnt = data::numberField(rel, "SALDOANT");
  row.saldoInsol = data::numberField(rel, "SALDOINSOL");
  row.metodoPago = data::textField(rel, "METODOPAGO");
  row.uuid = data::textField(rel, "FOLFISCAL");
  row.moneda = data::textField(rel, "MONEDA").empty() ? "MXN" : data::textField(rel, "MONEDA");
  // Unlike readPayment's rate, this one is kept as stored, even when zero.
  row.tipoCambio = data::numberField(rel, "TIPOCAMBIO");
  row.almacen = data::storedText(rel, "RELALMACEN");
  return row;
}

// The invoices a stored receipt paid, each read once.
struct PaidInvoices {
  ReceiptTables& t;
  // What this receipt paid, by trimmed invoice key.
  const std::map<std::string, PaidBefore>& paid;  // by the receipt itself
  // Whether the receipt is still in force; only then are its own payments added back onto each
  // invoice.
  bool inForce;
  std::map<std::string, InvoiceForPayment> invoices;

  // The row takes its invoice, its customer, total and taxes, and the part of the total it pays.
  void attach(PaidRow& row) {
    const std::string ik = invoiceKey(row.serie, row.folio);
    // Each invoice is read once per receipt, however many payments paid it.
    if (!invoices.count(ik)) invoices[ik] = read(row, ik);
    row.source = invoices[ik];
    row.cliente = row.source.cliente;
    row.total = row.source.total;
    row.taxes = row.source.taxes;
    // The share of the invoice this row pays, to 12 places. Example: 580 on 1160 gives 0.5; a zero
    // total gives 0.
    row.razon = row.total.isZero() ? core::Decimal(0) : core::Decimal::divide(row.monto, row.total, 12);
  }

  InvoiceForPayment read(const PaidRow& row, const std::string& ik) {
    InvoiceForPayment f;
    try {
      f = readInvoiceForPayment(t, row.serie, row.folio);
    } catch (const core::Error&) {
      // An invoice no longer stored: the row shows what the receipt holds.
      f.serie = row.serie;
      f.folio = row.folio;
      f.saldo = row.saldoAnt;
    }
    // While the receipt is in force the invoice is read as it stands without its payments.
    if (auto b = paid.find(ik); b != paid.end() && inForce) {
      // Example: a balance of 200 after this receipt paid 300 reads as 500, with pagoNum set back
      // to before its first installment.
      f.saldo += b->second.monto;
      f.pagoNum = b->second.primera - 1;
    }
    return f;
  }
};

// The payments in their order, each with the documents it paid as stored.
std::vector<Payment> readPayments(ReceiptTables& t, const std::string& key, bool inForce) {
  // The amounts the receipt itself paid, needed by PaidInvoices to add them back.
  const auto paid = paidByReceipt(t, key);
  PaidInvoices invoices{t, paid, inForce, {}};
  std::vector<std::pair<std::string, Payment>> payments;
  data::TDBFDataSet& p = *t.cfdPagos;
  data::TDBFDataSet& rel = *t.cfdPgRel;
  data::ScopedDataSetState keepPagos(p);
  data::ScopedDataSetState keepRel(rel);
  for (uint32_t r : data::rowsUnder(p, "Folios", key)) {
    p.Goto(r);
    Payment x = readPayment(p);
    // Paid-document rows are found by the receipt key plus the payment's stored PAGO text, as
    // their tag compares them.
    for (uint32_t k : data::rowsUnder(rel, "Folios", key + data::storedText(p, "PAGO"))) {
      rel.Goto(k);
      PaidRow row = readPaidRow(rel);
      invoices.attach(row);
      x.rows.push_back(std::move(row));
    }
    payments.emplace_back(data::textField(p, "PAGO"), std::move(x));
  }
  std::stable_sort(payments.begin(), payments.end(), [](const auto& a, const auto& b) {
    // A shorter key sorts first, so payment 3 comes before payment 12 even though "12" sorts
    // before "3" as text. The sort is stable, so equal keys keep their stored order.
    return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
  });
  std::vector<Payment> out;
  for (auto& [n, x] : payments) out.push_back(std::move(x));
  return out;
}

}  // namespace

std::optional<ReplacedReceipt> replacedReceipt(ReceiptTables& t, const std::string& uuid) {
  const std::string stamp = documents::trimmed(uuid);
  // An empty stamp relates to no receipt.
  if (stamp.empty()) return std::nullopt;
  std::string serie, folio;
  {
    data::TDBFDataSet& c = *t.rows.cfdDocs;
    data::ScopedDataSetState keep(c);
    c.ClearScope();
    c.OrdSetFocus("CFD", {}, false);
    // The stamp must belong to a CFDI row of kind "P"; a stamped invoice is not a receipt to
    // replace.
    if (!c.Seek(core::Value(documents::padded(c, "FOLFISCAL", stamp))) || data::textField(c, "COMPROBANT") != "P")
      return std::nullopt;
    serie = data::textField(c, "SERIE");
    folio = data::textField(c, "FOLIO");
  }
  data::TDBFDataSet& h = *t.facPagos;
  const std::string key = receiptKey(h, serie, folio);
  const auto found = data::rowsUnder(h, "Folios", key);
  // A CFDI row whose receipt header is gone gives no receipt.
  if (found.empty()) return std::nullopt;
  ReplacedReceipt x;
  x.recno = found.front();
  {
    data::ScopedDataSetState keep(h);
    h.Goto(x.recno);
    x.serie = data::textField(h, "SERIE");
    x.folio = data::textField(h, "FOLIO");
    x.cliente = data::textField(h, "CLIENTE");
    x.status = data::textField(h, "STATUS");
  }
  // Read as stored, without adding back its payments, since only the installments and previous
  // balances are needed.
  x.payments = readPayments(t, key, false);
  for (const Payment& p : x.payments)
    for (const PaidRow& r : p.rows) x.installments.emplace(documents::trimmed(r.uuid), ReplacedInstallment{r.parcialidad, r.saldoAnt});
  return x;
}

// True only when the receipt exists with status "A", its CFDI row relates it "04" to a stamped "P"
// receipt, and that receipt's header also has status "A". Any missing link gives false.
bool waitsForReplaced(ReceiptTables& t, const std::string& serie, const std::string& folio) {
  data::TDBFDataSet& h = *t.facPagos;
  const std::string key = receiptKey(h, serie, folio);
  const auto found = data::rowsUnder(h, "Folios", key);
  if (found.empty()) return false;
  {
    data::ScopedDataSetState keep(h);
    h.Goto(found.front());
    if (data::textField(h, "STATUS") != "A") return false;
  }
  const uint32_t cfd = receiptCfdRow(t, key);
  if (cfd == 0) return false;
  std::string relation, uuid;
  {
    data::TDBFDataSet& c = *t.rows.cfdDocs;
    data::ScopedDataSetState keep(c);
    c.Goto(cfd);
    relation = data::textField(c, "FOLFISTREL");
    uuid = data::textField(c, "FOLFISREL");
  }
  if (!substitutes(relation)) return false;
  // Status only: the replaced receipt's payments are not read.
  data::TDBFDataSet& c = *t.rows.cfdDocs;
  data::ScopedDataSetState keep(c);
  // The scope is cleared so the stamp can be found in any row.
  c.ClearScope();
  c.OrdSetFocus("CFD", {}, false);
  if (documents::trimmed(uuid).empty() ||
      !c.Seek(core::Value(documents::padded(c, "FOLFISCAL", documents::trimmed(uuid)))) ||
      data::textField(c, "COMPROBANT") != "P")
    return false;
  const auto replaced = data::rowsUnder(h, "Folios", receiptKey(h, data::textField(c, "SERIE"), data::textField(c, "FOLIO")));
  if (replaced.empty()) return false;
  data::ScopedDataSetState keepH(h);
  h.Goto(replaced.front());
  return data::textField(h, "STATUS") == "A";
}

// Applies the payments of the one substitute that waits on the receipt with this stamp, and
// returns that substitute's serie and folio joined, or an empty string when none waits.
std::string takeOverPayments(ReceiptTables& t, receivables::ReceivablesLedger& ledger, const std::string& uuid,
                             const core::Date& working) {
  const std::string stamp = documents::trimmed(uuid);
  if (stamp.empty()) return {};
  // The substitute waiting: in force, related 04 to that stamp (the save lets only one wait).
  std::string serie, folio;
  {
    data::TDBFDataSet& c = *t.rows.cfdDocs;
    data::ScopedDataSetState keep(c);
    c.ClearScope();
    c.OrdSetFocus("Pagos", {}, false);
    // The first waiting substitute in "Pagos" order ends the scan.
    for (c.GoTop(); !c.Eof() && serie.empty(); c.Skip())
      if (documents::trimmed(data::textField(c, "FOLFISREL")) == stamp && substitutes(data::textField(c, "FOLFISTREL")) &&
          waitsForReplaced(t, data::textField(c, "SERIE"), data::textField(c, "FOLIO"))) {
        serie = data::textField(c, "SERIE");
        folio = data::textField(c, "FOLIO");
      }
  }
  if (serie.empty()) return {};
  data::TDBFDataSet& h = *t.facPagos;
  const std::string key = receiptKey(h, serie, folio);
  // waitsForReplaced already found this header, so the list is not empty.
  const uint32_t recno = data::rowsUnder(h, "Folios", key).front();
  if (!t.rows.lock(h, recno))
    throw core::Error("No se pudo bloquear el Recibo de Pago " + documents::trimmed(serie) + documents::trimmed(folio) +
                      ": otra terminal lo está usando.");
  // The substitute's own date becomes each movement's date.
  const core::Date fecha = data::dateField(h, "FECHA");
  const std::string documento = documents::trimmed(serie) + documents::trimmed(folio);
  // Read as stored: the substitute's recorded amounts are applied once, now.
  for (const Payment& p : readPayments(t, key, false)) {
    const std::string concepto = movementConcept(t, p.formaPago);
    for (const PaidRow& r : p.rows) {
      Application a{r.serie, r.folio, false, 0, documento, concepto, p.numOperacion, r.monto, fecha};
      a.receivable = ledger.document(r.serie, r.folio).has_value();
      if (!a.receivable) {
        a.recno = documents::invoiceRecno(t.rows, r.serie, r.folio);
        if (a.recno == 0) throw core::Error("La factura " + r.serie + r.folio + " ya no existe.");
        // An invoice this transaction already locked is not locked again.
        const bool held = std::any_of(t.rows.locked.begin(), t.rows.locked.end(), [&](const auto& l) {
          return l.first == t.rows.facturas.get() && l.second == a.recno;
        });
        // Each invoice applied on its own is locked before its balance changes.
        if (!held && !t.rows.lock(*t.rows.facturas, a.recno))
          throw core::Error("No se pudo bloquear la factura " + r.serie + r.folio + ": otra terminal la está usando.");
      }
      apply(t.rows, ledger, a, working);
    }
  }
  return documento;
}

// The receipt a draft would replace, read from this store's tables.
std::optional<ReplacedReceipt> ReceiptStore::replaced(const std::string& uuid) {
  return replacedReceipt(t_->rows, uuid);
}

ReceiptDraft ReceiptStore::load(const std::string& serie, const std::string& folio) {
  ReceiptTables& t = t_->rows;
  data::TDBFDataSet& h = *t.facPagos;
  const std::string key = receiptKey(h, serie, folio);
  const auto found = data::rowsUnder(h, "Folios", key);
  if (found.empty())
    throw core::Error(
        "No existe el Recibo de Pago " + documents::trimmed(serie) + documents::trimmed(folio) + ".",
        "Recibo de Pago");
  ReceiptDraft d;
  // A loaded receipt saves as an edit of itself.
  d.edicion = true;
  readHeader(h, found.front(), d);
  d.uuid = receiptUuid(t, key, found.front());
  readRelation(t, key, d);
  readCustomer(*t.rows.clientes, d);
  // Only a receipt in force has its own payments added back onto the invoices it shows.
  std::vector<Payment> payments = readPayments(t, key, d.status == "A");
  // A receipt with no stored payments keeps the model's payments as they are.
  if (!payments.empty()) d.model.payments() = std::move(payments);
  if (substitutes(d.model.tipoRelacion))
    if (auto old = replacedReceipt(t, d.model.uuidRelacionado)) {
      d.model.reemplazado = old->installments;
      // Recomputed because the replaced receipt's installments and previous balances change what
      // the rows show.
      d.model.recompute();
    }
  return d;
}

SavedReceipt ReceiptStore::save(ReceiptDraft& draft) {
  ReceiptModel& m = draft.model;
  // Nothing is locked or written until the draft passes these checks.
  if (documents::trimmed(m.cliente).empty()) throw core::Error("No se ha definido el Cliente.", "Grabar");
  for (size_t n = 0; n < m.payments().size(); ++n) {
    const Payment& p = m.payments()[n];
    // Each payment needs at least one invoice and a positive total; the message numbers payments
    // from 1.
    if (p.rows.empty() || p.total().sign() <= 0)
      throw core::Error("El Pago " + std::to_string(n + 1) + " no tiene Facturas para pago.", "Grabar");
    // Both the ordering and beneficiary accounts are checked against the payment form.
    for (const std::string* cuenta : {&p.banco.ctaOrdenante, &p.banco.ctaBeneficiario})
      if (auto problem = accountProblem(p.formaPago, *cuenta)) throw core::Error(*problem, "Grabar");
  }

  Tables& t = *t_;
  core::Date working = options_.workingDate;
  // Without a working date in the options, the stored one is used, or today when none is stored.
  if (working.isEmpty())
    working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Clock::current().now().date());
  // Read from the files before the transaction: the print that stamps takes no lock to wait on.
  const bool timbrePendiente = draft.edicion && stampPending(draft.serie, draft.folio);
  SavedReceipt saved = saveDraft(
      draft, t.rows.all(),
      [&](documents::SaveRun<SaveStep>& run) {
        // The remaining Saving members start at their defaults, and lock fills them.
        Saving s{run, draft, t, working, timbrePendiente};
        SavedReceipt written;
        // Fills the receipt's date and time from the working date before any step uses them.
        documents::fillWhen(draft.fecha, draft.hora, s.working);
        s.run.step(SaveStep::Bloqueo, [&] { s.lock(); });
        s.run.step(SaveStep::Reverso, [&] {
          if (draft.edicion) s.reverse();
        });
        // The folio is taken after the locks, and only for a new receipt; an edit keeps its own.
        s.run.step(SaveStep::Folio, [&] {
          if (!draft.edicion) takeFolio(draft.serie, draft.folio);
        });
        s.header();
        // header leaves FacPagos on the receipt's row, new or edited, so this is its recno.
        written.recno = t.rows.facPagos->RecNo();
        // Payments are numbered from 1 in the model's order.
        for (size_t n = 0; n < m.payments().size(); ++n) s.payment(n + 1, m.payments()[n]);
        return written;
      },
      [&] {
        // Runs however the transaction ends: every lock is released and the ledger is told.
        t.rows.rows.releaseLocks();
        t.ledger->transactionEnded();
      });
  // Read after saveDraft, since a new receipt's folio is only known once takeFolio has run.
  saved.serie = draft.serie;
  saved.folio = draft.folio;
  saved.monto = m.total();
  // Each save writes one log entry: its kind, serie, folio, customer and total.
  documents::logSaved(
      options_.usuario,
      core::Value::array({core::Value(draft.edicion ? "Edición de Recibo de Pago" : "Recibo de Pago"),
                          core::Value(documents::trimmed(saved.serie)),
                          core::Value(documents::trimmed(saved.folio)),
                          core::Value(documents::trimmed(m.cliente)), core::Value(saved.monto)}),
      "Bitácora de recibo de pago");
  return saved;
}

bool ReceiptStore::stampPending(const std::string& serie, const std::string& folio) {
  // Asks whether the provider still holds a stamp request for this receipt of the payment-receipt
  // kind.
  return cfdi_services::timbrePendiente(source_, cfdi_services::paymentReceiptKind(), serie, folio);
}

}  // namespace noravik::payments
