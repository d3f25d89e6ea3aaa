/*
 * Saves a credit note against its invoice as one counted save made of named steps. save checks the
 * draft, then runs write through saveDraft, with a callback that releases the row locks, and logs
 * the result. write fills the CFD data and runs the Saving methods in a fixed order: lock the
 * invoice and check the ceilings again, take a folio, write the header and CFD rows, the cash
 * payment, and the invoice's credit totals and balance. It then posts the receivable, writes the
 * note's fields recording what was applied, and finally writes the walk-in name, the lines and the
 * taxes.
 */
#include "credit_notes/credit_note_store.h"

#include <optional>
#include <utility>
#include <vector>

#include "credit_notes/note_rows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/working_date.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/ledger.h"
#include "sales/line_sources.h"
#include "sales/sales_document.h"
#include "sales/tax_rows.h"

namespace noravik::credit_notes {

namespace {

// The steps of a save: their names and the contexts their failures report under.
constexpr documents::StepText<SaveStep> kSteps[] = {
    {SaveStep::Bloqueo, "bloqueo", "Nota de Crédito"},
    {SaveStep::Folio, "folio", kErrorFolio},
    {SaveStep::Encabezado, "encabezado", "Error en Grabación de Nota de Crédito"},
    {SaveStep::DatosCfd, "datos-cfd", "Error en Grabación de Datos CFD de Nota de Crédito"},
    {SaveStep::Caja, "caja", "Error en Grabación de Pago en Caja de Nota de Crédito"},
    {SaveStep::Factura, "factura", "Error en Grabación de Nota de Crédito en la Factura"},
    {SaveStep::CuentaCobrar, "cuenta-cobrar", "Error en Grabación de Cuenta por Cobrar de Nota de Crédito"},
    {SaveStep::Cabecera, "cabecera", "Error en Grabación de Nota de Crédito"},
    {SaveStep::Mostrador, "mostrador", "Error en Grabación de Datos de Cliente Mostrador"},
    {SaveStep::Partidas, "partidas", "Error en Grabación de Partidas de Nota de Crédito"},
    {SaveStep::Impuestos, "impuestos", "Error en Grabación de Impuestos de Nota de Crédito"},
    {SaveStep::Confirmacion, "confirmacion", "Error al Confirmar la Grabación de Nota de Crédito"},
    {SaveStep::Grabada, "grabada", nullptr},
};
// The step table must follow SaveStep's order; an entry out of order fails the build.
static_assert(documents::inStepOrder(kSteps));

// A logical value is used as it is. Non-empty text is true only when it reads "SI" after trimming,
// whatever its case, so " si " gives true and "NO" gives false. A missing or blank value gives the
// fallback, or false when there is none.
bool siSetting(const char* name, std::optional<bool> fallback) {
  const core::Value v = foundation::APPDATA().get(name, core::Value());
  if (v.isLogical()) return v.asLogical();
  if (v.isText() && !trimmed(v.asText()).empty()) return core::asciiUpper(trimmed(v.asText())) == "SI";
  return fallback.value_or(false);
}

}  // namespace

// The appdata setting decides when it is set. Params' first row (CXC_FACRED for credit 'R',
// CXC_FACONT otherwise) is only its fallback, and ScopedDataSetState restores Params' position
// afterwards. An empty Params with no setting gives false.
bool lowersInvoiceBalance(data::TDBFDataSet& params, char condicion) {
  std::optional<bool> stored;
  {
    data::ScopedDataSetState keep(params);
    params.GoTop();
    if (!params.Eof()) stored = data::logicalField(params, condicion == 'R' ? "CXC_FACRED" : "CXC_FACONT");
  }
  return siSetting(condicion == 'R' ? "CREDITOS_CxCFactCredito" : "CREDITOS_CxCFactContado", stored);
}

const char* saveStepName(SaveStep step) {
  return documents::stepText<SaveStep>(kSteps, step).name;
}

// The note's tables together with a ledger built over their receivable tables; all() is the table
// list saveDraft works over.
struct CreditNoteStore::Tables {
  NoteTables rows;
  std::unique_ptr<receivables::ReceivablesLedger> ledger;

