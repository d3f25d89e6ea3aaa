/*
 * Saves and loads invoices on one data source. InvoiceStore opens the invoice's tables once and
 * builds a receivables ledger and a folio source on those same handles. save() checks the draft,
 * then hands write() to saveDraft over every table. write() runs a Saving through a fixed order of
 * steps: folio, header, CFDI row, complements, header fields, cash row, receivable, walk-in name,
 * lines and taxes, each reporting under its own error context. load() reads the same rows back
 * into a draft, using the same padded keys the writers used.
 */
#include "invoices/invoice_store.h"

#include <map>
#include <utility>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/registro_cfdi.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "complements/impuestos_locales.h"
#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "data/transaction_rows.h"
#include "documents/document_save.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/working_date.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "invoices/invoice_subkinds.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/ledger.h"
#include "sales/line_sources.h"
#include "sales/tax_rows.h"

namespace noravik::invoices {

namespace {

// Shared by the Cabecera step, the checks on a stored header and the header's final post, so a
// failure at any of these three points reports under one context.
constexpr const char* kCtxEncabezado = "Error en Grabación de Encabezado de Factura";

// The steps of a save: their names and the contexts their failures report under.
constexpr documents::StepText<SaveStep> kSteps[] = {
    {SaveStep::Folio, "folio", "Error al Generar Folio de Factura"},
    {SaveStep::Encabezado, "encabezado", "Error en Grabación de Factura"},
    {SaveStep::DatosCfd, "datos-cfd", "Error en Grabación de Datos CFD de Factura"},
    {SaveStep::Complementos, "complementos", "Error en Grabación de Impuestos Locales de Factura"},
    {SaveStep::Cabecera, "cabecera", kCtxEncabezado},
    {SaveStep::Caja, "caja", "Error en Grabación de Pago en Caja de Factura"},
    {SaveStep::CuentaCobrar, "cuenta-cobrar", "Error en Grabación de Procedencia de Cuenta por Cobrar"},
    {SaveStep::Mostrador, "mostrador", "Error en Grabación de Datos de Cliente Mostrador"},
    {SaveStep::Partidas, "partidas", "Error en Grabación de Partidas de Factura"},
    {SaveStep::Impuestos, "impuestos", "Error en Grabación de Impuestos de Factura"},
    {SaveStep::Confirmacion, "confirmacion", "Error al Confirmar la Grabación de Factura"},
    {SaveStep::Grabada, "grabada", nullptr},
};
// The table is checked at compile time by documents::inStepOrder, so a SaveStep row added out of
// place stops the build.
static_assert(documents::inStepOrder(kSteps));

// The parts of a step that report under a context of their own.
constexpr const char* kCtxIne = "Error en Grabación de Complemento INE de Factura";
// Only CFDI saves write legends, so this context appears only for them.
constexpr const char* kCtxLeyendas = "Error en Grabación de Leyendas Fiscales de Factura";
// Used inside the Cabecera step, so a failure marking a quote or sales note is reported apart from
// the header itself.
constexpr const char* kCtxProcedencia = "Error en Grabación de Procedencia de Factura";

// Returns an owned copy, so the result stays valid after the argument's buffer is gone.
std::string trim(std::string_view s) {
  return std::string(foundation::trimBlanks(s));
}

// Fits text to the field's declared width, padding with blanks or cutting it short, so
// concatenated keys line up with fixed-width index keys. Example: a FOLIO of width 10 turns "123"
// into "123" plus seven blanks. A width of 0 leaves the text as it is.
std::string padded(const data::TDBFDataSet& ds, std::string_view field, const std::string& text) {
  std::string s = text;
  const int width = ds.FieldObject(field).length;
  if (width > 0) s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// Fields a table lacks are skipped without error, so the same save works on tables with or without
// columns such as CTAPREDIAL or ALUMNO.
void put(data::TDBFDataSet& ds, std::string_view field, const core::Value& value) {
  if (ds.IsField(field)) ds.FieldPut(field, value);
}

void beginAppend(data::TDBFDataSet& ds) {
  if (!ds.AddNew()) throw core::Error("No se pudo agregar un registro a " + ds.cName + ".");
}

// A record past the end and a refused lock both land here and are reported as the same lock error.
void beginEdit(data::TDBFDataSet& ds, uint32_t recno) {
  ds.Goto(recno);
  if (ds.Eof() || !ds.Edit())
    throw core::Error("No se pudo bloquear el registro " + std::to_string(recno) + " de " + ds.cName +
                      ": otra terminal lo está usando.");
}

// A failed write throws, so the enclosing step stops and reports under its own context.
void post(data::TDBFDataSet& ds) {
  if (!ds.Update(true)) throw core::Error("No se pudo grabar el registro de " + ds.cName + ".");
}

// Every table of the store is opened through this, with "Facturas" as its third argument to
// useTable.
std::shared_ptr<data::TDBFDataSet> use(const std::shared_ptr<data::TDataSource>& source, const char* table) {
  return data::useTable(table, source, "Facturas");
}

}  // namespace

// Reads the name column of kSteps. Example: SaveStep::Caja gives "caja", and Grabada gives
// "grabada" even though its context is null.
const char* saveStepName(SaveStep step) {
  return documents::stepText<SaveStep>(kSteps, step).name;
}

// The handles of one store. all() lists them for saveDraft, series included, which stays empty
// unless the constructor opened it.
struct InvoiceStore::Tables {
  std::shared_ptr<data::TDBFDataSet> params, series, facturas, cfdDocs, cfdRtLoc, cfdIne, cfdLeynd, cajaPago,
      clientes, cxcDocs, cuenxCob, concepto, mostrado, factPar, impParts, impDoctos;
  std::unique_ptr<receivables::ReceivablesLedger> ledger;
  std::unique_ptr<InvoiceFolios> folios;

