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

using core::Decimal;
using core::Value;
using data::numberField;
using data::storedText;
using data::TDBFDataSet;
using data::textField;

namespace {

constexpr const char* kFolioContext = "Error al Generar Folio de Nota de Credito";

constexpr const char* kContexto = "Notas de Crédito";

}  // namespace

NoteTables NoteTables::open(const std::shared_ptr<data::TDataSource>& source) {
  NoteTables t;
  static_cast<documents::DocumentTables&>(t) = documents::DocumentTables::open(source, kContexto);
  t.notaCred = documents::openTable(source, "NotaCred", kContexto);
  t.nCredPar = documents::openTable(source, "NCredPar", kContexto);
  return t;
}

std::vector<TDBFDataSet*> NoteTables::all() const {
  std::vector<TDBFDataSet*> out = DocumentTables::all();
  out.push_back(notaCred.get());
  out.push_back(nCredPar.get());
  return out;
}

CreditedInvoice readCreditedInvoice(NoteTables& t, const std::string& serie, const std::string& folio) {
  const uint32_t recno = invoiceRecno(t, serie, folio);
  if (recno == 0)
    throw core::Error("No existe la factura " + trimmed(serie) + trimmed(folio) + ".", "Nota de Crédito");
  TDBFDataSet& h = *t.facturas;
  data::ScopedDataSetState keep(h);
  h.Goto(recno);
  CreditedInvoice f;
  f.recno = recno;
  f.almacen = storedText(h, "ALMACEN");
  f.serie = storedText(h, "SERIE");
  f.folio = storedText(h, "FOLIO");
  f.cliente = storedText(h, "CLIENTE");
  f.fecha = data::dateField(h, "FECHA");
  f.condicion = textField(h, "CONDICION") == "R" ? 'R' : 'C';
  f.status = textField(h, "STATUS");
  f.cfdi = textField(h, "CFDTIPO") == "2";
  f.moneda = textField(h, "MONEDA");
  f.tipoCambio = numberField(h, "TIPOCAMBIO");
  if (f.tipoCambio.sign() <= 0) f.tipoCambio = Decimal(1);
  f.total = numberField(h, "TOTAL");
  f.saldo = numberField(h, "SALDO");
  f.subtotal = numberField(h, "SUBTOTAL");
  f.subtNeto = numberField(h, "SUBTNETO");
  f.subtCosto = numberField(h, "SUBTCOSTO");
  f.ivaTasa = numberField(h, "IVATASA");
  f.descuento1 = numberField(h, "DESCUENTO1");
  f.desc1Imp = numberField(h, "DESC1_IMP");
  f.ish = numberField(h, "ISH");
  f.ishTasa = numberField(h, "ISHTASA");
  f.iepsTasa = numberField(h, "IEPSTASA");
  f.iepsMonto = numberField(h, "IEPS");
  f.isrRetTasa = numberField(h, "ISRRTASA");
  f.isrRet = numberField(h, "ISR_RET");
  f.ivaRetTasa = numberField(h, "IVARTASA");
  f.ivaRet = numberField(h, "IVA_RET");
  {
    TDBFDataSet& c = *t.clientes;
    c.OrdSetFocus("Clave", {}, false);
    if (c.Seek(Value(padded(c, "CLAVE", f.cliente)))) f.rfc = textField(c, "RFC");
    f.mostrador = trimmed(f.cliente) == walkInKey(c);
  }

  // Its CFDI row (an invoice's, not a note's of the same series and folio).
  for (uint32_t r : data::rowsUnder(*t.cfdDocs, "Folios", f.serie + f.folio)) {
    TDBFDataSet& c = *t.cfdDocs;
    data::ScopedDataSetState k(c);
    c.Goto(r);
    if (!cfdi_services::filaCfdiDeClase(c, cfdi_services::invoiceKind())) continue;
    f.uuid = textField(c, "FOLFISCAL");
    f.usoCfdi = textField(c, "USOCFDI");
    f.metodoPago = textField(c, "METODOPAGO");
    break;
  }
  // Its payment form: its only cash row, else the largest.
  {
    TDBFDataSet& c = *t.cajaPago;
    Decimal largest(-1);
    for (uint32_t r : data::rowsUnder(c, "Folios", padded(c, "TIPODOC", "f") + f.serie + f.folio)) {
      data::ScopedDataSetState k(c);
      c.Goto(r);
      if (textField(c, "STATUS") == "C") continue;
      const Decimal monto = numberField(c, "MONTO");
      if (monto > largest && !formKey(textField(c, "CONCEPTO")).empty()) {
        largest = monto;
        f.formaPago = formKey(textField(c, "CONCEPTO"));
      }
    }
  }
  // Its lines with their tax rows, or their rates' taxes.
  {
    TDBFDataSet& p = *t.factPar;
    const std::string taxKey = sales::storedDocumentKey(*t.impParts, {}, f.serie, f.folio);
    for (uint32_t r : data::rowsUnder(p, "Folios", padded(p, "ALMACEN", f.almacen) + f.serie + f.folio)) {
      data::ScopedDataSetState k(p);
      p.Goto(r);
      sales::SalesLine s = sales::LEEFACTURAPARTIDAS(p);
      InvoiceLine l;
      l.partida = textField(p, "PARTIDA");
      const int partida = std::max(1, foundation::ZVAL(l.partida).toInt());
      if (!sales::LEEIMPUESTOSXPARTIDA("F", taxKey, *t.impParts, s.impuestos, s.codigo, partida))
        sales::SalesDocument::CARGAIMPUESTOSPARTIDA(s.codigo, s);
      const std::string codigo = textField(p, "CODIGO");
      l.codigo = codigo.empty() ? s.codigo : codigo;
      l.claveProdServ = textField(p, "CVEPROSER");
      l.claveUnidad = textField(p, "UNIMEDCVE");
      l.unidad = textField(p, "UNIMEDIDA");
      if (l.unidad.empty()) l.unidad = l.claveUnidad;
      l.descripcion = s.descripcion;
      l.cantidad = s.cantidad;
      l.precio = s.precio;
      l.costo = numberField(p, "COSTO");
      l.tasaIVA = s.tasaIVA;
      l.tasaIEPS = s.tasaIEPS;
      l.montoIEPS = s.montoIEPS;
      l.tasaISH = s.tasaISH;
      l.tasaDescuento = s.descuento;
      l.descuento = numberField(p, "DESCUENTO");
      l.exento = s.exento;
      l.impuestos = s.impuestos;
      f.lines.push_back(std::move(l));
    }
  }
  sales::LEEIMPUESTOSXDOCS("F", sales::storedDocumentKey(*t.impDoctos, {}, f.serie, f.folio), *t.impDoctos,
                           f.taxes);
  // Its notes in force, with their lines.
  {
    TDBFDataSet& n = *t.notaCred;
    for (uint32_t r :
         data::rowsUnder(n, "Factura", padded(n, "DOCTOSERIE", f.serie) + padded(n, "DOCTOFOLIO", f.folio))) {
      data::ScopedDataSetState k(n);
      n.Goto(r);
      if (textField(n, "STATUS") == "C") continue;
      EarlierNote e;
      e.serie = textField(n, "SERIE");
      e.folio = textField(n, "FOLIO");
      const std::string tipo = textField(n, "TIPO");
      e.kind = kindFromCode(tipo.empty() ? 'D' : tipo[0]).value_or(NoteKind::Devolucion);
      e.descuento = numberField(n, "DESCUENTO");
      e.subtotal = numberField(n, "SUBTOTAL");
      e.total = numberField(n, "TOTAL");
      TDBFDataSet& p = *t.nCredPar;
      for (uint32_t pr : data::rowsUnder(p, "Folios", storedText(n, "SERIE") + storedText(n, "FOLIO"))) {
        data::ScopedDataSetState kp(p);
        p.Goto(pr);
        e.lines.push_back({textField(p, "PARTIDA"), textField(p, "CODIGO"), numberField(p, "CANTIDAD"),
                           numberField(p, "PRECIO")});
      }
      f.notes.push_back(std::move(e));
    }
  }
  f.receivable = !data::rowsUnder(*t.cxcDocs, "Folios",
                                  padded(*t.cxcDocs, "SERIE", f.serie) + padded(*t.cxcDocs, "FOLIO", f.folio))
                      .empty();
  return f;
}

std::optional<invoices::DatosDocumentoMas> readNoteMoreData(NoteTables& t, const std::string& serie,
                                                            const std::string& folio) {
  return documents::readMoreData(t.source, *t.notaCred, *t.clientes, serie, folio);
}

std::pair<std::string, std::string> noteFolio(NoteTables& t, bool take) {
  return documents::documentFolio(
      *t.params, {"SERIENCRED", "SERIE", "FOLNOTACRD", t.notaCred.get(), kSinFoliosNota, kFolioContext},
      take);
}

}  // namespace noravik::credit_notes
