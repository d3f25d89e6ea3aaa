/*
 * Supplies a transfer's printing data. It says whether the transfer carries a Carta Porte, keeps
 * its print kind, and fills the form's records. fill writes oEmisor first, then the data and lines
 * from the stamped XML when there is one, or the lines from the lines table otherwise. It then
 * writes oDocumento from the Traslado row and, for an unstamped transfer, the oXML fields and the
 * customer. completeRequest sets the Carta Porte complement to whether the transfer has one.
 */
#include "transfers/transfer_print.h"

#include <algorithm>
#include <utility>

#include "catalogs/customer_lookups.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "complements/carta_porte.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/row_reading.h"
#include "documents/document_rows.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "printing/cfdi/datos_cfdi.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/print_forms.h"
#include "receivables/print_data.h"

namespace noravik::transfers {

namespace fs = std::filesystem;
using cfdi_xml::setting;
using namespace data::row_reading;

bool TransferDocument::cartaPorte() {
  // Without the CPCarta table opened by the transfer's source, there is never a Carta Porte.
  if (!src_.oDBFCartaPorte) return false;
  TDBFDataSet& h = *src_.oDataSet;
  // The key is "T" with the stored warehouse, serie and folio.
  return complements::tieneCartaPorte(
      *src_.oDBFCartaPorte, {"T", storedText(h, "ALMACEN"), storedText(h, "SERIE"), storedText(h, "FOLIO")});
}

const documents::RegisterPrintKind& TransferDocument::printKind() {
  // Built once on first call and returned by reference for the rest of the run.
  static const documents::RegisterPrintKind kind{
      "LPT_Traslados",
      "FORMS_Traslados",
      "TrasladosCFDi10.z",
      nullptr,
      "T",
      "Traslados: ",
      documents::UnstampedMark::Electronic,
      false,
      {"No existe el Traslado ", "El Traslado no se timbró.", "el traslado", "Traslado", kTransferMailKind}};
  return kind;
}

void TransferPrinter::fill(printing::FormatoDoctos& form) {
  TDBFDataSet& h = doc_.traslado();
  cfdi_xml::CfdiDocumentSource& s = doc_.documento();
  core::Object& d = form.record("oDocumento");
  // The company as its page keeps it (address included); a stamped voucher's issuer then over it.
  printing::companyIssuer(form.record("oEmisor"), printing::satCatalogLookup());
  if (const std::optional<fs::path> xml = doc_.stampedXml()) {
    printing::XMLReport40 reader;
    reader.New(xml->string(), form);
    reader.LeeCFD(form);
  } else {
    TDBFDataSet* lines = s.oDBFPartidas.get();
    // Lines are numbered from 1 in the order the "Folios" key visits them.
    int number = 0;
    cfdi_xml::forEachKey(lines, "Folios",
                         storedText(h, "ALMACEN") + storedText(h, "SERIE") + storedText(h, "FOLIO"), [&] {
                           Value row = form.AddData(1);
                           core::Object& r = row.asObject();
                           r.set("nPartida", ++number);
                           r.set("nCantidad", numberField(*lines, "CANTIDAD"));
                           r.set("cCodigo", textField(*lines, "CODIGO"));
                           r.set("cUniMedida", textField(*lines, "UNIMEDIDA"));
                           r.set("cClaveUniMedida", textField(*lines, "UNIMEDCVE"));
                           r.set("cClaveProdServicio", textField(*lines, "CVEPROSER"));
                           r.set("cDescrip", textField(*lines, "DESCRIP"));
                         });
  }
  d.set("cSerie", textField(h, "SERIE"));
  d.set("cFolio", textField(h, "FOLIO"));
  d.set("dFecha", Value(data::dateField(h, "FECHA")));
  d.set("cHora", textField(h, "HORA"));
  d.set("cEstatus", textField(h, "STATUS"));
  d.set("cCFDDocto", std::string("T"));
  // Only DOCTOTIPO "f" links an invoice, whose serie and folio are joined; anything else prints
  // "Directa" with an empty folio.
  const bool factura = textField(h, "DOCTOTIPO") == "f";
  d.set("cOtroDoctoTipo", std::string(factura ? "Factura" : "Directa"));
  d.set("cOtroDoctoFolio", factura ? textField(h, "DOCTOSERIE") + textField(h, "DOCTOFOLIO") : std::string());
  d.set("mComentario", textField(h, "COMENTARIO"));
  if (doc_.stampedXml()) return;  // the receiver is the voucher's (the company itself on a road transfer)
  // Without its stamped XML the transfer's date is its own, as the voucher will carry it.
  const core::Date fecha = data::dateField(h, "FECHA");
  core::Object& x = form.record("oXML");
  // An empty date leaves cEmisionFecha unset; otherwise ISO date, "T", and the stored time.
  if (!fecha.isEmpty()) x.set("cEmisionFecha", fecha.toIso() + "T" + textField(h, "HORA"));
  // And what else the voucher will say of itself: the issuer's regime, the place of issue, the use
  // a transfer always has and its export key.
  x.set("cEmisorRegimenFiscal", printing::cfdPrintSettings().regimenFiscal);
  x.set("cLugardeExpedicion", setting("EMPRESA_CodigoPostal"));
  x.set("cUsoCFDi", std::string("S01-Sin efectos fiscales"));
  x.set("cExportacion", std::string("01-No aplica"));
  // oDocumento keeps the bare export key, while oXML carries it with its description.
  d.set("cExportacion", std::string("01"));
  documents::printCustomer(form, doc_, "T", setting("CONFIG_ClaveMostrador"));
}

void TransferPrinter::completeRequest(printing::DocumentPrintRequest& request) {
  // The request's complements are replaced by this one entry, flagged by whether the transfer has
  // a Carta Porte.
  request.complements = {{"ComplementoCartaPorte31", doc_.cartaPorte()}};
}

}  // namespace noravik::transfers