  std::vector<data::TDBFDataSet*> all() const {
    return {params.get(),   series.get(),   facturas.get(), cfdDocs.get(),  cfdRtLoc.get(), cfdIne.get(),
            cfdLeynd.get(), cajaPago.get(), clientes.get(), cxcDocs.get(),  cuenxCob.get(), concepto.get(),
            mostrado.get(), factPar.get(),  impParts.get(), impDoctos.get()};
  }
};

// Opens each table on the store's source before the ledger and the folio source are built, since
// both are handed these handles.
InvoiceStore::InvoiceStore(std::shared_ptr<data::TDataSource> source, InvoiceStoreOptions options)
    : DocumentStore(std::move(source), std::move(options), kSteps), t_(std::make_unique<Tables>()) {
  Tables& t = *t_;
  t.params = use(source_, "Params");
  t.facturas = use(source_, "Facturas");
  t.cfdDocs = use(source_, "CFDDocs");
  t.cfdRtLoc = use(source_, "CFDRtLoc");
  t.cfdIne = use(source_, "CFDINE");
  t.cfdLeynd = use(source_, "CFDLeynd");
  t.cajaPago = use(source_, "CajaPago");
  t.clientes = use(source_, "Clientes");
  t.cxcDocs = use(source_, "CxCDocs");
  t.cuenxCob = use(source_, "CuenxCob");
  t.concepto = use(source_, "Concepto");
  t.mostrado = use(source_, "Mostrado");
  t.factPar = use(source_, "FactPar");
  t.impParts = use(source_, "ImpParts");
  t.impDoctos = use(source_, "ImpDoctos");
  const FolioSettings folioSettings = FolioSettings::fromAppData();
  // The series table is opened only when SAT folios are on and its file exists in the source.
  // Otherwise t.series stays empty, and InvoiceFolios receives it that way.
  if (folioSettings.foliosSAT && source_->File(options_.seriesTable + ".dbf"))
    t.series = data::ZDBUSE(options_.seriesTable, true, source_);
  // The ledger works on these same handles, so the locks the save holds are its own.
  receivables::LedgerTables lt;
  lt.source = source_;
  lt.clientes = t.clientes;
  lt.facturas = t.facturas;
  lt.cxcDocs = t.cxcDocs;
  lt.cuenxCob = t.cuenxCob;
  lt.params = t.params;
  lt.concepto = t.concepto;
  t.ledger = std::make_unique<receivables::ReceivablesLedger>(std::move(lt));
  // Takes the same params, series and facturas handles the save writes through.
  t.folios = std::make_unique<InvoiceFolios>(t.params, t.series, t.facturas, folioSettings);
}

InvoiceStore::~InvoiceStore() = default;

// Delegates to the folio source. The save itself takes its folio through take() in new_header.
FolioPreview InvoiceStore::previewFolio() {
  return t_->folios->preview();
}

// One save's running state: where it writes, and each step in its error context.
struct InvoiceStore::Saving {
  // The store whose options (unit names) and source (quotes and sales notes) the steps use.
  InvoiceStore& store;
  documents::SaveRun<SaveStep>& run;
  InvoiceDraft& d;
  Tables& t;
  // True for every mode except Edicion. It chooses between appending rows and rewriting the stored
  // ones.
  bool nueva;
  // The SAT keys version. It decides which line fields receive the code and the unit, and whether
  // legends are written.
  bool cfdi;
  // Cash-row date and ledger date. It comes from the options, or from the program's working date
  // when those leave it empty.
  core::Date working;
  // Record number of the invoice header, set by new_header or stored_header and later edited by
  // header_fields.
  uint32_t header = 0;
  // Unit key to unit name, filled during one save.
  std::map<std::string, std::string> units;

  // These return the draft's values as they stand now, so they give the new folio once new_header
  // has taken it.
  std::string serie() const { return d.serie; }
  std::string folio() const { return d.folio; }

  // Looks each key up once per save, through the store's unitName hook if set, else through
  // SQLUNIMEDIDALEE. A failed lookup is cached as an empty name, so it is not retried, and the
  // line then omits UNIMEDIDA.
  std::string unitName(const std::string& key) {
    auto it = units.find(key);
    if (it != units.end()) return it->second;
    std::string name;
    try {
      name = store.options_.unitName ? store.options_.unitName(key) : data::SQLUNIMEDIDALEE(core::Value(key));
    } catch (const std::exception&) {
      name.clear();  // the unit's name is optional: the key is what the CFDI needs
    }
    return units[key] = name;
  }

