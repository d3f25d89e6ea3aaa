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

bool siSetting(const char* name) {
  const Value v = foundation::APPDATA().get(name, Value());
  if (v.isLogical()) return v.asLogical();
  return v.isText() && trimmed(v.asText()) == "Si";
}

}  // namespace

std::string formKey(const std::string& concepto) {
  const std::string t = trimmed(concepto);
  const size_t end = t.find_first_of(" -:");
  return end == std::string::npos ? t : t.substr(0, end);
}

std::string trimmed(const std::string& s) {
  return std::string(foundation::trimBlanks(s));
}

std::string padded(const TDBFDataSet& ds, const char* field, const std::string& text) {
  const size_t width = static_cast<size_t>(std::max(ds.FieldObject(field).length, 0));
  std::string s = text.substr(0, std::min(text.size(), width));
  s.resize(width, ' ');
  return s;
}

NoteTables NoteTables::open(const std::shared_ptr<data::TDataSource>& source) {
  NoteTables t;
  t.source = source;
  auto use = [&](const char* table) {
    auto ds = data::ZDBUSE(table, true, source);
    if (!ds) throw core::Error("No se pudo abrir la tabla " + std::string(table) + ".", "Notas de Crédito");
    return ds;
  };
  t.params = use("Params");
  t.facturas = use("Facturas");
  t.factPar = use("FactPar");
  t.cfdDocs = use("CFDDocs");
  t.cajaPago = use("CajaPago");
  t.clientes = use("Clientes");
  t.cxcDocs = use("CxCDocs");
  t.cuenxCob = use("CuenxCob");
  t.concepto = use("Concepto");
  t.mostrado = use("Mostrado");
  t.notaCred = use("NotaCred");
  t.nCredPar = use("NCredPar");
  t.impParts = use("ImpParts");
  t.impDoctos = use("ImpDoctos");
  return t;
}

receivables::LedgerTables NoteTables::ledgerTables() const {
  receivables::LedgerTables lt;
  lt.source = source;
  lt.clientes = clientes;
  lt.facturas = facturas;
  lt.cxcDocs = cxcDocs;
  lt.cuenxCob = cuenxCob;
  lt.params = params;
  lt.concepto = concepto;
  return lt;
}

std::vector<TDBFDataSet*> NoteTables::all() const {
  return {params.get(),   facturas.get(), factPar.get(),  cfdDocs.get(),  cajaPago.get(),
          clientes.get(), cxcDocs.get(),  cuenxCob.get(), concepto.get(), mostrado.get(),
          notaCred.get(), nCredPar.get(), impParts.get(), impDoctos.get()};
}

bool NoteTables::lock(TDBFDataSet& ds, uint32_t recno) {
  if (!ds.RecLock(recno)) return false;
  locked.emplace_back(&ds, recno);
  ds.Goto(recno);  // as stored now that it is held
  return true;
}

void NoteTables::releaseLocks() {
  for (const auto& [ds, recno] : locked) ds->RecUnLock(recno);
  locked.clear();
}

namespace {

// The fields put into the row in edit and the row written; a refused value gives the edit up.
void putAndPost(TDBFDataSet& ds, const Fields& fields, const std::string& what) {
  try {
    for (const auto& [name, value] : fields)
      if (ds.IsField(name)) ds.FieldPut(name, value);
  } catch (...) {
    ds.Cancel();
    throw;
  }
  if (!ds.Update(true)) throw core::Error("No se pudo grabar " + what + " de " + ds.cName + ".");
}

}  // namespace

uint32_t appendRow(TDBFDataSet& ds, const Fields& fields) {
  if (!ds.AddNew()) throw core::Error("No se pudo agregar un registro a " + ds.cName + ".");
  putAndPost(ds, fields, "un registro nuevo");
  return ds.RecNo();
}

void editRow(TDBFDataSet& ds, uint32_t recno, const Fields& fields) {
  ds.Goto(recno);
  if (ds.Eof() || !ds.Edit())
    throw core::Error("No se pudo bloquear el registro " + std::to_string(recno) + " de " + ds.cName +
                      ": otra terminal lo está usando.");
  putAndPost(ds, fields, "el registro");
}