  std::vector<data::TDBFDataSet*> all() const { return rows.all(); }
};

CreditNoteStore::CreditNoteStore(std::shared_ptr<data::TDataSource> source, CreditNoteStoreOptions options)
    : CountedStore(std::move(source), std::move(options), kSteps), t_(std::make_unique<Tables>()) {
  // Uses source_, the base's copy, because the parameter was moved into the base.
  t_->rows = NoteTables::open(source_);
  t_->ledger = std::make_unique<receivables::ReceivablesLedger>(t_->rows.ledgerTables());
  // The notes' folio: Params SERIENCRED (else SERIE) and FOLNOTACRD, past every folio NotaCred holds.
  countFolios(*t_->rows.params,
              {"SERIENCRED", "SERIE", "FOLNOTACRD", t_->rows.notaCred.get(), kSinFoliosNota, kErrorFolio});
}

CreditNoteStore::~CreditNoteStore() = default;

// Read without locks; the save reads the invoice again under its lock.
CreditedInvoice CreditNoteStore::invoice(const std::string& serie, const std::string& folio) {
  return readCreditedInvoice(t_->rows, serie, folio);
}

// The state of one save. lock() sets fresh. The Encabezado step sets nota. invoice() and
// receivable() fill applied before header() writes it.
struct CreditNoteStore::Saving {
  documents::SaveRun<SaveStep>& run;
  CreditNoteDraft& d;
  Tables& t;
  core::Date working;
  // Decides the SAT currency codes, the cash row and the line's SAT keys.
  bool cfdi = documents::satKeysVersion();
  uint32_t nota = 0;
  CreditedInvoice fresh{};
  AppliedCredit applied{};

  const NoteTotals& totals() const { return d.model.totals(); }
  std::string documento() const { return trimmed(d.serie) + trimmed(d.folio); }

  // The receivable's document, then the invoice, locked until the transaction ends (the ledger's
  // order), and everything the ceilings depend on read again under them.
  void lock() {
    const CreditedInvoice& f = d.model.invoice();
    // The receivable document is locked before the invoice, the ledger's order; either lock
    // failing throws and ends the save.
    if (auto doc = t.ledger->document(f.serie, f.folio))
      if (!t.rows.lock(*t.rows.cxcDocs, doc->recno))
        throw core::Error("No se pudo bloquear el documento por cobrar: otra terminal lo está usando.");
    const uint32_t recno = invoiceRecno(t.rows, f.serie, f.folio);
    if (recno == 0) throw core::Error("La factura " + trimmed(f.serie) + trimmed(f.folio) + " ya no existe.");
    if (!t.rows.lock(*t.rows.facturas, recno))
      throw core::Error("No se pudo bloquear la factura " + trimmed(f.serie) + trimmed(f.folio) +
                        ": otra terminal la está usando.");
    fresh = readCreditedInvoice(t.rows, f.serie, f.folio);
    // A substitute is measured against the invoice without the note it replaces, whose applied
    // amount is given back.
    if (!trimmed(d.sustituye).empty()) fresh = fresh.sustituyendo(d.sustituye);
    const std::string refused = d.model.exceeds(fresh);
    if (!refused.empty()) throw core::Error(refused, "Nota de Crédito");
  }

