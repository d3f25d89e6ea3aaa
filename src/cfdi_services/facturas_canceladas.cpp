/*
 * Builds the cancelled-invoice list in two separate passes. facturasCanceladas walks the invoice
 * table in FechaCance order, scoped to the date range. It joins each invoice to its CFDI row by
 * series plus folio and to its client by key, and returns plain rows. consultarSATCanceladas then
 * fills in the SAT's answers on those rows without touching any table, so it can run on a worker.
 * It reports progress after each row and stops once the cancel flag is set.
 */
#include "cfdi_services/facturas_canceladas.h"

#include "cfdi_xml/build_support.h"

namespace noravik::cfdi_services {

using cfdi_xml::fieldNumber;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;

std::vector<FilaCancelada> facturasCanceladas(const FiltroCanceladas& filtro, data::TDBFDataSet& facturas,
                                              data::TDBFDataSet& cfdDocs, data::TDBFDataSet* clientes) {
  std::vector<FilaCancelada> out;
  // An empty start date gives an empty list before any table state is saved or changed.
  if (filtro.inicial.isEmpty()) return out;
  // These guards put each table back as it stood when the function returns or throws, so the
  // order, scope and position set below do not leak to the caller.
  data::ScopedDataSetState keepFacturas(facturas);
  data::ScopedDataSetState keepCfd(cfdDocs);
  std::optional<data::ScopedDataSetState> keepClientes;
  // A client table that is missing or not open counts as absent: the pointer becomes null, so
  // every name and RFC stays empty.
  if (clientes && clientes->lOpen())
    keepClientes.emplace(*clientes);
  else
    clientes = nullptr;

  // Clearing the filter first keeps a filter already on the table from dropping rows out of the
  // date scope.
  facturas.ClearFilter();
  facturas.OrdSetFocus("FechaCance", {}, false);
  // With no end date the scope runs from the start date to itself, a single day.
  const core::Date hasta = filtro.final.isEmpty() ? filtro.inicial : filtro.final;
  facturas.SetScope(core::Value(filtro.inicial.dtos()), core::Value(hasta.dtos()));
  cfdDocs.OrdSetFocus("Facturas", {}, false);
  if (clientes) clientes->OrdSetFocus("Clave", {}, false);

  std::string ultimoCliente, nombreCliente, rfcCliente;
  bool primero = true;
  for (facturas.GoTop(); !facturas.Eof(); facturas.Skip()) {
    const std::string almacen = fieldTrim(&facturas, "ALMACEN");
    if (!filtro.almacen.empty() && almacen != filtro.almacen) continue;
    // SERIE and FOLIO are read untrimmed because their concatenation is the seek key of the CFDI
    // index; the row gets trimmed copies further down.
    const std::string serie = fieldRaw(&facturas, "SERIE"), folio = fieldRaw(&facturas, "FOLIO");
    // An invoice with no CFDI row, or whose row has a blank FOLFISCAL, is skipped.
    if (!cfdDocs.Seek(core::Value(serie + folio))) continue;
    std::string uuid = fieldTrim(&cfdDocs, "FOLFISCAL");
    if (uuid.empty()) continue;

    const std::string cliente = fieldRaw(&facturas, "CLIENTE");
    // The client is looked up again only when the key differs from the previous row's; primero
    // forces the first lookup even when the first key equals the empty starting value.
    if (primero || cliente != ultimoCliente) {
      primero = false;
      ultimoCliente = cliente;
      nombreCliente.clear();
      rfcCliente.clear();
      // On a failed seek, name and RFC stay cleared, so a previous client's data never carries
      // over.
      if (clientes && clientes->Seek(core::Value(cliente))) {
        nombreCliente = fieldTrim(clientes, "NOMBRE");
        rfcCliente = fieldTrim(clientes, "RFC");
      }
    }
    FilaCancelada f;
    f.status = fieldTrim(&facturas, "STATUS");
    f.almacen = almacen;
    f.serie = fieldTrim(&facturas, "SERIE");
    f.folio = fieldTrim(&facturas, "FOLIO");
    f.uuid = std::move(uuid);
    // Only trailing spaces leave the key: "C01  " with name "Norte" gives "C01-Norte"; a client
    // not found gives "C01-".
    std::string clave = cliente;
    while (!clave.empty() && clave.back() == ' ') clave.pop_back();
    f.cliente = clave + "-" + nombreCliente;
    // Any other condition, an empty one included, shows as "Crédito".
    f.condicion = fieldTrim(&facturas, "CONDICION") == "C" ? "Contado" : "Crédito";
    f.rfcReceptor = rfcCliente;
    f.total = fieldNumber(&facturas, "TOTAL");
    f.recno = facturas.RecNo();
    out.push_back(std::move(f));
  }
  return out;
}

size_t consultarSATCanceladas(std::vector<FilaCancelada>& filas, const std::string& rfcEmisor,
                              const std::atomic<bool>* cancelar,
                              const std::function<void(size_t, size_t)>& avance,
                              const ConsultaSATFila& consulta) {
  // hechas counts rows that got either an answer or the not-available mark; after a cancel, the
  // rows not reached keep an empty estatusSAT.
  size_t hechas = 0;
  // One connector for the whole list: the service is looked up once, not once per invoice.
  std::unique_ptr<WS_SAT> propio;
  for (FilaCancelada& f : filas) {
    // The flag is checked only between rows; a query already running ends on its own or through
    // the executor below.
    if (cancelar && cancelar->load()) break;
    const DatosConsultaSAT datos{rfcEmisor, f.rfcReceptor, f.total, f.uuid};
    // With `consulta` set, each row gets its own connector from it and propio is never built; a
    // null result counts as no answer.
    std::unique_ptr<WS_SAT> dado = consulta ? consulta(datos) : nullptr;
    if (!consulta) {
      // The default connector is built once and reused: Preparar loads each row's data into it
      // before Consulta.
      if (!propio) {
        propio = std::make_unique<WS_SAT>();
        // The cancel button also breaks off a query that waits on the service.
        if (cancelar)
          propio->setEjecutor(
              [cancelar](const std::string&, const std::function<void(const net::CancelFlag*)>& t) {
                // The executor runs the work at once on this thread and hands it the cancel flag,
                // so a wait on the service can be broken off.
                t(cancelar);
              });
      }
      propio->Preparar(datos);
      propio->Consulta();
    }
    const WS_SAT* ws = consulta ? dado.get() : propio.get();
    // No connector or no answer gives kSatNoDisponible and clears the cancellation status, so a
    // row asked again keeps no stale value.
    if (ws && ws->Respondio()) {
      f.estatusSAT = ws->cStatusCFDi;
      f.estatusCFDi = ws->cEstatusCancelacion;
    } else {
      f.estatusSAT = kSatNoDisponible;
      f.estatusCFDi.clear();
    }
    ++hechas;
    // avance hears rows done and total after each row, e.g. (3, 10) after the third of ten.
    if (avance) avance(hechas, filas.size());
  }
  return hechas;
}

}  // namespace noravik::cfdi_services