  // Compares the draft's customer with CONFIG_ClaveMostrador (default "1"). A key made only of
  // digits is left-padded with zeros to the CLAVE width. Example: width 5 turns "1" into "00001",
  // which matches a customer "00001 " once trimmed. A non-numeric key, or one already as wide as
  // the field, is compared unpadded.
  bool walkIn() const {
    std::string clave = foundation::appdataGet<std::string>("CONFIG_ClaveMostrador", "1");
    const int width = t.clientes->FieldObject("CLAVE").length;
    clave = trim(clave);
    if (!clave.empty() && clave.find_first_not_of("0123456789") == std::string::npos &&
        static_cast<int>(clave.size()) < width)
      clave.insert(0, static_cast<size_t>(width) - clave.size(), '0');
    return trim(d.cliente) == clave;
  }

  // Opens the header row for edit and leaves it open. write() posts it only after the cash row, so
  // both are written under the header's lock.
  void header_fields() {
    data::TDBFDataSet& f = *t.facturas;
    const sales::SalesDocument& doc = d.doc;
    beginEdit(f, header);
    put(f, "FECHA", d.fecha);
    put(f, "HORA", d.hora);
    put(f, "CLIENTE", d.cliente);
    put(f, "CONDICION", std::string(1, d.condicion));
    put(f, "DESCUENTO1", doc.nDescuento1);
    put(f, "DESCUENTO2", doc.nDescuento2);
    put(f, "SUBTCOSTO", doc.nSubtCosto);
    // The header keeps the combo's text: its readers (cancellation, payments, the CFDI fallback) take its
    // first letter, "P" or "D"; the CFDI row holds the SAT key.
    put(f, "MONEDA", d.moneda);
    // A currency that is not dollars always stores an exchange rate of 1, whatever the draft held.
    put(f, "TIPOCAMBIO", documents::dollarCurrency(d.moneda) ? d.tipoCambio : core::Decimal(1));
    put(f, "MOTIVODESC", d.motivoDesc);
    put(f, "DESC1_IMP", doc.nDescuento1_Importe);
    put(f, "DESC2_IMP", doc.nDescuento2_Importe);
    // "N" means the prices already include their taxes. readHeader reverses this when it sets
    // lIncImpuestos.
    put(f, "DESGLOSIVA", doc.lIncImpuestos ? "N" : "S");
    put(f, "ISH", doc.totals.ish);
    // The rate is stored as a fraction: a rate of 3 is kept as 0.03, and readHeader multiplies it
    // back by 100.
    put(f, "ISHTASA", d.ishTasa / core::Decimal(100));
    put(f, "SUBTOTAL", doc.totals.subtotal);
    put(f, "SUBTNETO", doc.totals.subtotalNeto);
    // The amounts as the voucher states them: the IVA to the centavo, so subtotal + IVA is the total.
    put(f, "IVA", doc.totals.iva);
    put(f, "IVATASA", d.ivaTasa);
    put(f, "PROPINA", doc.nPropina);
    put(f, "ISRRTASA", d.isrRetTasa);
    put(f, "ISR_RET", doc.totals.isrRetenido);
    put(f, "IVARTASA", d.ivaRetTasa);
    put(f, "IVA_RET", doc.totals.ivaRetenido);
    put(f, "TOTAL", doc.totals.total);
    put(f, "UTILIDAD_M", doc.nUtilidadMonto);
    put(f, "UTILIDAD_T", doc.nUtilidadTasa);
    put(f, "COMENTARIO", d.comentario);
    put(f, "IMPCOMENTA", d.impComenta);
    // The property-tax account is written only for a CFDI of sub-kind "A".
    if (cfdi && d.cDoctoCFD == "A") put(f, "CTAPREDIAL", d.ctaPredial);
    // The balance of a stored invoice is the ledger's: an edit leaves it.
    if (nueva) {
      // Only a new invoice sets the balance. A credit invoice, or any invoice when
      // CONFIG_CxC_Forzar is on, opens with its total. Example: a cash invoice of 1160 without
      // forzar stores 0.
      const bool forzar = foundation::appdataGet<bool>("CONFIG_CxC_Forzar", false);
      put(f, "SALDO", d.condicion == 'R' || forzar ? doc.totals.total : core::Decimal(0));
    }
    // A rewrite always leaves the invoice active, which is why stored_header refuses invoices that
    // are not.
    put(f, "STATUS", "A");
  }

  // PROCEDE is always stored. Only "C" (quotes, Cotizar) and "N" (sales notes, NotaVta) go on to
  // mark their source rows. Each listed row is locked, written and posted in turn, so a failure
  // partway leaves the earlier rows already marked.
  void source_documents() {
    data::TDBFDataSet& f = *t.facturas;
    put(f, "PROCEDE", d.cProcede);
    if (d.cProcede != "C" && d.cProcede != "N") return;
    put(f, "DOCUMENTO", d.documentoProcede);
    // Only a sales-note origin records the document date, which is the invoice's own date.
    if (d.cProcede == "N") put(f, "FECHADOCTO", d.fecha);
    if (d.aProcede.empty()) return;
    const char* table = d.cProcede == "C" ? "Cotizar" : "NotaVta";
    auto src = data::useTable(table, store.source_, "");
    for (uint32_t recno : d.aProcede) {
      beginEdit(*src, recno);
      if (d.cProcede == "C") {
        put(*src, "DOCTOTIPO", "F");
        put(*src, "DOCTOFECHA", d.fecha);
        put(*src, "DOCTOFOLIO", d.folio);
      } else {
        put(*src, "FACTFECHA", d.fecha);
        // Notes keep series and folio as one text, the series trimmed first.
        put(*src, "FACTFOLIO", trim(d.serie) + d.folio);
      }
      post(*src);
    }
  }