  void header() {
    data::TDBFDataSet& n = *t.rows.notaCred;
    const CreditedInvoice& f = fresh;
    // Edits the row GRABANUEVODOCTO created. IEPS and IEPS_MTO both get the total IEPS, and
    // APLMOVTO stores the movement number as a decimal.
    editRow(n, nota,
            {{"TIPO", std::string(1, kindCode(d.model.kind()))},
             {"DESCUENTO", d.model.porcentaje()},
             {"FECHA", d.fecha},
             {"HORA", d.hora},
             {"CLIENTE", d.cliente},
             {"VENDEDOR", d.vendedor},
             {"MONEDA", f.dollars() ? (cfdi ? "USD" : "Dolares") : (cfdi ? "MXN" : "Pesos")},
             {"TIPOCAMBIO", f.dollars() ? f.tipoCambio : core::Decimal(1)},
             {"ISH", totals().ish},
             {"ISHTASA", f.ishTasa},
             {"IEPS", totals().ieps},
             {"IEPS_MTO", totals().ieps},
             {"IEPSTASA", f.iepsTasa},
             {"ISRRTASA", f.isrRetTasa},
             {"ISR_RET", totals().isrRetenido},
             {"IVARTASA", f.ivaRetTasa},
             {"IVA_RET", totals().ivaRetenido},
             {"DOCTOSERIE", f.serie},
             {"DOCTOFOLIO", f.folio},
             {"DOCTOTIPO", "f"},
             {"DOCTOCONDI", std::string(1, f.condicion)},
             {"SUBTCOST", totals().costo},
             {"SUBTOTAL", totals().subtotal},
             {"IVATASA", f.ivaTasa},
             {"IVA", totals().iva},
             {"TOTAL", totals().total},
             {"COMENTARIO", d.comentario},
             {"STATUS", "A"},
             {"APLFACTURA", applied.factura},
             {"APLCLIENTE", applied.cliente},
             {"APLMOVTO", core::Decimal(static_cast<long long>(applied.movimiento))}});
  }

  void cashRow() {
    // Only with SAT keys. Its concept is the note's payment form, and MONTO, RECIBIDO and TOTAL
    // all carry the note's total.
    if (!cfdi) return;
    appendRow(*t.rows.cajaPago, {{"TIPODOC", "R"},
                                 {"SERIE", d.serie},
                                 {"FOLIO", d.folio},
                                 {"FECHA", working},
                                 {"HORA", d.hora},
                                 {"CONCEPTO", d.formaPago},
                                 {"MONTO", totals().total},
                                 {"RECIBIDO", totals().total},
                                 {"TOTAL", totals().total},
                                 {"STATUS", "A"}});
    // Edits the row just appended, which is the current record.
    if (foundation::appdataGet<bool>("MultiAlmacenes", false))
      editRow(*t.rows.cajaPago, t.rows.cajaPago->RecNo(), {{"ALMACEN", d.almacen}});
  }

  // The invoice carries the note: its credit totals, its profit, and its balance when no receivable
  // moves it and the settings say a note lowers it.
  void invoice() {
    data::TDBFDataSet& h = *t.rows.facturas;
    h.Goto(fresh.recno);
    // The note is added to what earlier notes credited, and the profit is measured on what
    // remains. With subtNeto 1000 and 300 credited in all, the profit is taken on 700 against
    // subtCosto less all credited cost.
    const core::Decimal costo = data::numberField(h, "NCRED_COST") + totals().costo;
    const core::Decimal subt = data::numberField(h, "NCRED_SUBT") + totals().subtotal;
    const sales::Utilidad u = sales::UTILIDADVENTA(fresh.subtNeto - subt, fresh.subtCosto - costo);
    std::vector<std::pair<const char*, core::Value>> fields{
        {"NOTACREDIT", documento()},
        {"NCRED_COST", costo},
        {"NCRED_SUBT", subt},
        {"NCRED_IVA", data::numberField(h, "NCRED_IVA") + totals().iva},
        {"NCRED_TOT", data::numberField(h, "NCRED_TOT") + totals().total},
        {"UTILIDAD_M", u.monto},
        {"UTILIDAD_T", u.tasa}};
    // The balance is lowered here only when no receivable exists; otherwise receivable() posts the
    // movement. applied.factura records the amount taken.
    if (!fresh.receivable && lowersInvoiceBalance(*t.rows.params, fresh.condicion)) {
      applied.factura = totals().total;
      fields.emplace_back("SALDO", data::numberField(h, "SALDO") - totals().total);
    }
    editRow(h, fresh.recno, fields);
  }

