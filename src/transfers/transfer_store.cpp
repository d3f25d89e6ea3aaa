/*
 * Saves transfers and reads the invoice a transfer can be built from. The constructor opens the
 * eight tables once and registers the folio counter. save() drops lines of no quantity, checks the
 * draft, the customer and any substituted CFDI, then passes every table and write() to saveDraft.
 * write() draws the folio, appends the Traslado and CFDDocs rows through GRABANUEVODOCTO, and lets
 * Saving fill the header fields, the address and the lines, each inside a named step whose failure
 * reports under its kSteps context. The save is logged only after saveDraft returns.
 */
#include "transfers/transfer_store.h"

#include <utility>

#include "cfdi_services/registro_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "complements/complement_rows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "data/transaction_rows.h"
#include "documents/document_checks.h"
#include "documents/document_rows.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "sales/line_sources.h"
#include "transfers/transfer_print.h"

namespace noravik::transfers {

// The transfer's stored kind: its tables, tags and texts. Here beside the save, which needs no print.
cfdi_services::StoredCfdiKind transferKind() {
  // Aggregate initialization fills StoredCfdiKind positionally, so these ten values must follow
  // that struct's member order.
  return {"Traslado", "Traslado", "T", "T", "Tras_", "No existe el Traslado ", "Cancelación de Traslado",
          "TrasPar",  "T",        "t"};
}

namespace {

// The operation under which invoice() and readInvoiceHeader report their errors.
constexpr const char* kTitulo = "Traslado";

// The steps of a save: their names and the contexts their failures report under.
constexpr documents::StepText<SaveStep> kSteps[] = {
    {SaveStep::Folio, "folio", kErrorFolio},
    {SaveStep::Encabezado, "encabezado", "Error en Grabación de Traslado"},
    {SaveStep::DatosCfd, "datos-cfd", "Error en Grabación de Datos CFD de Traslado"},
    {SaveStep::Cabecera, "cabecera", "Error en Grabación de Traslado"},
    {SaveStep::Direccion, "direccion", "Error en Grabación de la Dirección de Envío del Traslado"},
    {SaveStep::Partidas, "partidas", "Error en Grabación de Partidas de Traslado"},
    {SaveStep::Confirmacion, "confirmacion", "Error al Confirmar la Grabación de Traslado"},
    {SaveStep::Grabada, "grabada", nullptr},
};
// Checked at compile time: kSteps must list its entries in SaveStep order, as inStepOrder
// requires. Grabada has no failure context because it marks the commit already done.
static_assert(documents::inStepOrder(kSteps));

}  // namespace

const char* origenCodigo(Origen o) {
  // Origen has two enumerators, so every value other than Factura, that is Directa, gives "d".
  return o == Origen::Factura ? "f" : "d";
}

const std::vector<std::string>& origenesOfrecidos() {
  // The page maps combo index 1 to Factura, so this order must match the Origen enumerators.
  static const std::vector<std::string> list = {"Directa", "Factura"};
  return list;
}

const char* saveStepName(SaveStep step) {
  return documents::stepText<SaveStep>(kSteps, step).name;
}

// The checks run in order and the first failure's message is returned. For example, code "A1" with
// quantity 0 stops at the quantity message before the unit or SAT keys are looked at.
std::string checkDirectLine(const TransferLine& l) {
  if (documents::trimmed(l.codigo).empty()) return "Indique un Código de Artículo.\r\nVerifíque y Corrija.";
  if (l.cantidad.sign() <= 0) return "Especifíque la Cantidad Deseada.";
  if (documents::trimmed(l.unidad).empty())
    return "El dato Unidad de Medida no puede estar vacío.\r\nVerifíque y Corrija.";
  // Each SAT validator returns an empty string on a pass. The unit key's result is returned as it
  // is, so the function returns empty only when every check passes.
  if (std::string e = documents::claveProdServValidar(documents::trimmed(l.claveProdServ)); !e.empty())
    return e;
  return documents::claveUnidadValidar(documents::trimmed(l.claveUnidad));
}

// Shared handles to the eight tables a save touches, opened once in the constructor.
struct TransferStore::Tables {
  std::shared_ptr<data::TDBFDataSet> params, traslado, trasPar, cfdDocs, direccns, facturas, factPar,
      clientes;
  // The pointers stay valid only while Tables holds its shared_ptrs, that is, while the store
  // lives.
  std::vector<data::TDBFDataSet*> all() const {
    return {params.get(),   traslado.get(), trasPar.get(), cfdDocs.get(),
            direccns.get(), facturas.get(), factPar.get(), clientes.get()};
  }
};

TransferStore::TransferStore(std::shared_ptr<data::TDataSource> source, TransferStoreOptions options)
    : CountedStore(std::move(source), std::move(options), kSteps), t_(std::make_unique<Tables>()) {
  auto use = [&](const char* table) { return data::useTable(table, source_, "Traslados"); };
  t_->params = use("Params");
  t_->traslado = use("Traslado");
  t_->trasPar = use("TrasPar");
  t_->cfdDocs = use("CFDDocs");
  t_->direccns = use("Direccns");
  t_->facturas = use("Facturas");
  t_->factPar = use("FactPar");
  t_->clientes = use("Clientes");
  // Direccns is put on its "Traslado" order before replaceAddressOf looks up the address rows.
  t_->direccns->OrdSetFocus("Traslado", {}, false);
  // The transfers' folio: Params SERIETRAS and FOLTRASLAD, past every folio Traslado holds.
  countFolios(*t_->params,
              {"SERIETRAS", nullptr, "FOLTRASLAD", t_->traslado.get(), kSinFoliosTraslado, kErrorFolio});
}

TransferStore::~TransferStore() = default;

// Reads the invoice header, trims its customer, and refuses an invoice with status "C" or a CFDI
// without a UUID. Only then are the FactPar rows under almacen + serie + folio turned into
// transfer lines.
SourceInvoice TransferStore::invoice(const std::string& serie, const std::string& folio) {
  SourceInvoice f;
  static_cast<documents::InvoiceHeader&>(f) =
      documents::readInvoiceHeader(*t_->facturas, *t_->cfdDocs, serie, folio, kTitulo);
  f.cliente = documents::trimmed(f.cliente);
  if (f.status == "C") throw core::Error("El Documento se encuentra Cancelado.", kTitulo);
  if (f.cfdi && f.uuid.empty())
    throw core::Error("El Documento es Fiscal Digital y no Cuenta con Timbrado.", kTitulo);
  data::TDBFDataSet& p = *t_->factPar;
  for (uint32_t r : data::rowsUnder(p, "Folios", f.almacen + f.serie + f.folio)) {
    data::ScopedDataSetState k(p);
    p.Goto(r);
    // The invoice line as a sale reads it; the article's own code and unit name besides its SAT keys.
    const sales::SalesLine l = sales::LEEFACTURAPARTIDAS(p);
    const std::string unidad = data::textField(p, "UNIMEDIDA");
    // When the line has no UNIMEDIDA, the SAT unit key stands in, so the grid's unit column is
    // blank only when both are empty.
    f.lines.push_back({data::textField(p, "CODIGO"), l.cantidad, unidad.empty() ? l.claveUnidad : unidad,
                       l.descripcion, l.claveProdServ, l.claveUnidad, l.precio});
  }
  return f;
}

// Gathers what the step lambdas in write() share: the run, the draft, the tables and the appended
// row's number.
struct TransferStore::Saving {
  documents::SaveRun<SaveStep>& run;
  TransferDraft& d;
  Tables& t;
  // Set in the Encabezado step. header() then edits this row, and the number is returned in
  // SavedTransfer.
  uint32_t traslado = 0;

