#include "payments/receipt_store.h"

#include <algorithm>
#include <map>

#include "cfdi_services/registro_cfdi.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/ledger.h"
#include "sales/tax_rows.h"

namespace noravik::payments {

using core::Decimal;
using core::Value;
using credit_notes::appendRow;
using credit_notes::editRow;
using credit_notes::padded;
using credit_notes::trimmed;
using data::numberField;
using data::storedText;
using data::TDBFDataSet;
using data::textField;

namespace {

constexpr const char* kCtxRecibo = "Error en Grabación de Recibo de Pago";
constexpr const char* kCtxCfd = "Error en Grabación de Datos CFD de Recibo de Pago";
constexpr const char* kCtxPago = "Error en Grabación de Pago del Recibo";
constexpr const char* kCtxRelacionado = "Error en Grabación de Documento Relacionado del Recibo";
constexpr const char* kCtxSaldos = "Error en Grabación de Saldos del Recibo de Pago";
constexpr const char* kCtxConfirmar = "Error al Confirmar la Grabación del Recibo de Pago";

// The Pagos 1.0 vouchers of CFDI 3.3 carry no taxes of the paid documents.
bool taxRowsWanted() {
  const std::string v = foundation::appdataGet<std::string>("CFD_VersionXML", "");
  return v != "CFDV3.3" && v != "CFDV3.2";
}

bool dollarCurrency(const std::string& moneda) {
  const std::string m = core::asciiUpper(trimmed(moneda));
  return m == "USD" || (!m.empty() && m[0] == 'D');
}

}  // namespace

std::string paymentKey(size_t n) {
  std::string s = std::to_string(n);
  return s.size() >= 2 ? s.substr(s.size() - 2) : " " + s;
}

const char* saveStepName(SaveStep step) {
  static constexpr const char* names[] = {"bloqueo",      "folio",  "encabezado",   "datos-cfd", "pagos",
                                          "relacionados", "saldos", "confirmacion", "grabada"};
  return names[static_cast<int>(step)];
}

ReceiptTables ReceiptTables::open(const std::shared_ptr<data::TDataSource>& source) {
  ReceiptTables t;
  t.rows = credit_notes::NoteTables::open(source);
  auto use = [&](const char* table) {
    auto ds = data::ZDBUSE(table, true, source);
    if (!ds) throw core::Error("No se pudo abrir la tabla " + std::string(table) + ".", "Recibos de Pago");
    return ds;
  };
  t.facPagos = use("FacPagos");
  t.cfdPagos = use("CFDPagos");
  t.cfdPgRel = use("CFDPgRel");
  t.cfdPRImp = use("CFDPRImp");
  return t;
}

std::vector<TDBFDataSet*> ReceiptTables::all() const {
  std::vector<TDBFDataSet*> out = rows.all();
  for (const auto& ds : {facPagos, cfdPagos, cfdPgRel, cfdPRImp}) out.push_back(ds.get());
  return out;
}

InvoiceForPayment readInvoiceForPayment(ReceiptTables& t, const std::string& serie,
                                        const std::string& folio) {
  const uint32_t recno = credit_notes::invoiceRecno(t.rows, serie, folio);
  if (recno == 0)
    throw core::Error("No existe la factura " + trimmed(serie) + trimmed(folio) + ".", "Recibo de Pago");
  TDBFDataSet& h = *t.rows.facturas;
  data::ScopedDataSetState keep(h);
  h.Goto(recno);
  InvoiceForPayment f;
  f.recno = recno;
  f.almacen = storedText(h, "ALMACEN");
  f.serie = storedText(h, "SERIE");
  f.folio = storedText(h, "FOLIO");
  f.cliente = storedText(h, "CLIENTE");
  f.status = textField(h, "STATUS");
  f.dollars = dollarCurrency(textField(h, "MONEDA"));
  f.tipoCambio = numberField(h, "TIPOCAMBIO");
  if (f.tipoCambio.sign() <= 0) f.tipoCambio = Decimal(1);
  f.total = numberField(h, "TOTAL");
  f.saldo = numberField(h, "SALDO");
  f.pagoNum = numberField(h, "PAGONUM").toInt();
  for (uint32_t r : data::rowsUnder(*t.rows.cfdDocs, "Folios", f.serie + f.folio)) {
    TDBFDataSet& c = *t.rows.cfdDocs;
    data::ScopedDataSetState k(c);
    c.Goto(r);
    const std::string kind = textField(c, "COMPROBANT");
    if (!kind.empty() && kind != "I") continue;
    f.uuid = textField(c, "FOLFISCAL");
    f.metodoPago = textField(c, "METODOPAGO");
    break;
  }
  // What is owed is the receivable's balance, which credit notes and payments already lowered.
  TDBFDataSet& d = *t.rows.cxcDocs;
  const auto docs = data::rowsUnder(d, "Folios", padded(d, "SERIE", f.serie) + padded(d, "FOLIO", f.folio));
  if (!docs.empty()) {
    data::ScopedDataSetState k(d);
    d.Goto(docs.front());
    f.receivable = true;
    f.saldo = numberField(d, "SALDO");
  }
  sales::LEEIMPUESTOSXDOCS("F", sales::storedDocumentKey(*t.rows.impDoctos, {}, f.serie, f.folio),
                           *t.rows.impDoctos, f.taxes);
  return f;
}

std::pair<std::string, std::string> receiptFolio(ReceiptTables& t, bool take) {
  return credit_notes::documentFolio(
      t.rows, {"SERIEPAGO", nullptr, "FOLCFDPAGO", t.facPagos.get(), kSinFoliosPago, kErrorFolio}, take);
}

std::string movementConcept(ReceiptTables& t, const std::string& formaPago) {
  TDBFDataSet& c = *t.rows.concepto;
  data::ScopedDataSetState keep(c);
  c.OrdSetFocus("CxCSAT", {}, false);
  for (c.GoTop(); !c.Eof(); c.Skip())
    if (trimmed(textField(c, "CLAVESAT")).substr(0, 2) == formaPago) return textField(c, "CLAVE");
  return "10";
}

struct ReceiptStore::Tables {
  ReceiptTables rows;
  std::unique_ptr<receivables::ReceivablesLedger> ledger;
};

ReceiptStore::ReceiptStore(std::shared_ptr<data::TDataSource> source, ReceiptStoreOptions options)
    : source_(std::move(source)), options_(std::move(options)), t_(std::make_unique<Tables>()) {
  t_->rows = ReceiptTables::open(source_);
  t_->ledger = std::make_unique<receivables::ReceivablesLedger>(t_->rows.rows.ledgerTables());
}

ReceiptStore::~ReceiptStore() = default;

InvoiceForPayment ReceiptStore::invoice(const std::string& serie, const std::string& folio) {
  return readInvoiceForPayment(t_->rows, serie, folio);
}

std::pair<std::string, std::string> ReceiptStore::previewFolio() {
  return receiptFolio(t_->rows, false);
}

ReceiptTables& ReceiptStore::tables() {
  return t_->rows;
}

struct ReceiptStore::Saving {
  ReceiptStore& store;
  ReceiptDraft& d;
  Tables& t;
  core::Date working;