  void receivable() {
    if (!fresh.receivable) return;
    // applied.cliente is the customer's balance before the posting less the balance after it: 5000
    // before and 4884 after gives 116.
    const core::Decimal before = customerSaldo(t.rows, fresh.cliente);
    receivables::MovementPosting p;
    p.serie = fresh.serie;
    p.folio = fresh.folio;
    // Concept "52" for a return, "11" for either discount.
    p.concepto = d.model.kind() == NoteKind::Devolucion ? "52" : "11";
    p.movto = 'A';
    p.monto = totals().total;
    p.dollars = fresh.dollars();
    p.tipoCambio = fresh.dollars() ? fresh.tipoCambio : core::Decimal(1);
    // Both dates take the invoice's date.
    p.aplica = p.vence = fresh.fecha;
    p.documento = documento();
    // A percentage note's reference is the percentage written 8 wide with 2 decimals.
    if (d.model.kind() == NoteKind::Porcentaje)
      p.referencia = foundation::ZSTR(d.model.porcentaje(), 8, 2);
    else if (d.model.kind() == NoteKind::Monto)
      p.referencia = "Descuento Directo.";
    t.ledger->setWorkingDate(working);
    const receivables::PostResult r = t.ledger->postCreditNote(p);
    applied.movimiento = r.movement;
    applied.factura = totals().total;
    applied.cliente = before - customerSaldo(t.rows, fresh.cliente);
  }

  void walkIn() {
    // Written only for the walk-in customer.
    if (trimmed(d.cliente) != walkInKey(*t.rows.clientes)) return;
    appendRow(*t.rows.mostrado, {{"ALMACEN", d.almacen},
                                 {"TIPO", "R"},
                                 {"SERIE", d.serie},
                                 {"FOLIO", d.folio},
                                 {"NOMBRE", d.nombreMostrador}});
  }

