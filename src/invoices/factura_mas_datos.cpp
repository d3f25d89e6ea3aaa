#include "invoices/factura_mas_datos.h"

#include <algorithm>
#include <exception>

#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/logs/debug.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "invoices/invoice_helpers.h"
#include "platform/core/error.h"
#include "receivables/trimmed.h"

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using data::TDBFDataSet;
using receivables::trimmed;

namespace {

std::string fecha(const TDBFDataSet& ds, const char* field) {
  return foundation::ZDTOSTR(data::dateField(ds, field), "dd-mmm-yyyy");
}

// One block of the dialog: a table that cannot be read leaves it out, and the rest still shows.
template <class F>
void guarded(const char* block, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Más datos, ") + block + ": " + e.what());
  }
}

std::shared_ptr<TDBFDataSet> table(const std::shared_ptr<data::TDataSource>& source, const char* name) {
  auto t = data::ZDBUSE(name, true, source);
  if (!t) throw core::Error(std::string("No se pudo abrir ") + name);
  return t;
}

const char* origen(const std::string& procede) {
  if (procede == "C") return "Cotización";
  if (procede == "N") return "Nota Venta";
  return "Directa";
}

// The mails the document of stored series and folio `key` was sent to: user, address, date, time.
void correos(const std::shared_ptr<data::TDataSource>& source, const std::string& key,
             std::vector<FilaRelacionada>& rows) {
  guarded("correos", [&] {
    auto m = table(source, "CFDMail");
    m->OrdSetFocus("Folios", {}, false);
    if (!m->Seek(Value(key))) return;
    for (; !m->Eof() && data::storedText(*m, "SERIE") + data::storedText(*m, "FOLIO") == key; m->Skip()) {
      if (m->Deleted()) continue;
      rows.push_back({trimmed(data::storedText(*m, "USUARIO")), trimmed(data::storedText(*m, "CORREO")),
                      fecha(*m, "FECHA"), trimmed(data::storedText(*m, "HORA")), std::nullopt});
    }
  });
}

// The band and cancellation of the document the header data set `h` stands on.
void leeBanda(const std::shared_ptr<data::TDataSource>& source, const TDBFDataSet& h, DatosDocumentoMas& d) {
  d.serie = trimmed(data::storedText(h, "SERIE"));
  d.folio = trimmed(data::storedText(h, "FOLIO"));
  d.status = data::textField(h, "STATUS");
  d.fCancelada = data::dateField(h, "FCANCELADA");
  d.comCancela = data::textField(h, "COMCANCELA");
  guarded("cliente", [&] {
    auto c = table(source, "Clientes");
    c->OrdSetFocus("Clave", {}, false);
    if (c->Seek(Value(data::storedText(h, "CLIENTE"))))
      d.nombreCliente = trimmed(data::storedText(*c, "NOMBRE"));
  });
}

}  // namespace

std::optional<DatosDocumentoMas> leeDocumentoMas(const std::shared_ptr<data::TDataSource>& source,
                                                 const std::string& tabla, const std::string& serie,
                                                 const std::string& folio) {
  auto h = table(source, tabla.c_str());
  h->OrdSetFocus("Folios", {}, false);
  auto pad = [&](const char* field, std::string text) {
    text.resize(static_cast<size_t>(std::max(h->FieldObject(field).length, 0)), ' ');
    return text;
  };
  if (!h->Seek(Value(pad("SERIE", trimmed(serie)) + pad("FOLIO", trimmed(folio))))) return std::nullopt;
  DatosDocumentoMas d;
  leeBanda(source, *h, d);
  correos(source, data::storedText(*h, "SERIE") + data::storedText(*h, "FOLIO"), d.relacionados);
  return d;
}