  // A new invoice always appends its cash row. An edit rewrites the first row under "f" + series +
  // folio, or appends when none is stored.
  void cash_row() {
    data::TDBFDataSet& c = *t.cajaPago;
    std::vector<uint32_t> stored;
    if (!nueva)
      stored = data::rowsUnder(
          c, "Folios", padded(c, "TIPODOC", "f") + padded(c, "SERIE", d.serie) + padded(c, "FOLIO", d.folio));
    if (stored.empty()) {
      beginAppend(c);
      put(c, "TIPODOC", "f");
      put(c, "SERIE", d.serie);
      put(c, "FOLIO", d.folio);
    } else {
      beginEdit(c, stored.front());
    }
    const core::Timestamp now = core::Clock::current().now();
    // The date is the working date, not the invoice date, while the time is the clock's time at
    // saving.
    put(c, "FECHA", working);
    put(c, "HORA", now.timeText());
    put(c, "CONCEPTO", d.pago.concepto);
    put(c, "DOCUMENTO", d.pago.documento);
    // The form's name after its key ("01: Efectivo" and "01-Efectivo" both give "Efectivo").
    put(c, "AUTORIZA",
        d.pago.concepto.size() > 3 ? trim(foundation::trimLeftBlanks(d.pago.concepto.substr(3)))
                                   : std::string());
    put(c, "MONTO", d.pago.monto);
    put(c, "RECIBIDO", d.pago.recibido);
    put(c, "CAMBIO", d.pago.cambio);
    put(c, "TOTAL", d.doc.totals.total);
    post(c);
  }

  // Only a new credit invoice posts a charge, and only for a customer found by key whose CREDITO
  // is true. An unknown customer is skipped without error. The kept state puts back the customer
  // table's filter, scope and order once the charge is posted or skipped.
  void receivable() {
    if (!nueva || d.condicion != 'R') return;
    data::TDBFDataSet& c = *t.clientes;
    data::ScopedDataSetState keep(c);
    c.ClearFilter();
    c.ClearScope();
    c.OrdSetFocus("Clave", {}, false);
    if (!c.Seek(core::Value(padded(c, "CLAVE", d.cliente)))) return;
    if (!data::logicalField(c, "CREDITO")) return;
    receivables::OpeningCharge charge;
    charge.tipo = "f";
    charge.serie = d.serie;
    charge.folio = d.folio;
    charge.cliente = d.cliente;
    charge.aplica = d.fecha;
    const core::Decimal dias = data::numberField(c, "DIASCREDIT");
    // The due date is the invoice date plus DIASCREDIT rounded to whole days. Example: 30.4 days
    // from the 1st falls due on the 31st.
    charge.vence = d.fecha.addDays(std::stol(dias.round(0).toString()));
    charge.total = d.doc.totals.total;
    charge.dollars = documents::dollarCurrency(d.moneda);
    charge.tipoCambio = charge.dollars ? d.tipoCambio : core::Decimal(1);
    charge.condicion = "R";
    // The ledger posts under the save's working date.
    t.ledger->setWorkingDate(working);
    t.ledger->postOpeningCharge(charge);
  }

  // Only walk-in invoices keep a name row, keyed by warehouse + "F" + series + folio. An edit
  // rewrites the first such row or appends one.
  void walk_in_name() {
    if (!walkIn()) return;
    data::TDBFDataSet& m = *t.mostrado;
    std::vector<uint32_t> stored;
    if (!nueva)
      stored = data::rowsUnder(m, "Documento",
                               padded(m, "ALMACEN", d.almacen) + padded(m, "TIPO", "F") +
                                   padded(m, "SERIE", d.serie) + padded(m, "FOLIO", d.folio));
    if (stored.empty()) {
      beginAppend(m);
      put(m, "ALMACEN", d.almacen);
      put(m, "TIPO", "F");
      put(m, "SERIE", d.serie);
      put(m, "FOLIO", d.folio);
    } else {
      beginEdit(m, stored.front());
    }
    put(m, "NOMBRE", d.nombreMostrador);
    post(m);
  }