  template <class F>
  void step(SaveStep s, const char* context, F&& body) {
    if (store.options_.onStep) store.options_.onStep(s);
    data::runStep(context, std::forward<F>(body));
  }
  std::string documento() const { return trimmed(d.serie) + trimmed(d.folio); }

  // Every paid invoice's receivable, then every invoice, locked in key order until the transaction
  // ends (the ledger's order, so two stations never hold each other's), and read again under them.
  void lock() {
    credit_notes::NoteTables& rows = t.rows.rows;
    std::map<std::string, std::pair<std::string, std::string>> invoices;
    for (const Payment& p : d.model.payments())
      for (const PaidRow& r : p.rows)
        invoices[padded(*rows.facturas, "SERIE", r.serie) + r.folio] = {r.serie, r.folio};
    for (const auto& [key, sf] : invoices)
      if (auto doc = t.ledger->document(sf.first, sf.second))
        if (!rows.lock(*rows.cxcDocs, doc->recno))
          throw core::Error("No se pudo bloquear el documento por cobrar: otra terminal lo está usando.");
    for (const auto& [key, sf] : invoices) {
      const uint32_t recno = credit_notes::invoiceRecno(rows, sf.first, sf.second);
      if (recno == 0) throw core::Error("La factura " + sf.first + sf.second + " ya no existe.");
      if (!rows.lock(*rows.facturas, recno))
        throw core::Error("No se pudo bloquear la factura " + sf.first + sf.second +
                          ": otra terminal la está usando.");
      const InvoiceForPayment fresh = readInvoiceForPayment(t.rows, sf.first, sf.second);
      const std::string refused = invoiceProblem(fresh, d.model.cliente);
      if (!refused.empty()) throw core::Error(refused, "Recibo de Pago");
      d.model.refreshInvoice(fresh);
    }
    if (d.model.negativeBalance()) throw core::Error(kSaldoNegativo, "Recibo de Pago");
  }

