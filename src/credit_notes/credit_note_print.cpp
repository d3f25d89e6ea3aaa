/*
 * Supplies the credit note's print kind and fills a print form for the current stored note. fill
 * first writes the header fields from the NotaCred row, then the customer and issuer records. When
 * the note has a filed stamped XML, an XMLReport40 reads it over those fields and fill stops
 * there. Otherwise REPENCABEZADO completes the header, each line keyed under the note is added to
 * data set 1 and numbered from 1, and a single IVA row built from the note's stored IVA goes to
 * data set 8.
 */
#include "credit_notes/credit_note_print.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogs/customer_lookups.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/pac_config.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "credit_notes/note_rows.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/row_reading.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "printing/cfdi/datos_cfdi.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/print_forms.h"
#include "receivables/print_data.h"

namespace noravik::credit_notes {

namespace fs = std::filesystem;
using cfdi_xml::setting;
using namespace data::row_reading;

const documents::RegisterPrintKind& NoteDocument::printKind() {
  // A function-local static, built on the first call, so every caller shares one instance.
  static const documents::RegisterPrintKind kind{
      "LPT_NotaCredito", "FORMS_NotaCredito", "NotaCreditoCFDi40.z", "NotaCredito.z", "N", "Nota Crédito ",
      documents::UnstampedMark::Always, false,
      {"No existe la Nota de Crédito ", "La Nota de Crédito no se timbró.", "la nota de crédito",
       "NotaCrédito", kNoteMailKind}};
  return kind;
}

void CreditNotePrinter::fill(printing::FormatoDoctos& form) {
  TDBFDataSet& n = doc_.nota();
  cfdi_xml::CfdiDocumentSource& s = doc_.documento();
  // Defaults to "CFDV4.0" when the setting is absent; only the rows path uses it, through
  // REPENCABEZADO and REPPARTIDAS.
  const std::string version = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV4.0");
  core::Object& d = form.record("oDocumento");
  const printing::CatalogLookup lookup = printing::satCatalogLookup();
  // What only the stored rows know first; a stamped note's figures, its customer and its issuer then
  // come from its stamped XML, over them.
  const std::string tipo = textField(n, "TIPO");
  d.set("cSerie", textField(n, "SERIE"));
  d.set("cFolio", textField(n, "FOLIO"));
  d.set("dFecha", Value(data::dateField(n, "FECHA")));
  d.set("cEstatus", textField(n, "STATUS"));
  d.set("cCFDDocto", std::string("N"));
  d.set("cOtroDoctoTipo", std::string("Factura"));
  d.set("cOtroDoctoFolio", textField(n, "DOCTOSERIE") + textField(n, "DOCTOFOLIO"));
  // Only "C" prints "Contado"; any other value, empty included, prints "Crédito".
  d.set("cCondicion", std::string(textField(n, "DOCTOCONDI") == "C" ? "Contado" : "Crédito"));
  d.set("cVendedor", textField(n, "VENDEDOR"));
  d.set("mComentario", textField(n, "COMENTARIO"));
  // Both discount kinds print "Descuento:", and nDescuentos carries the stored percentage, which
  // is 0 for an amount note.
  d.set("cTipoNota", std::string(tipo == "D" ? "Devolución" : "Descuento:"));
  d.set("nDescuentos", numberField(n, "DESCUENTO"));
  d.set("cMoneda", textField(n, "MONEDA"));
  d.set("nTipoCambio", numberField(n, "TIPOCAMBIO"));
  d.set("nSubtotal", numberField(n, "SUBTOTAL"));
  d.set("nIVA", numberField(n, "IVA"));
  d.set("nTasaIVA", numberField(n, "IVATASA"));
  // The stored rate as a percent: IVATASA 0.16 prints 16.
  d.set("nPorcientoIVA", numberField(n, "IVATASA") * Decimal(100));
  d.set("nTotal", numberField(n, "TOTAL"));
  documents::printCustomer(form, doc_, "R", setting("CONFIG_ClaveMostrador"));
  printing::companyIssuer(form.record("oEmisor"), lookup);
  // A stamped note prints from its XML, so the row lines and the IVA row below are skipped.
  if (const std::optional<fs::path> xml = doc_.stampedXml()) {
    printing::XMLReport40 reader;
    reader.lookup = lookup;
    reader.New(xml->string(), form);
    reader.LeeCFD(form);
    return;
  }
  receivables::REPENCABEZADO(d, n, version);
  // Set again after REPENCABEZADO, so the note's own stored figures are the ones the form shows.
  d.set("nSubtotal", numberField(n, "SUBTOTAL"));
  d.set("nDescuentos", numberField(n, "DESCUENTO"));
  TDBFDataSet* lines = s.oDBFPartidas.get();
  int number = 0;
  cfdi_xml::forEachKey(lines, "Folios", s.cLlavePartidas, [&] {
    Value row = form.AddData(1);
    core::Object& r = row.asObject();
    receivables::REPPARTIDAS(r, *lines, true, version);
    // Numbered in the order the keyed lines are read, starting at 1.
    r.set("nPartida", ++number);
  });
  // The note's IVA among the totals, as its voucher will total it.
  const Decimal iva = numberField(n, "IVA");
  core::Object tax;
  tax.set("cDescripcion", std::string("IVA"));
  tax.set("cTipoFactor", std::string("Tasa"));
  tax.set("nTasaCuota", numberField(n, "IVATASA"));
  // The taxable base is the subtotal less the discount: SUBTOTAL 1000 with DESCUENTO 100 gives
  // 900.
  tax.set("nBase", numberField(n, "SUBTOTAL") - numberField(n, "DESCUENTO"));
  Value row = form.AddData(8);
  row.asObject().set("cConcepto", printing::voucherTaxLabel(tax));
  row.asObject().set("nMonto", iva);
  form.record("oImpuestosTotales").set("nTotaldeTraslados", iva);
}

}  // namespace noravik::credit_notes