  // Fills the row GRABANUEVODOCTO appended. CFDVERSION, MONEDA and STATUS are fixed; STATUS "A" is
  // the value Carga contrasts with "C".
  void header() {
    documents::editRow(*t.traslado, traslado,
                       {{"ALMACEN", d.almacen},
                        {"CFDVERSION", "1.0"},
                        {"FECHA", d.fecha},
                        {"HORA", d.hora},
                        {"CLIENTE", d.cliente},
                        {"DOCTOSERIE", d.doctoSerie},
                        {"DOCTOFOLIO", d.doctoFolio},
                        {"DOCTOTIPO", origenCodigo(d.origen)},
                        {"COMENTARIO", d.comentario},
                        {"MONEDA", "P"},
                        {"STATUS", "A"}});
  }

  void address() {
    // With no accepted address dialog, the Direccns table is not touched at all.
    if (!d.direccion) return;
    complements::replaceAddressOf(*t.direccns, {"T", d.almacen, d.serie, d.folio}, d.direccion);
  }

  void lines() {
    // PARTIDA counts from 1 and goes through ZFILLZERO at width 5, in the order of draft.lines.
    int partida = 0;
    for (const TransferLine& l : d.lines)
      documents::appendRow(*t.trasPar, {{"ALMACEN", d.almacen},
                                        {"SERIE", d.serie},
                                        {"FOLIO", d.folio},
                                        {"PARTIDA", foundation::ZFILLZERO(++partida, 5)},
                                        {"CODIGO", l.codigo},
                                        {"UNIMEDIDA", l.unidad},
                                        {"DESCRIP", l.descripcion},
                                        {"CANTIDAD", l.cantidad},
                                        {"CVEPROSER", l.claveProdServ},
                                        {"UNIMEDCVE", l.claveUnidad}});
  }
};

// The draft itself is changed: lines of zero or negative quantity are removed before any check. A
// draft holding only such lines therefore throws "no Contiene Partidas", even when the call later
// throws for another reason.
SavedTransfer TransferStore::save(TransferDraft& draft) {
  std::erase_if(draft.lines, [](const TransferLine& l) { return l.cantidad.sign() <= 0; });
  if (draft.lines.empty()) throw core::Error("El Documento no Contiene Partidas.", "Grabar");
  if (draft.origen == Origen::Directa) {
    if (documents::trimmed(draft.cliente).empty())
      throw core::Error("Indique el Cliente del Traslado.", "Grabar");
    for (const TransferLine& l : draft.lines)
      if (std::string refused = checkDirectLine(l); !refused.empty()) throw core::Error(refused, "Grabar");
  } else if (documents::trimmed(draft.doctoFolio).empty()) {
    throw core::Error("Indique el Documento del Traslado.", "Grabar");
  }
  {
    // The customer must exist in Clientes for both origins, including a customer that was copied
    // from an invoice.
    data::TDBFDataSet& c = *t_->clientes;
    c.OrdSetFocus("Clave", {}, false);
    if (!c.Seek(core::Value(documents::padded(c, "CLAVE", draft.cliente))))
      throw core::Error("No existe el cliente " + documents::trimmed(draft.cliente) + ".", "Grabar");
  }
  documents::checkSubstitute(source_, transferKind(), draft.cliente, draft.sustituye);

  const SavedTransfer saved =
      saveDraft(draft, t_->all(), [&](documents::SaveRun<SaveStep>& run) { return write(run, draft); });
  // Reached only when saveDraft returns, so a failed save leaves no log entry.
  documents::logSaved(
      options_.usuario,
      core::Value::array({core::Value("Traslado"), core::Value(documents::trimmed(saved.serie)),
                          core::Value(documents::trimmed(saved.folio)),
                          core::Value(documents::trimmed(draft.cliente))}),
      "Bitácora de traslado");
  return saved;
}

SavedTransfer TransferStore::write(documents::SaveRun<SaveStep>& run, TransferDraft& d) {
  Tables& t = *t_;
  Saving s{run, d, t};
  core::Date working = options_.workingDate;
  // The date comes from the working date in the options, else the stored dFechadeTrabajo, else
  // today's date. fillWhen uses it only where the draft left fecha or hora empty.
  if (working.isEmpty())
    working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Clock::current().now().date());
  documents::fillWhen(d.fecha, d.hora, working);