  void lines() {
    data::TDBFDataSet& p = *t.factPar;
    // An edit deletes the stored lines and their line taxes, then appends every line again, so no
    // old row survives a rewrite.
    if (!nueva) {
      documents::deleteRows(p, data::rowsUnder(p, "Folios",
                                               padded(p, "ALMACEN", d.almacen) + padded(p, "SERIE", d.serie) +
                                                   padded(p, "FOLIO", d.folio)));
      documents::deleteRows(
          *t.impParts, data::rowsUnder(*t.impParts, "Folios",
                                       "F" + sales::storedDocumentKey(*t.impParts, {}, d.serie, d.folio)));
    }
    const bool clavePartida = foundation::appdataGet<bool>("Config_ClavePartida", false);
    int position = 0;
    for (const sales::SalesLine& l : d.doc.aPartidas) {
      ++position;
      if (l.cantidad.isZero()) continue;
      beginAppend(p);
      try {
        put(p, "ALMACEN", d.almacen);
        put(p, "SERIE", d.serie);
        put(p, "FOLIO", d.folio);
        put(p, "PARTIDA", foundation::ZFILLZERO(position, 5));
        // In a CFDI the product code goes to CVEPROSER and the unit key to UNIMEDCVE, and CODIGO
        // holds the line's key only under Config_ClavePartida. Otherwise the code and the unit go
        // to CODIGO and UNIMEDIDA, which readLines reads back for non-CFDI invoices.
        if (cfdi) {
          put(p, "CVEPROSER", l.codigo);
          put(p, "UNIMEDCVE", l.unidad);
          const std::string unidad = unitName(l.unidad);
          if (!unidad.empty()) put(p, "UNIMEDIDA", unidad);
          if (clavePartida) put(p, "CODIGO", l.clave);
          put(p, "DESCUENTO", l.montoDescuento);
        } else {
          put(p, "CODIGO", l.codigo);
          put(p, "UNIMEDIDA", l.unidad);
        }
        put(p, "DESCRIP", l.descripcion);
        put(p, "CANTIDAD", l.cantidad);
        put(p, "PRECIO", l.precioNeto);
        put(p, "DESCTOTASA", l.descuento);
        put(p, "EXENTO", l.exento);
        put(p, "PRECIONETO", l.precio);
        put(p, "COMENTARIO", l.comentario);
        put(p, "IVA", l.tasaIVA);
        put(p, "COSTO", l.costo);
        put(p, "IEPS", l.cuotaIEPS);
        // Stored as a fraction, like the header's ISHTASA.
        put(p, "ISH", l.tasaISH / core::Decimal(100));
        put(p, "ISRRTASA", l.tasaRetISR);
        put(p, "ISR_RET", l.montoRetISR);
        put(p, "IVARTASA", l.tasaRetIVA);
        put(p, "IVA_RET", l.montoRetIVA);
        put(p, "IEPSTASA", l.tasaIEPS);
        put(p, "IEPS_MTO", l.montoIEPS);
        put(p, "ALUMNO", l.alumno);
        put(p, "PREDIAL", l.predial);
      } catch (...) {
        // Drops the row opened by beginAppend, so a failed field never leaves a half-written line
        // pending, then passes the error on to the step.
        p.Cancel();
        throw;
      }
      post(p);
      // The line's taxes are written after its row is posted, under the same position that was
      // stored in PARTIDA.
      sales::GRABAIMPUESTOS("F", d.serie, d.folio, *t.impParts, l.impuestos, l.codigo, position);
    }
  }

  void document_taxes() {
    // Like the lines: an edit deletes the stored document taxes before all of them are written
    // again.
    if (!nueva)
      documents::deleteRows(
          *t.impDoctos, data::rowsUnder(*t.impDoctos, "Folios",
                                        "F" + sales::storedDocumentKey(*t.impDoctos, {}, d.serie, d.folio)));
    sales::GRABAIMPUESTOS("F", d.serie, d.folio, *t.impDoctos, d.doc.aImpuestos);
  }

  // A new invoice takes its folio, and its header and CFDI rows are appended.
  void new_header() {
    run.step(SaveStep::Folio, [&] {
      const FolioTomado f = t.folios->take();
      d.serie = f.serie;
      d.folio = f.folio;
      if (!f.anoAprobado.empty()) d.cfdi.cAnoAprobado = f.anoAprobado;
      if (!f.numAprobacion.empty()) d.cfdi.cNumAprobacion = f.numAprobacion;
    });
    d.cfdi.serie = d.serie;
    d.cfdi.folio = d.folio;
    d.cfdi.almacen = d.almacen;
    if (!d.cfdi.moneda) d.cfdi.moneda = d.moneda;
    if (!d.cfdi.tipoCambio) d.cfdi.tipoCambio = d.tipoCambio;
    if (!d.cfdi.cDoctoCFD) d.cfdi.cDoctoCFD = d.cDoctoCFD;
    if (!d.cfdi.condicion) d.cfdi.condicion = d.condicion == 'R' ? 2 : 1;
    run.step(SaveStep::Encabezado, [&] {
      cfdi_services::GRABANUEVODOCTO(*t.facturas, d.cfdi);
      header = t.facturas->RecNo();
    });
    run.step(SaveStep::DatosCfd, [&] { cfdi_services::GRABANUEVODOCTO(*t.cfdDocs, d.cfdi); });
  }

