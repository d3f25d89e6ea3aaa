/*
 * Reads from the company tables everything a credit note needs about the invoice it credits.
 * NoteTables::open extends the documents' tables with the notes' header and line tables.
 * readCreditedInvoice reads the invoice header, moves to that row and fills in its figures,
 * customer, payment form, lines with their taxes, document taxes, the notes still active against
 * it, and whether it has receivable rows. Each helper that moves a table's cursor holds a scoped
 * state, so the position is restored when the helper returns.
 */
#include "credit_notes/note_rows.h"

#include <algorithm>

#include "cfdi_services/stored_cfdi_source.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "sales/line_sources.h"
#include "sales/sales_document.h"
#include "sales/tax_rows.h"

namespace noravik::credit_notes {

namespace {

constexpr const char* kContexto = "Notas de Crédito";

}  // namespace

NoteTables NoteTables::open(const std::shared_ptr<data::TDataSource>& source) {
  NoteTables t;
  // Only the DocumentTables part of t is assigned, from the base opening; the two note tables are
  // then opened on top of it.
  static_cast<documents::DocumentTables&>(t) = documents::DocumentTables::open(source, kContexto);
  t.notaCred = documents::openTable(source, "NotaCred", kContexto);
  t.nCredPar = documents::openTable(source, "NCredPar", kContexto);
  return t;
}

std::vector<data::TDBFDataSet*> NoteTables::all() const {
  // The base tables come first, then notaCred and nCredPar are appended.
  std::vector<data::TDBFDataSet*> out = DocumentTables::all();
  out.push_back(notaCred.get());
  out.push_back(nCredPar.get());
  return out;
}

namespace {

// The invoice header's figures, from its row.
void readFigures(data::TDBFDataSet& h, CreditedInvoice& f) {
  f.fecha = data::dateField(h, "FECHA");
  // Only "R" gives condition 'R'; any other value, empty included, gives 'C'.
  f.condicion = data::textField(h, "CONDICION") == "R" ? 'R' : 'C';
  f.subtotal = data::numberField(h, "SUBTOTAL");
  f.subtNeto = data::numberField(h, "SUBTNETO");
  f.subtCosto = data::numberField(h, "SUBTCOSTO");
  f.ivaTasa = data::numberField(h, "IVATASA");
  f.descuento1 = data::numberField(h, "DESCUENTO1");
  f.desc1Imp = data::numberField(h, "DESC1_IMP");
  f.ish = data::numberField(h, "ISH");
  f.ishTasa = data::numberField(h, "ISHTASA");
  f.iepsTasa = data::numberField(h, "IEPSTASA");
  f.iepsMonto = data::numberField(h, "IEPS");
  f.isrRetTasa = data::numberField(h, "ISRRTASA");
  f.isrRet = data::numberField(h, "ISR_RET");
  f.ivaRetTasa = data::numberField(h, "IVARTASA");
  f.ivaRet = data::numberField(h, "IVA_RET");
}

// The customer's RFC, and whether it is the walk-in customer.
void readCustomer(data::TDBFDataSet& c, CreditedInvoice& f) {
  c.OrdSetFocus("Clave", {}, false);
  // The key is padded to the field width for Seek. When the customer is not found, f.rfc keeps
  // what the header read gave it.
  if (c.Seek(core::Value(padded(c, "CLAVE", f.cliente)))) f.rfc = data::textField(c, "RFC");
  f.mostrador = trimmed(f.cliente) == walkInKey(c);
}

// Its payment form: its only cash row, else the largest.
void readPaymentForm(data::TDBFDataSet& c, CreditedInvoice& f) {
  // Starting below zero lets even a zero-amount row set the form. Because the comparison is
  // strictly greater, the first of two equal amounts wins: rows of 100 and 250 pick the 250 row,
  // and two rows of 250 keep the first.
  core::Decimal largest(-1);
  for (uint32_t r : data::rowsUnder(c, "Folios", padded(c, "TIPODOC", "f") + f.serie + f.folio)) {
    data::ScopedDataSetState k(c);
    c.Goto(r);
    // Cancelled payment rows ("C") never choose the form.
    if (data::textField(c, "STATUS") == "C") continue;
    const core::Decimal monto = data::numberField(c, "MONTO");
    if (monto > largest && !formKey(data::textField(c, "CONCEPTO")).empty()) {
      largest = monto;
      f.formaPago = formKey(data::textField(c, "CONCEPTO"));
    }
  }
}

// The line the row of `p` holds, with its tax rows (keyed by `taxKey`), or its rates' taxes: its keys,
// unit, cost and discount from the row, the rest as the sale's line reads it.
InvoiceLine readLine(data::TDBFDataSet& p, data::TDBFDataSet& impParts, const std::string& taxKey) {
  sales::SalesLine s = sales::LEEFACTURAPARTIDAS(p);
  const std::string partida = data::textField(p, "PARTIDA");
  if (!sales::LEEIMPUESTOSXPARTIDA("F", taxKey, impParts, s.impuestos, s.codigo,
                                   std::max(1, foundation::ZVAL(partida).toInt())))
    sales::SalesDocument::CARGAIMPUESTOSPARTIDA(s.codigo, s);
  const std::string codigo = data::textField(p, "CODIGO");
  const std::string claveProdServ = data::textField(p, "CVEPROSER");
  const std::string claveUnidad = data::textField(p, "UNIMEDCVE");
  const std::string unidad = data::textField(p, "UNIMEDIDA");
  const core::Decimal costo = data::numberField(p, "COSTO");
  const core::Decimal descuento = data::numberField(p, "DESCUENTO");
  // The row's code and unit win; an empty code falls back to the sale line's code, and an empty
  // unit falls back to the unit key.
  return {.partida = partida,
          .codigo = codigo.empty() ? s.codigo : codigo,
          .unidad = unidad.empty() ? claveUnidad : unidad,
          .descripcion = s.descripcion,
          .claveProdServ = claveProdServ,
          .claveUnidad = claveUnidad,
          .cantidad = s.cantidad,
          .precio = s.precio,
          .costo = costo,
          .tasaIVA = s.tasaIVA,
          .tasaIEPS = s.tasaIEPS,
          .montoIEPS = s.montoIEPS,
          .tasaISH = s.tasaISH,
          .tasaDescuento = s.descuento,
          .descuento = descuento,
          .exento = s.exento,
          .impuestos = s.impuestos};
}

void readLines(NoteTables& t, CreditedInvoice& f) {
  data::TDBFDataSet& p = *t.factPar;
  // The tax key is computed once and shared by every line.
  const std::string taxKey = sales::storedDocumentKey(*t.impParts, {}, f.serie, f.folio);
  // Lines are keyed by warehouse, series and folio, and are read in the order of the "Folios"
  // index.
  for (uint32_t r : data::rowsUnder(p, "Folios", padded(p, "ALMACEN", f.almacen) + f.serie + f.folio)) {
    data::ScopedDataSetState k(p);
    p.Goto(r);
    f.lines.push_back(readLine(p, *t.impParts, taxKey));
  }
}

// The note in force the row of `n` holds, with its UUID and its lines.
EarlierNote readEarlierNote(NoteTables& t, data::TDBFDataSet& n) {
  EarlierNote e;
  e.serie = data::textField(n, "SERIE");
  e.folio = data::textField(n, "FOLIO");
  const std::string tipo = data::textField(n, "TIPO");
  // An empty TIPO, or a code kindFromCode does not know, is read as a return.
  e.kind = kindFromCode(tipo.empty() ? 'D' : tipo[0]).value_or(NoteKind::Devolucion);
  e.descuento = data::numberField(n, "DESCUENTO");
  e.subtotal = data::numberField(n, "SUBTOTAL");
  e.total = data::numberField(n, "TOTAL");
  e.aplicado = data::numberField(n, "APLFACTURA");
  {
    data::ScopedDataSetState k(*t.cfdDocs);
    // The UUID stays empty when the note has no CFDi row.
    if (cfdi_services::buscaFilaCfdi(*t.cfdDocs, cfdi_services::creditNoteKind(),
                                     data::storedText(n, "SERIE") + data::storedText(n, "FOLIO")))
      e.uuid = data::textField(*t.cfdDocs, "FOLFISCAL");
  }
  data::TDBFDataSet& p = *t.nCredPar;
  for (uint32_t pr :
       data::rowsUnder(p, "Folios", data::storedText(n, "SERIE") + data::storedText(n, "FOLIO"))) {
    data::ScopedDataSetState kp(p);
    p.Goto(pr);
    e.lines.push_back({data::textField(p, "PARTIDA"), data::textField(p, "CODIGO"),
                       data::numberField(p, "CANTIDAD"), data::numberField(p, "PRECIO")});
  }
  return e;
}

// Its notes in force, with their lines.
void readEarlierNotes(NoteTables& t, CreditedInvoice& f) {
  data::TDBFDataSet& n = *t.notaCred;
  // Notes are matched on the padded series and folio of the invoice they credit. Cancelled notes
  // are skipped, so f.notes holds only active ones.
  for (uint32_t r :
       data::rowsUnder(n, "Factura", padded(n, "DOCTOSERIE", f.serie) + padded(n, "DOCTOFOLIO", f.folio))) {
    data::ScopedDataSetState k(n);
    n.Goto(r);
    if (data::textField(n, "STATUS") == "C") continue;
    f.notes.push_back(readEarlierNote(t, n));
  }
}

}  // namespace

CreditedInvoice readCreditedInvoice(NoteTables& t, const std::string& serie, const std::string& folio) {
  CreditedInvoice f;
  static_cast<documents::InvoiceHeader&>(f) =
      documents::readInvoiceHeader(*t.facturas, *t.cfdDocs, serie, folio, "Nota de Crédito");
  data::TDBFDataSet& h = *t.facturas;
  // The header read supplies recno, and keep puts the invoices table back where it was once the
  // invoice is read.
  data::ScopedDataSetState keep(h);
  h.Goto(f.recno);
  readFigures(h, f);
  readCustomer(*t.clientes, f);
  readPaymentForm(*t.cajaPago, f);
  readLines(t, f);
  sales::LEEIMPUESTOSXDOCS("F", sales::storedDocumentKey(*t.impDoctos, {}, f.serie, f.folio), *t.impDoctos,
                           f.taxes);
  readEarlierNotes(t, f);
  // The invoice is receivable when at least one receivables row carries its series and folio.
  f.receivable = !data::rowsUnder(*t.cxcDocs, "Folios",
                                  padded(*t.cxcDocs, "SERIE", f.serie) + padded(*t.cxcDocs, "FOLIO", f.folio))
                      .empty();
  return f;
}

std::optional<documents::DatosDocumentoMas> readNoteMoreData(NoteTables& t, const std::string& serie,
                                                             const std::string& folio) {
  // Reads the note's extra data from NotaCred and the customers table; empty when there is none.
  return documents::readMoreData(t.source, *t.notaCred, *t.clientes, serie, folio);
}

}  // namespace noravik::credit_notes