  // The folio is drawn under the lock whatever the folio scheme: a folio kept from the page could be
  // taken meanwhile by another station (with CFD_FoliosPAC the provider's replaces it at the stamp).
  s.run.step(SaveStep::Folio, [&] { takeFolio(d.serie, d.folio); });
  cfdi_services::CfdiRowData cfdi;
  cfdi.serie = d.serie;
  cfdi.folio = d.folio;
  cfdi.almacen = d.almacen;
  cfdi.cDoctoCFD = "T";
  cfdi.cComprobante = "T";
  // The same choice the page shows: S01 under CFDV4.0, otherwise P01.
  cfdi.usoCfdi = documents::cfdiVersion("CFDV4.0") == "CFDV4.0" ? "S01" : "P01";
  // Relation "05" is recorded only when the source invoice has a UUID, which happens only when the
  // transfer comes from a stamped invoice.
  if (!documents::trimmed(d.folFisRel).empty()) {
    cfdi.folFisRel = documents::trimmed(d.folFisRel);
    cfdi.tipoRelacion = "05";
  }
  // Called after the "05" relation is filled in, so whatever relateSubstitute records for a
  // substituted transfer is applied last.
  documents::relateSubstitute(cfdi, d.sustituye);
  s.run.step(SaveStep::Encabezado, [&] {
    cfdi_services::GRABANUEVODOCTO(*t.traslado, cfdi);
    // The record number is read right after the Traslado append, before the CFDDocs step runs.
    s.traslado = t.traslado->RecNo();
  });
  s.run.step(SaveStep::DatosCfd, [&] { cfdi_services::GRABANUEVODOCTO(*t.cfdDocs, cfdi); });
  s.run.step(SaveStep::Cabecera, [&] { s.header(); });
  s.run.step(SaveStep::Direccion, [&] { s.address(); });
  s.run.step(SaveStep::Partidas, [&] { s.lines(); });
  return {d.serie, d.folio, s.traslado};
}

}  // namespace noravik::transfers