  void header() {
    cfdi_services::CfdiRowData cfdi;
    cfdi.serie = d.serie;
    cfdi.folio = d.folio;
    cfdi.almacen = d.almacen;
    cfdi.cDoctoCFD = "P";
    cfdi.cComprobante = "P";
    cfdi.usoCfdi = "P01";
    cfdi.moneda = "XXX";
    if (!trimmed(d.model.uuidRelacionado).empty()) {
      cfdi.folFisRel = trimmed(d.model.uuidRelacionado);
      cfdi.tipoRelacion = d.model.tipoRelacion;
    }
    step(SaveStep::Encabezado, kCtxRecibo, [&] {
      cfdi_services::GRABANUEVODOCTO(*t.rows.facPagos, cfdi);
      editRow(*t.rows.facPagos, t.rows.facPagos->RecNo(),
              {{"CFDVERSION", "2.0"},
               {"CLIENTE", d.model.cliente},
               {"FECHA", d.fecha},
               {"HORA", d.hora},
               {"MONEDA", "XXX"},
               {"TIPOCAMBIO", Decimal(1)},
               {"SUBTOTAL", Decimal(0)},
               {"TOTAL", Decimal(0)},
               {"STATUS", "A"}});
    });
    step(SaveStep::DatosCfd, kCtxCfd, [&] { cfdi_services::GRABANUEVODOCTO(*t.rows.rows.cfdDocs, cfdi); });
  }