  // An edit rewrites the stored header, found and still open to changes.
  void stored_header(bool timbrePendiente) {
    run.part(kCtxEncabezado, [&] {
      const auto found =
          data::rowsUnder(*t.facturas, "Folios",
                          padded(*t.facturas, "SERIE", d.serie) + padded(*t.facturas, "FOLIO", d.folio));
      if (found.empty())
        throw core::Error("No existe la factura " + trim(d.serie) + "-" + trim(d.folio) + ".");
      header = found.front();
      // Rewriting a cancelled invoice would make it active again, and a stamped one would no longer
      // be what the SAT holds.
      data::ScopedDataSetState keep(*t.facturas);
      t.facturas->Goto(header);
      if (data::textField(*t.facturas, "STATUS") != "A")
        throw core::Error("La factura " + trim(d.serie) + "-" + trim(d.folio) +
                          " no está activa; no se puede modificar.");
      if (!data::textField(*t.facturas, "FOLFISCAL").empty())
        throw core::Error("La factura " + trim(d.serie) + "-" + trim(d.folio) +
                          " ya está timbrada; no se puede modificar.");
      // Nor one the provider may have stamped from the voucher its rows made.
      if (timbrePendiente)
        throw core::Error("La factura " + trim(d.serie) + "-" + trim(d.folio) +
                          " tiene su timbrado pendiente con el PAC; no se puede modificar. Imprímala primero "
                          "para concluir su timbrado.");
    });
  }

