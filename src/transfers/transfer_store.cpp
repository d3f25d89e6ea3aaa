#include "transfers/transfer_store.h"

#include <utility>

#include "cfdi_services/registro_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "complements/complement_rows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "documents/document_checks.h"
#include "documents/document_rows.h"
#include "documents/document_save.h"
#include "documents/document_substitute.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "transfers/transfer_print.h"

namespace noravik::transfers {

// The transfer's stored kind: its tables, tags and texts. Here beside the save, which needs no print.
cfdi_services::StoredCfdiKind transferKind() {
  return {"Traslado", "Traslado", "T", "T", "Tras_", "No existe el Traslado ", "Cancelación de Traslado",
          "TrasPar",  "T",        "t"};
}

namespace {

constexpr const char* kTitulo = "Traslado";
constexpr const char* kCtxTraslado = "Error en Grabación de Traslado";
constexpr const char* kCtxCfd = "Error en Grabación de Datos CFD de Traslado";
constexpr const char* kCtxDireccion = "Error en Grabación de la Dirección de Envío del Traslado";
constexpr const char* kCtxPartidas = "Error en Grabación de Partidas de Traslado";
constexpr const char* kCtxConfirmar = "Error al Confirmar la Grabación de Traslado";

bool cfdi40() {
  return foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV4.0") == "CFDV4.0";
}

}  // namespace

const char* origenCodigo(Origen o) {
  return o == Origen::Factura ? "f" : "d";
}

const std::vector<std::string>& origenesOfrecidos() {
  static const std::vector<std::string> list = {"Directa", "Factura"};
  return list;
}

const char* saveStepName(SaveStep step) {
  static constexpr const char* names[] = {"folio",     "encabezado", "datos-cfd",    "cabecera",
                                          "direccion", "partidas",   "confirmacion", "grabada"};
  return names[static_cast<int>(step)];
}

std::string checkDirectLine(const TransferLine& l) {
  if (documents::trimmed(l.codigo).empty()) return "Indique un Código de Artículo.\r\nVerifíque y Corrija.";
  if (l.cantidad.sign() <= 0) return "Especifíque la Cantidad Deseada.";
  if (documents::trimmed(l.unidad).empty())
    return "El dato Unidad de Medida no puede estar vacío.\r\nVerifíque y Corrija.";
  if (std::string e = documents::claveProdServValidar(documents::trimmed(l.claveProdServ)); !e.empty())
    return e;
  return documents::claveUnidadValidar(documents::trimmed(l.claveUnidad));
}

struct TransferStore::Tables {
  std::shared_ptr<data::TDBFDataSet> params, traslado, trasPar, cfdDocs, direccns, facturas, factPar,
      clientes;
  std::vector<data::TDBFDataSet*> all() const {
    return {params.get(),   traslado.get(), trasPar.get(), cfdDocs.get(),
            direccns.get(), facturas.get(), factPar.get(), clientes.get()};
  }
};

TransferStore::TransferStore(std::shared_ptr<data::TDataSource> source, TransferStoreOptions options)
    : source_(std::move(source)), options_(std::move(options)), t_(std::make_unique<Tables>()) {
  auto use = [&](const char* table) {
    auto ds = data::ZDBUSE(table, true, source_);
    if (!ds) throw core::Error("No se pudo abrir la tabla " + std::string(table) + ".", "Traslados");
    return ds;
  };
  t_->params = use("Params");
  t_->traslado = use("Traslado");
  t_->trasPar = use("TrasPar");
  t_->cfdDocs = use("CFDDocs");
  t_->direccns = use("Direccns");
  t_->facturas = use("Facturas");
  t_->factPar = use("FactPar");
  t_->clientes = use("Clientes");
  t_->direccns->OrdSetFocus("Traslado", {}, false);
}

TransferStore::~TransferStore() = default;

namespace {

// The transfer folio counter in the parameters row, on the documents' shared folio rules.
std::pair<std::string, std::string> transferFolio(const std::shared_ptr<data::TDBFDataSet>& params,
                                                  data::TDBFDataSet& traslado, bool take) {
  return documents::documentFolio(
      *params, {"SERIETRAS", nullptr, "FOLTRASLAD", &traslado, kSinFoliosTraslado, kErrorFolio}, take);
}

}  // namespace

std::pair<std::string, std::string> TransferStore::previewFolio() {
  return transferFolio(t_->params, *t_->traslado, false);
}

SourceInvoice TransferStore::invoice(const std::string& serie, const std::string& folio) {
  data::TDBFDataSet& h = *t_->facturas;
  const auto found = data::rowsUnder(
      h, "Folios", documents::padded(h, "SERIE", serie) + documents::padded(h, "FOLIO", folio));
  if (found.empty())
    throw core::Error("No existe la factura " + documents::trimmed(serie) + documents::trimmed(folio) + ".",
                      kTitulo);
  data::ScopedDataSetState keep(h);
  h.Goto(found.front());
  if (data::textField(h, "STATUS") == "C") throw core::Error("El Documento se encuentra Cancelado.", kTitulo);
  SourceInvoice f;
  f.almacen = data::storedText(h, "ALMACEN");
  f.serie = data::storedText(h, "SERIE");
  f.folio = data::storedText(h, "FOLIO");
  f.cliente = data::textField(h, "CLIENTE");
  f.total = data::numberField(h, "TOTAL");
  // Its CFDI row (an invoice's, not another document's of the same series and folio).
  for (uint32_t r : data::rowsUnder(*t_->cfdDocs, "Folios", f.serie + f.folio)) {
    data::TDBFDataSet& c = *t_->cfdDocs;
    data::ScopedDataSetState k(c);
    c.Goto(r);
    const std::string kind = data::textField(c, "COMPROBANT");
    if (!kind.empty() && kind != "I") continue;
    f.uuid = data::textField(c, "FOLFISCAL");
    break;
  }
  if (data::textField(h, "CFDTIPO") == "2" && f.uuid.empty())
    throw core::Error("El Documento es Fiscal Digital y no Cuenta con Timbrado.", kTitulo);
  data::TDBFDataSet& p = *t_->factPar;
  for (uint32_t r : data::rowsUnder(p, "Folios", f.almacen + f.serie + f.folio)) {
    data::ScopedDataSetState k(p);
    p.Goto(r);
    TransferLine l;
    l.codigo = data::textField(p, "CODIGO");
    l.cantidad = data::numberField(p, "CANTIDAD");
    l.unidad = data::textField(p, "UNIMEDIDA");
    l.descripcion = data::textField(p, "DESCRIP");
    l.precio = data::numberField(p, "PRECIO");
    l.claveProdServ = data::textField(p, "CVEPROSER");
    l.claveUnidad = data::textField(p, "UNIMEDCVE");
    if (l.unidad.empty()) l.unidad = l.claveUnidad;
    f.lines.push_back(std::move(l));
  }
  return f;
}

struct TransferStore::Saving {
  TransferStore& store;
  TransferDraft& d;
  Tables& t;
  uint32_t traslado = 0;