std::string walkInKey(const TDBFDataSet& clientes) {
  std::string clave = trimmed(foundation::appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  const int width = clientes.FieldObject("CLAVE").length;
  if (!clave.empty() && clave.find_first_not_of("0123456789") == std::string::npos &&
      static_cast<int>(clave.size()) < width)
    clave.insert(0, static_cast<size_t>(width) - clave.size(), '0');
  return clave;
}

uint32_t invoiceRecno(NoteTables& t, const std::string& serie, const std::string& folio) {
  const auto rows = data::rowsUnder(
      *t.facturas, "Folios", padded(*t.facturas, "SERIE", serie) + padded(*t.facturas, "FOLIO", folio));
  return rows.empty() ? 0 : rows.front();
}

Decimal customerSaldo(NoteTables& t, const std::string& cliente) {
  TDBFDataSet& c = *t.clientes;
  c.OrdSetFocus("Clave", {}, false);
  return c.Seek(Value(padded(c, "CLAVE", cliente))) ? numberField(c, "SALDO") : Decimal();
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

std::optional<invoices::DatosDocumentoMas> readMoreData(const std::shared_ptr<data::TDataSource>& source,
                                                        TDBFDataSet& n, TDBFDataSet& c,
                                                        const std::string& serie, const std::string& folio) {
  const auto found = data::rowsUnder(n, "Folios", padded(n, "SERIE", serie) + padded(n, "FOLIO", folio));
  if (found.empty()) return std::nullopt;
  data::ScopedDataSetState keep(n);
  n.Goto(found.front());
  invoices::DatosDocumentoMas d;
  d.serie = textField(n, "SERIE");
  d.folio = textField(n, "FOLIO");
  d.status = textField(n, "STATUS");
  d.fCancelada = data::dateField(n, "FCANCELADA");
  d.comCancela = textField(n, "COMCANCELA");
  c.OrdSetFocus("Clave", {}, false);
  if (c.Seek(Value(storedText(n, "CLIENTE")))) d.nombreCliente = textField(c, "NOMBRE");
  // Only this document's mails: the rows of its own series and folio.
  auto mails = data::ZDBUSE("CFDMail", true, source);
  if (mails)
    for (uint32_t r : data::rowsUnder(*mails, "Folios", storedText(n, "SERIE") + storedText(n, "FOLIO"))) {
      mails->Goto(r);
      d.relacionados.push_back({textField(*mails, "USUARIO"), textField(*mails, "CORREO"),
                                foundation::ZDTOSTR(data::dateField(*mails, "FECHA"), "dd-mmm-yyyy"),
                                textField(*mails, "HORA"), std::nullopt});
    }
  return d;
}

std::optional<invoices::DatosDocumentoMas> readNoteMoreData(NoteTables& t, const std::string& serie,
                                                            const std::string& folio) {
  return readMoreData(t.source, *t.notaCred, *t.clientes, serie, folio);
}

std::pair<std::string, std::string> documentFolio(NoteTables& t, const FolioCounter& c, bool take) {
  // Approved folio ranges need the series table, which this edition does not install.
  if (siSetting("CFD_FoliosSAT")) {
    if (take) throw core::Error(c.sinFolios, c.context);
    return {};
  }
  TDBFDataSet& p = *t.params;
  if (take && !p.FilLock())
    throw core::Error("No se pudo bloquear la tabla de folios: otra terminal la está usando.", c.context);
  data::ScopedDataSetState keep(p);
  p.GoTop();
  if (p.Eof()) {
    if (take) throw core::Error(c.sinFolios, c.context);
    return {};
  }
  std::string serie = textField(p, c.serieField);
  if (serie.empty() && c.fallbackSerieField) serie = textField(p, c.fallbackSerieField);
  const int digits = foundation::appdataGet<int>("nFolioDigs", 6);
  std::string folio = textField(p, c.folioField);
  TDBFDataSet& n = *c.documents;
  n.OrdSetFocus("Folios", {}, false);
  do {
    try {
      folio = foundation::ZFILLZERO(folio, digits, Decimal(1));
    } catch (const core::NumericError&) {
      folio = std::string(static_cast<size_t>(digits), '9');
    }
    if (folio.find_first_not_of('9') == std::string::npos) {
      const std::string limit = "El Límite de Folios se ha alcanzado,\r\nFolio: " + folio + "\r\n" +
                                "Notifique a Administración para cambio de Serie";
      if (take) throw core::Error(limit, c.context);
      return {serie, {}};
    }
  } while (n.Seek(Value(padded(n, "SERIE", serie) + padded(n, "FOLIO", folio))));
  if (take) {
    editRow(p, p.RecNo(), {{c.folioField, folio}});
    p.FilUnlock();  // the transaction keeps the lock until it ends
  }
  return {serie, folio};
}

std::pair<std::string, std::string> noteFolio(NoteTables& t, bool take) {
  return documentFolio(
      t, {"SERIENCRED", "SERIE", "FOLNOTACRD", t.notaCred.get(), kSinFoliosNota, kFolioContext}, take);
}

}  // namespace noravik::credit_notes