  // The complements' rows: the local taxes, the INE's and, for a CFDI, the legends.
  void complement_rows() {
    // The key is read after new_header, so a new invoice's complements carry its freshly taken
    // folio.
    const complements::DocumentoClave clave = d.clave();
    run.step(SaveStep::Complementos, [&] {
      std::vector<complements::ImpuestoLocal> locales;
      for (const sales::LocalTax& r : d.doc.aRetenciones) locales.push_back({'R', r.name, r.rate, r.amount});
      for (const sales::LocalTax& r : d.doc.aTraslados) locales.push_back({'T', r.name, r.rate, r.amount});
      // Local taxes are written on every save, even when both lists are empty.
      complements::grabarImpuestosLocales(*t.cfdRtLoc, clave, locales);
    });
    // INE data is written only when the draft has some, and legends only when it has them and the
    // invoice is a CFDI.
    if (d.ine) run.part(kCtxIne, [&] { complements::grabarIne(*t.cfdIne, clave, *d.ine); });
    if (d.leyendas && cfdi)
      run.part(kCtxLeyendas, [&] { complements::grabarLeyendas(*t.cfdLeynd, clave, *d.leyendas); });
  }
};

// Checks run before anything is written. The mode must not be Consulta, at least one line must
// have a non-zero quantity, a positive total discount needs a reason, and an edit must name at
// least its series or its folio.
SavedInvoice InvoiceStore::save(InvoiceDraft& draft) {
  if (draft.mode == InvoiceMode::Consulta)
    throw core::Error("La factura está abierta sólo para consulta.", "Grabar");
  bool anyLine = false;
  for (const sales::SalesLine& l : draft.doc.aPartidas) anyLine = anyLine || !l.cantidad.isZero();
  if (!anyLine) throw core::Error(kSinPartidas, "Grabar");
  if ((draft.doc.nDescuento1 + draft.doc.nDescuento2).sign() > 0 && trim(draft.motivoDesc).empty())
    throw core::Error(kSinMotivoDescuento, "Grabar");
  // Only both blank is refused, so an edit that names just a folio passes this check.
  if (draft.mode == InvoiceMode::Edicion && (trim(draft.serie).empty() && trim(draft.folio).empty()))
    throw core::Error("Indique la factura que se edita.", "Grabar");
  // An electronic invoice is sealed as the voucher type it names; a draft that names none takes its
  // sub-kind's (the transport sub-kind is a "T"), so no invoice is stored without one.
  if (documents::satKeysVersion() && (!draft.cfdi.cComprobante || trim(*draft.cfdi.cComprobante).empty()))
    draft.cfdi.cComprobante = comprobanteDelSubtipo(draft.cDoctoCFD);

  // Read from the files before the transaction: the print that stamps takes no lock to wait on.
  const bool timbrePendiente =
      draft.mode == InvoiceMode::Edicion &&
      cfdi_services::timbrePendiente(source_, cfdi_services::invoiceKind(), draft.serie, draft.folio);
  // A failed save leaves the draft as the page had it (no folio, no date filled in).
  return saveDraft(draft, t_->all(),
                   [&](documents::SaveRun<SaveStep>& run) { return write(run, draft, timbrePendiente); });
}

SavedInvoice InvoiceStore::write(documents::SaveRun<SaveStep>& run, InvoiceDraft& d, bool timbrePendiente) {
  Tables& t = *t_;
  Saving s{
      *this, run, d, t, d.mode != InvoiceMode::Edicion, documents::satKeysVersion(), options_.workingDate,
      0,     {}};
  if (s.working.isEmpty()) s.working = foundation::workingDate();
  // Runs before any step, so the header, the cash row and the ledger all see the same date and
  // time.
  documents::fillWhen(d.fecha, d.hora, s.working);
  if (s.nueva)
    s.new_header();
  else
    s.stored_header(timbrePendiente);
  // After the header, so the complement rows are keyed with the final folio.
  s.complement_rows();

  // The header stays in edit while its cash row is written; the cash row is posted, then the header.
  s.run.step(SaveStep::Cabecera, [&] {
    s.header_fields();
    s.run.part(kCtxProcedencia, [&] { s.source_documents(); });
    // The header records the total as paid at the register. This is the CAJAPAGO the print gate
    // later reads.
    put(*t.facturas, "CAJAPAGO", d.doc.totals.total);
  });
  s.run.step(SaveStep::Caja, [&] { s.cash_row(); });
  // Posts the header left in edit by header_fields, only after its cash row is posted.
  s.run.part(kCtxEncabezado, [&] { post(*t.facturas); });
  s.run.step(SaveStep::CuentaCobrar, [&] { s.receivable(); });
  s.run.step(SaveStep::Mostrador, [&] { s.walk_in_name(); });
  s.run.step(SaveStep::Partidas, [&] { s.lines(); });
  s.run.step(SaveStep::Impuestos, [&] { s.document_taxes(); });

  // The record number is the header's. It is still 0 if no step set it, which the step failures
  // prevent.
  SavedInvoice saved;
  saved.serie = d.serie;
  saved.folio = d.folio;
  saved.recno = s.header;
  saved.fecha = d.fecha;
  return saved;
}

namespace {

// The header's fields; a copy keeps neither folio, date nor status.
void readHeader(data::TDBFDataSet& f, bool cfdi, bool copia, InvoiceDraft& d) {
  d.almacen = data::textField(f, "ALMACEN");
  d.serie = data::textField(f, "SERIE");
  d.folio = copia ? std::string() : data::textField(f, "FOLIO");
  if (!copia) d.fecha = data::dateField(f, "FECHA");
  d.hora = data::textField(f, "HORA");
  if (!copia) d.status = data::textField(f, "STATUS");
  d.cliente = data::textField(f, "CLIENTE");
  const std::string condicion = data::textField(f, "CONDICION");
  d.condicion = condicion == "R" ? 'R' : 'C';
  const std::string cfdDocto = data::textField(f, "CFDDOCTO");
  if (!cfdDocto.empty()) d.cDoctoCFD = cfdDocto;
  d.moneda = documents::dollarCurrency(data::textField(f, "MONEDA")) ? "Dolares" : "Pesos";
  d.tipoCambio = data::numberField(f, "TIPOCAMBIO");
  if (d.tipoCambio.isZero()) d.tipoCambio = core::Decimal(1);
  d.ivaTasa = data::numberField(f, "IVATASA");
  d.isrRetTasa = data::numberField(f, "ISRRTASA");
  d.ivaRetTasa = data::numberField(f, "IVARTASA");
  d.ishTasa = data::numberField(f, "ISHTASA") * core::Decimal(100);
  d.comentario = data::textField(f, "COMENTARIO");
  d.impComenta = data::logicalField(f, "IMPCOMENTA");
  d.ctaPredial = data::textField(f, "CTAPREDIAL");
  const std::string procede = data::textField(f, "PROCEDE");
  if (!procede.empty()) d.cProcede = procede;
  d.documentoProcede = data::textField(f, "DOCUMENTO");
  d.doc.lIncImpuestos = data::textField(f, "DESGLOSIVA") == "N";
  d.doc.nPropina = data::numberField(f, "PROPINA");
  if (!cfdi) {
    d.doc.nDescuento1 = data::numberField(f, "DESCUENTO1");
    d.doc.nDescuento2 = data::numberField(f, "DESCUENTO2");
    d.motivoDesc = data::textField(f, "MOTIVODESC");
  }
}

// The invoice's own CFDI row: a row of another kind filed under the same series and folio is not its.
void readCfdiRow(data::TDBFDataSet& c, const std::string& serie, const std::string& folio, bool copia,
                 InvoiceDraft& d) {
  const auto rows = data::rowsUnder(c, "Folios", padded(c, "SERIE", serie) + padded(c, "FOLIO", folio));
  d.cfdi.serie = d.serie;
  d.cfdi.folio = d.folio;
  d.cfdi.almacen = d.almacen;
  d.cfdi.cDoctoCFD = d.cDoctoCFD;
  d.cfdi.moneda = d.moneda;
  d.cfdi.tipoCambio = d.tipoCambio;
  d.cfdi.condicion = d.condicion == 'R' ? 2 : 1;
  std::optional<uint32_t> own;
  for (const uint32_t r : rows) {
    data::ScopedDataSetState k(c);
    c.Goto(r);
    if (cfdi_services::filaCfdiDeClase(c, cfdi_services::invoiceKind())) {
      own = r;
      break;
    }
  }
  if (own) {
    data::ScopedDataSetState k(c);
    c.Goto(*own);
    auto text = [&](const char* field) -> std::optional<std::string> {
      const std::string v = data::textField(c, field);
      return v.empty() ? std::nullopt : std::optional<std::string>(v);
    };
    d.cfdi.cComprobante = text("COMPROBANT");
    d.cfdi.metodoPago = text("METODOPAGO");
    d.cfdi.usoCfdi = text("USOCFDI");
    d.cfdi.condiPago = text("CONDIPAGO");
    d.cfdi.tipoRelacion = text("FOLFISTREL");
    if (!copia) {
      d.cfdi.cAnoAprobado = text("APROBANO");
      d.cfdi.cNumAprobacion = text("APROBANUM");
      d.cfdi.folFisRel = text("FOLFISREL");
    }
  }
}

// The cash row of an invoice paid at the counter.
void readCashRow(data::TDBFDataSet& c, const std::string& serie, const std::string& folio, InvoiceDraft& d) {
  const auto rows = data::rowsUnder(
      c, "Folios", padded(c, "TIPODOC", "f") + padded(c, "SERIE", serie) + padded(c, "FOLIO", folio));
  if (!rows.empty()) {
    data::ScopedDataSetState k(c);
    c.Goto(rows.front());
    d.pago.concepto = data::textField(c, "CONCEPTO");
    d.pago.documento = data::textField(c, "DOCUMENTO");
    d.pago.monto = data::numberField(c, "MONTO");
    d.pago.recibido = data::numberField(c, "RECIBIDO");
    d.pago.cambio = data::numberField(c, "CAMBIO");
  }
}

// The walk-in customer's name.
void readWalkInName(data::TDBFDataSet& m, const std::string& serie, const std::string& folio,
                    InvoiceDraft& d) {
  const auto rows = data::rowsUnder(m, "Documento",
                                    padded(m, "ALMACEN", d.almacen) + padded(m, "TIPO", "F") +
                                        padded(m, "SERIE", serie) + padded(m, "FOLIO", folio));
  if (!rows.empty()) {
    data::ScopedDataSetState k(m);
    m.Goto(rows.front());
    d.nombreMostrador = data::textField(m, "NOMBRE");
  }
}

// The lines with their stored taxes, or their rates' taxes when they have none.
void readLines(data::TDBFDataSet& p, data::TDBFDataSet& impParts, bool cfdi, const std::string& serie,
               const std::string& folio, InvoiceDraft& d) {
  // Tax rows carry no warehouse (their writer leaves it blank).
  const std::string taxKey = sales::storedDocumentKey(impParts, {}, serie, folio);
  for (uint32_t recno : data::rowsUnder(
           p, "Folios",
           padded(p, "ALMACEN", d.almacen) + padded(p, "SERIE", serie) + padded(p, "FOLIO", folio))) {
    data::ScopedDataSetState k(p);
    p.Goto(recno);
    sales::SalesLine l = sales::LEEFACTURAPARTIDAS(p);
    if (!cfdi) {
      l.codigo = data::textField(p, "CODIGO");
      l.unidad = data::textField(p, "UNIMEDIDA");
    }
    // Parsed from the stored text: "00003" gives 3, the same position the writer used for the
    // line's taxes.
    const int partida = std::stoi(foundation::ZVAL(data::textField(p, "PARTIDA")).round(0).toString());
    if (!sales::LEEIMPUESTOSXPARTIDA("F", taxKey, impParts, l.impuestos, l.codigo, partida))
      sales::SalesDocument::CARGAIMPUESTOSPARTIDA(l.codigo, l);
    d.doc.aPartidas.push_back(std::move(l));
  }
}

}  // namespace

// Throws when no header matches. The kept state returns the header table to where it was once the
// draft is read. The due date comes from FVENCE, or from the ledger's document when that field is
// empty, and is read only for a credit invoice that is not a copy.
InvoiceDraft InvoiceStore::load(const std::string& serie, const std::string& folio, InvoiceMode mode) {
  Tables& t = *t_;
  data::TDBFDataSet& f = *t.facturas;
  const auto found = data::rowsUnder(f, "Folios", padded(f, "SERIE", serie) + padded(f, "FOLIO", folio));
  if (found.empty())
    throw core::Error("No existe la factura " + trim(serie) + "-" + trim(folio) + ".", "CargaDocto");
  data::ScopedDataSetState keep(f);
  f.Goto(found.front());

  const bool cfdi = documents::satKeysVersion();
  const bool copia = mode == InvoiceMode::Copia;
  InvoiceDraft d;
  d.mode = mode;
  readHeader(f, cfdi, copia, d);
  readCfdiRow(*t.cfdDocs, serie, folio, copia, d);
  readCashRow(*t.cajaPago, serie, folio, d);
  readWalkInName(*t.mostrado, serie, folio, d);
  // The due date the header keeps, else the one its receivable document keeps.
  if (!copia && d.condicion == 'R') {
    d.vence = data::dateField(f, "FVENCE");
    if (d.vence.isEmpty())
      if (const auto cxc = t.ledger->document(serie, folio)) d.vence = cxc->vence;
  }

  // Complements, read by the stored key.
  const complements::DocumentoClave clave{"F", d.almacen, serie, folio};
  for (const complements::ImpuestoLocal& i : complements::leerImpuestosLocales(*t.cfdRtLoc, clave)) {
    sales::LocalTax tax{trim(i.descripcion), i.porcentaje, i.monto};
    (i.tipo == 'R' ? d.doc.aRetenciones : d.doc.aTraslados).push_back(tax);
  }
  const complements::IneDatos ine = complements::leerIne(*t.cfdIne, clave);
  if (!ine.empty()) d.ine = ine;
  d.leyendas = complements::leerLeyendas(*t.cfdLeynd, clave);

  readLines(*t.factPar, *t.impParts, cfdi, serie, folio, d);
  // 1 when there is any line, else 0.
  d.doc.nLinea = d.doc.aPartidas.empty() ? 0 : 1;
  try {
    // A total that cannot be computed still returns the draft, with its lines as stored.
    d.doc.CalculaTotal();
  } catch (const core::Error&) {
    // Shown as stored; the page's own calculation reports what it cannot compute.
  }
  return d;
}

}  // namespace noravik::invoices