std::optional<DatosFacturaMas> leeFacturaMas(
    const std::shared_ptr<data::TDataSource>& source, const std::string& serie, const std::string& folio,
    const std::optional<std::string>& proveedor,
    const std::function<std::string(const std::string&)>& formaPago) {
  auto f = openInvoice(source, serie, folio);
  if (!f) return std::nullopt;
  DatosFacturaMas d;
  leeBanda(source, *f, d);
  d.condicion = data::textField(*f, "CONDICION");
  const std::string key = data::storedText(*f, "SERIE") + data::storedText(*f, "FOLIO");

  auto& rows = d.relacionados;
  if (proveedor) rows.push_back({"P.A.C.", *proveedor, {}, {}, std::nullopt});

  const std::string procede = data::textField(*f, "PROCEDE");
  if (!procede.empty())
    rows.push_back({origen(procede), trimmed(data::storedText(*f, "DOCUMENTO")), {}, {}, std::nullopt});

  guarded("notas de crédito", [&] {
    auto n = table(source, "NotaCred");
    n->OrdSetFocus("Factura", {}, false);
    if (!n->Seek(Value(key))) return;
    for (; !n->Eof() && data::storedText(*n, "DOCTOSERIE") + data::storedText(*n, "DOCTOFOLIO") == key;
         n->Skip()) {
      if (n->Deleted() || data::textField(*n, "STATUS") == "C") continue;
      rows.push_back({"Nota Crédito",
                      trimmed(data::storedText(*n, "SERIE")) + trimmed(data::storedText(*n, "FOLIO")),
                      fecha(*n, "FECHA"),
                      {},
                      data::numberField(*n, "TOTAL")});
    }
  });

  guarded("recibos de pago", [&] {
    auto r = table(source, "CFDPgRel");
    r->OrdSetFocus("RelDoctos", {}, false);
    const std::string relKey = data::storedText(*f, "ALMACEN") + key;
    if (!r->Seek(Value(relKey))) return;
    for (; !r->Eof() && data::storedText(*r, "RELALMACEN") + data::storedText(*r, "RELSERIE") +
                                data::storedText(*r, "RELFOLIO") ==
                            relKey;
         r->Skip()) {
      if (r->Deleted()) continue;
      rows.push_back({"Recibo Pago",
                      trimmed(data::storedText(*r, "SERIE")) + trimmed(data::storedText(*r, "FOLIO")),
                      {},
                      {},
                      data::numberField(*r, "PAGADO")});
    }
  });

  if (!data::numberField(*f, "COMISION").isZero())
    rows.push_back({"Comisión:", {}, {}, {}, data::numberField(*f, "COMISION_M")});

  correos(source, key, rows);

  // Costs and payments.
  d.pagos.push_back({"Costo $:", data::numberField(*f, "SUBTCOSTO")});
  if (f->IsField("UTILIDAD_T") && f->IsField("UTILIDAD_M")) {
    d.pagos.push_back({"Utilidad", std::nullopt});
    d.pagos.push_back({"           %", data::numberField(*f, "UTILIDAD_T") * Decimal(100)});
    d.pagos.push_back({"           $", data::numberField(*f, "UTILIDAD_M")});
  }
  d.pagos.push_back({"", std::nullopt});
  d.pagos.push_back({"Caja:", std::nullopt});
  guarded("caja", [&] {
    auto c = table(source, "CajaPago");
    c->OrdSetFocus("Folios", {}, false);
    const std::string cajaKey = "f" + key;
    Decimal cambio;
    if (c->Seek(Value(cajaKey)))
      for (; !c->Eof() && data::storedText(*c, "TIPODOC") + data::storedText(*c, "SERIE") +
                                  data::storedText(*c, "FOLIO") ==
                              cajaKey;
           c->Skip()) {
        if (c->Deleted()) continue;
        const std::string stored = trimmed(data::storedText(*c, "CONCEPTO"));
        const std::string clave = stored.substr(0, stored.find(' '));
        std::string nombre = formaPago ? formaPago(clave) : data::SQLFORMAPAGOLEE(Value(clave));
        d.pagos.push_back({nombre.empty() ? stored : nombre, data::numberField(*c, "MONTO")});
        cambio += data::numberField(*c, "CAMBIO");
      }
    d.pagos.push_back({"Cambio", cambio});
  });
  return d;
}

Decimal RecalculaCosto(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                       const std::string& folio) {
  auto f = openInvoice(source, serie, folio);
  if (!f) throw core::Error("No existe la Factura " + serie + folio + ".");
  auto lines = table(source, "FactPar");
  Decimal costo;
  writeLocked(*source, *f, [&] {
    costo = Decimal(0);
    forEachInvoiceLine(*lines, invoiceLineKey(*f), [&](TDBFDataSet& l) {
      costo += data::numberField(l, "COSTO") * data::numberField(l, "CANTIDAD");
    });
    return FieldValues{{"SUBTCOSTO", costo}};
  });
  return costo;
}

}  // namespace noravik::invoices