  documents::SaveRun<SaveStep> run{*store.source_, store.options_.onStep};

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
    if (!d.direccion) return;
    complements::replaceAddressOf(*t.direccns, {"T", d.almacen, d.serie, d.folio}, d.direccion);
  }

  void lines() {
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
    data::TDBFDataSet& c = *t_->clientes;
    c.OrdSetFocus("Clave", {}, false);
    if (!c.Seek(core::Value(documents::padded(c, "CLAVE", draft.cliente))))
      throw core::Error("No existe el cliente " + documents::trimmed(draft.cliente) + ".", "Grabar");
  }
  if (!documents::trimmed(draft.sustituye).empty()) {
    try {
      draft.sustituye = documents::uuidSustituido(source_, transferKind(), draft.cliente, draft.sustituye);
    } catch (const core::Error& e) {
      throw core::Error(e.description(), "Grabar");
    }
  }

  documents::SaveRun<SaveStep> run(*source_, options_.onStep);
  const SavedTransfer saved = run.save(draft, t_->all(), kCtxConfirmar, [&] { return write(draft); });
  documents::logSaved(
      options_.usuario,
      core::Value::array({core::Value("Traslado"), core::Value(documents::trimmed(saved.serie)),
                          core::Value(documents::trimmed(saved.folio)),
                          core::Value(documents::trimmed(draft.cliente))}),
      "Bitácora de traslado");
  return saved;
}

SavedTransfer TransferStore::write(TransferDraft& d) {
  Tables& t = *t_;
  Saving s{*this, d, t};
  core::Date working = options_.workingDate;
  if (working.isEmpty())
    working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Clock::current().now().date());
  if (d.fecha.isEmpty()) d.fecha = working;
  if (documents::trimmed(d.hora).empty()) d.hora = core::Clock::current().now().timeText();

  // The folio is drawn under the lock whatever the folio scheme: a folio kept from the page could be
  // taken meanwhile by another station (with CFD_FoliosPAC the provider's replaces it at the stamp).
  s.run.step(SaveStep::Folio, kErrorFolio, [&] {
    const auto [serie, folio] = transferFolio(t.params, *t.traslado, true);
    d.serie = serie;
    d.folio = folio;
  });
  cfdi_services::CfdiRowData cfdi;
  cfdi.serie = d.serie;
  cfdi.folio = d.folio;
  cfdi.almacen = d.almacen;
  cfdi.cDoctoCFD = "T";
  cfdi.cComprobante = "T";
  cfdi.usoCfdi = cfdi40() ? "S01" : "P01";
  if (!documents::trimmed(d.folFisRel).empty()) {
    cfdi.folFisRel = documents::trimmed(d.folFisRel);
    cfdi.tipoRelacion = "05";
  }
  if (!documents::trimmed(d.sustituye).empty()) {
    cfdi.folFisRel = documents::trimmed(d.sustituye);
    cfdi.tipoRelacion = "04";
  }
  s.run.step(SaveStep::Encabezado, kCtxTraslado, [&] {
    cfdi_services::GRABANUEVODOCTO(*t.traslado, cfdi);
    s.traslado = t.traslado->RecNo();
  });
  s.run.step(SaveStep::DatosCfd, kCtxCfd, [&] { cfdi_services::GRABANUEVODOCTO(*t.cfdDocs, cfdi); });
  s.run.step(SaveStep::Cabecera, kCtxTraslado, [&] { s.header(); });
  s.run.step(SaveStep::Direccion, kCtxDireccion, [&] { s.address(); });
  s.run.step(SaveStep::Partidas, kCtxPartidas, [&] { s.lines(); });
  return {d.serie, d.folio, s.traslado};
}

}  // namespace noravik::transfers