  void lines() {
    int position = 0;
    for (const NoteLine& l : d.model.lines()) {
      ++position;
      // position still counts a skipped line, so a line without a partida is numbered by its place
      // in the list.
      if (l.cantidad.isZero()) continue;
      // A returned line keeps its invoice line's number, so later notes know what was returned.
      const int partida = l.partida.empty() ? position : std::stoi(l.partida);
      std::vector<std::pair<const char*, core::Value>> fields{
          {"ALMACEN", d.almacen},     {"SERIE", d.serie},
          {"FOLIO", d.folio},         {"PARTIDA", foundation::ZFILLZERO(partida, 5)},
          {"CODIGO", l.codigo},       {"UNIMEDIDA", l.unidad},
          {"DESCRIP", l.descripcion}, {"EXENTO", l.exento},
          {"CANTIDAD", l.cantidad},   {"IVA", l.tasaIVA},
          {"IEPSTASA", l.tasaIEPS},   {"IEPSMONTO", l.montoIEPS},
          {"ISHTASA", l.tasaISH},     {"ISH", l.montoISH},
          {"PRECIO", l.precio},       {"COSTO", l.costo}};
      if (cfdi) {
        fields.emplace_back("CVEPROSER", l.claveProdServ);
        fields.emplace_back("UNIMEDCVE", l.claveUnidad);
      }
      appendRow(*t.rows.nCredPar, fields);
      // The line's tax rows, keyed by the same line number.
      sales::GRABAIMPUESTOS("N", d.serie, d.folio, *t.rows.impParts, l.impuestos, l.codigo, partida);
    }
  }
};

SavedNote CreditNoteStore::save(CreditNoteDraft& draft) {
  // Runs before the checks, so a note holding only zero-quantity lines is refused as empty.
  draft.model.removeEmptyLines();
  if (draft.model.lines().empty()) throw core::Error("La Nota de Crédito no Contiene Partidas.", "Grabar");
  if (draft.model.invoice().recno == 0)
    throw core::Error("Indique la factura de la Nota de Crédito.", "Grabar");
  if (draft.model.totals().total.sign() <= 0)
    throw core::Error("El Total de la Nota de Crédito debe ser mayor que cero.", "Grabar");
  // Checked before any table is written.
  documents::checkSubstitute(source_, cfdi_services::creditNoteKind(), draft.cliente, draft.sustituye);

  const SavedNote saved = saveDraft(
      draft, t_->all(), [&](documents::SaveRun<SaveStep>& run) { return write(run, draft); },
      [this] { t_->rows.releaseLocks(); });
  // Logged only after saveDraft returns, with the user, series, folio, customer and total.
  documents::logSaved(options_.usuario,
                      core::Value::array({core::Value("Nota de Crédito"), core::Value(trimmed(saved.serie)),
                                          core::Value(trimmed(saved.folio)),
                                          core::Value(trimmed(draft.cliente)), core::Value(saved.total)}),
                      "Bitácora de nota de crédito");
  return saved;
}

SavedNote CreditNoteStore::write(documents::SaveRun<SaveStep>& run, CreditNoteDraft& d) {
  Tables& t = *t_;
  Saving s{run, d, t, options_.workingDate};
  // The options' working date, or the application's when the options give none.
  if (s.working.isEmpty()) s.working = foundation::workingDate();
  documents::fillWhen(d.fecha, d.hora, s.working);
  // A note is paid in one go: a form left to be defined ("99") is not one it can carry.
  if (trimmed(d.formaPago).empty() || trimmed(d.formaPago) == "99") d.formaPago = d.model.formaPagoSugerida();

  // The lock and the ceiling checks come before a folio is taken.
  s.run.step(SaveStep::Bloqueo, [&] { s.lock(); });
  s.run.step(SaveStep::Folio, [&] { takeFolio(d.serie, d.folio); });
  // The invoice read again under lock(), not the one the editor loaded.
  const CreditedInvoice& f = s.fresh;
  d.cfdi.serie = d.serie;
  d.cfdi.folio = d.folio;
  d.cfdi.almacen = d.almacen;
  d.cfdi.cDoctoCFD = "N";
  d.cfdi.cComprobante = "E";
  d.cfdi.moneda = f.dollars() ? "Dolares" : "Pesos";
  d.cfdi.tipoCambio = f.dollars() ? f.tipoCambio : core::Decimal(1);
  // The credited invoice's UUID. The relation is "07" for an advance, else "01".
  d.cfdi.folFisRel = trimmed(f.uuid);
  d.cfdi.tipoRelacion = d.model.tipoRelacion();
  documents::relateSubstitute(d.cfdi, d.sustituye);
  if (d.model.anticipo()) d.cfdi.usoCfdi = d.model.usoCfdiForzado();
  // Set to PUE only when the draft has no method.
  if (!d.cfdi.metodoPago) d.cfdi.metodoPago = "PUE";

  s.run.step(SaveStep::Encabezado, [&] {
    cfdi_services::GRABANUEVODOCTO(*t.rows.notaCred, d.cfdi);
    // Keeps the note's record so header() can edit it later.
    s.nota = t.rows.notaCred->RecNo();
  });
  s.run.step(SaveStep::DatosCfd, [&] { cfdi_services::GRABANUEVODOCTO(*t.rows.cfdDocs, d.cfdi); });
  s.run.step(SaveStep::Caja, [&] { s.cashRow(); });
  // The invoice and the receivable come before the note's fields, which record what they applied.
  s.run.step(SaveStep::Factura, [&] { s.invoice(); });
  s.run.step(SaveStep::CuentaCobrar, [&] { s.receivable(); });
  s.run.step(SaveStep::Cabecera, [&] { s.header(); });
  s.run.step(SaveStep::Mostrador, [&] { s.walkIn(); });
  s.run.step(SaveStep::Partidas, [&] { s.lines(); });
  // The note's document-level tax rows, apart from the per-line rows written in lines().
  s.run.step(SaveStep::Impuestos,
             [&] { sales::GRABAIMPUESTOS("N", d.serie, d.folio, *t.rows.impDoctos, d.model.impuestos()); });

  SavedNote saved;
  saved.serie = d.serie;
  saved.folio = d.folio;
  saved.recno = s.nota;
  saved.total = d.model.totals().total;
  // What the invoice and the receivable took, for the caller.
  saved.applied = s.applied;
  return saved;
}

}  // namespace noravik::credit_notes