  void payment(size_t n, const Payment& p) {
    const std::string pago = paymentKey(n);
    step(SaveStep::Pagos, kCtxPago, [&] {
      const BankData& b = p.banco;
      appendRow(*t.rows.cfdPagos, {{"SERIE", d.serie},
                                   {"FOLIO", d.folio},
                                   {"PAGO", pago},
                                   {"FECHA", p.fecha.isEmpty() ? d.fecha : p.fecha},
                                   {"HORA", trimmed(p.hora).empty() ? d.hora : p.hora},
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
    const std::string concepto = movementConcept(t.rows, p.formaPago);
    for (const PaidRow& r : p.rows) {
      step(SaveStep::Relacionados, kCtxRelacionado, [&] { related(pago, r); });
      step(SaveStep::Saldos, kCtxSaldos, [&] { balances(p, r, concepto); });
    }
  }

  void related(const std::string& pago, const PaidRow& r) {
    appendRow(*t.rows.cfdPgRel, {{"SERIE", d.serie},
                                 {"FOLIO", d.folio},
                                 {"PAGO", pago},
                                 {"FOLFISCAL", r.uuid},
                                 {"RELALMACEN", r.almacen},
                                 {"RELSERIE", r.serie},
                                 {"RELFOLIO", r.folio},
                                 {"MONEDA", r.moneda},
                                 {"TIPOCAMBIO", r.tipoCambio},
                                 {"METODOPAGO", r.metodoPago},
                                 {"PARCIALIDD", Decimal(r.parcialidad)},
                                 {"SALDOANT", r.saldoAnt},
                                 {"PAGADO", r.monto},
                                 {"SALDOINSOL", r.saldoInsol}});
    if (!taxRowsWanted()) return;
    // Keyed as the payment complement reads them: receipt, payment number, UUID.
    for (const sales::TaxEntry& e : r.taxes.entries())
      appendRow(*t.rows.cfdPRImp, {{"SERIE", d.serie},
                                   {"FOLIO", d.folio},
                                   {"PAGO", pago},
                                   {"PARCIALIDD", Decimal(r.parcialidad)},
                                   {"FOLFISCAL", r.uuid},
                                   {"MONTO", (e.monto * r.razon).round(6)},
                                   {"TRASLRETEN", std::string(1, e.trasRet)},
                                   {"FEDLOC", std::string(1, e.fedLoc)},
                                   {"CLAVE", e.clave},
                                   {"TASA", e.tasa},
                                   {"FACTOR", std::string(1, e.factor)},
                                   {"BASE", (e.base * r.razon).round(6)}});
  }

  // The invoice's balance and installment: through the ledger when it has a receivable (movement,
  // receivable, invoice, customer, the earliest programmed payment), else on the invoice alone.
  void balances(const Payment& p, const PaidRow& r, const std::string& concepto) {
    if (r.source.receivable) {
      receivables::ReceiptPayment pay;
      pay.serie = r.serie;
      pay.folio = r.folio;
      pay.receipt = documento();
      pay.concepto = concepto;
      pay.monto = r.monto;
      pay.fecha = d.fecha;
      pay.referencia = "Pago:" + documento();
      pay.comentario = trimmed(p.numOperacion);
      pay.consumePlanned = true;
      t.ledger->setWorkingDate(working);
      if (!t.ledger->postReceiptPayment(pay).posted)
        throw core::Error("La factura " + r.serie + r.folio + " ya no tiene documento por cobrar.");
      return;
    }
    TDBFDataSet& h = *t.rows.rows.facturas;
    h.Goto(r.source.recno);
    const Decimal saldo = numberField(h, "SALDO") - r.monto;
    if (saldo.sign() < 0) throw core::Error(kSaldoNegativo, "Recibo de Pago");
    editRow(h, r.source.recno,
            {{"SALDO", saldo},
             {"PAGONUM", numberField(h, "PAGONUM") + Decimal(1)},
             {"FSALDO", saldo.isZero() ? working : core::Date()}});
  }
};

SavedReceipt ReceiptStore::save(ReceiptDraft& draft) {
  ReceiptModel& m = draft.model;
  if (trimmed(m.cliente).empty()) throw core::Error("No se ha definido el Cliente.", "Grabar");
  for (size_t n = 0; n < m.payments().size(); ++n) {
    const Payment& p = m.payments()[n];
    if (p.rows.empty() || p.total().sign() <= 0)
      throw core::Error("El Pago " + std::to_string(n + 1) + " no tiene Facturas para pago.", "Grabar");
    for (const std::string* cuenta : {&p.banco.ctaOrdenante, &p.banco.ctaBeneficiario})
      if (auto problem = accountProblem(p.formaPago, *cuenta)) throw core::Error(*problem, "Grabar");
  }

  const ReceiptDraft before = draft;
  Tables& t = *t_;
  Saving s{*this, draft, t, options_.workingDate};
  if (s.working.isEmpty())
    s.working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Clock::current().now().date());
  source_->BeginTrans();
  SavedReceipt saved;
  try {
    if (draft.fecha.isEmpty()) draft.fecha = s.working;
    if (trimmed(draft.hora).empty()) draft.hora = core::Clock::current().now().timeText();
    s.step(SaveStep::Bloqueo, "Recibo de Pago", [&] { s.lock(); });
    s.step(SaveStep::Folio, kErrorFolio, [&] {
      const auto [serie, folio] = receiptFolio(t.rows, true);
      draft.serie = serie;
      draft.folio = folio;
    });
    s.header();
    saved.recno = t.rows.facPagos->RecNo();
    for (size_t n = 0; n < m.payments().size(); ++n) s.payment(n + 1, m.payments()[n]);
    if (options_.onStep) options_.onStep(SaveStep::Confirmacion);
    data::runStep(kCtxConfirmar, [&] { source_->CommitTrans(); });
  } catch (...) {
    data::abandonTransaction(*source_, t.rows.all());
    t.rows.rows.releaseLocks();
    draft = before;
    throw;
  }
  t.rows.rows.releaseLocks();
  if (options_.onStep) options_.onStep(SaveStep::Grabada);
  saved.serie = draft.serie;
  saved.folio = draft.folio;
  saved.monto = m.total();
  if (!options_.usuario.empty()) {
    try {
      foundation::zBitacora(options_.usuario)
          .Action(Value::array({Value("Recibo de Pago"), Value(trimmed(saved.serie)),
                                Value(trimmed(saved.folio)), Value(trimmed(m.cliente)), Value(saved.monto)}));
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Bitácora de recibo de pago: ") + e.what());
    }
  }
  return saved;
}

}  // namespace noravik::payments
