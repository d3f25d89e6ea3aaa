/*
 * Computes, reads and stores an invoice's local taxes. Calcular rounds each rate to 2 decimals,
 * recomputes every amount that has a rate from the net subtotal, and adds transferred amounts to
 * the total or subtracts withheld ones. Reads and saves find rows by the document's key. A save
 * deletes that document's rows and appends the kept taxes in one transaction.
 */
#include "complements/impuestos_locales.h"

#include "data/row_fields.h"
#include "foundation/text/chars.h"

namespace noravik::complements {

using core::Decimal;

Decimal tasaLocal(const Decimal& porcentaje) {
  return porcentaje.round(2);
}

Decimal montoImpuestoLocal(const Decimal& subtotalNeto, const Decimal& porcentaje) {
  // The subtotal is rounded before the multiplication. Example: 1000.456 becomes 1000.46, times
  // 3.5 is 3501.61, and dividing by 100 at 2 decimals gives 35.02.
  return Decimal::divide(subtotalNeto.round(2) * tasaLocal(porcentaje), Decimal(100), 2);
}

Decimal Calcular(Decimal nTotal, std::vector<ImpuestoLocal>& impuestos, const Decimal& subtotalNeto) {
  for (ImpuestoLocal& i : impuestos) {
    // A zero rate keeps the amount already held, so an amount typed without a rate still counts
    // toward the total.
    if (!i.porcentaje.isZero()) i.monto = montoImpuestoLocal(subtotalNeto, i.porcentaje);
    if (i.tipo == 'R')
      nTotal -= i.monto;
    else
      nTotal += i.monto;
  }
  return nTotal;
}

std::vector<ImpuestoLocal> leerImpuestosLocales(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  std::vector<ImpuestoLocal> out;
  forEachRowOf(ds, clave, [&] {
    const std::string tipo = data::textField(ds, "TIPO");
    // Any stored type other than "R" comes back as 'T'.
    out.push_back({tipo == "R" ? 'R' : 'T', data::textField(ds, "DESCRIP"), data::numberField(ds, "PORCENT"),
                   data::numberField(ds, "MONTO")});
  });
  return out;
}

void grabarImpuestosLocales(data::TDBFDataSet& ds, const DocumentoClave& clave,
                            const std::vector<ImpuestoLocal>& impuestos) {
  inTransaction(ds, [&] {
    deleteRowsOf(ds, clave);
    for (const ImpuestoLocal& i : impuestos) {
      const std::string descripcion(foundation::trimBlanks(i.descripcion));
      // A tax whose trimmed description is blank is not written, so clearing the description drops
      // that tax at the next save.
      if (descripcion.empty()) continue;
      appendRow(ds, clave, [&](data::TDBFDataSet& row) {
        row.FieldPut("TIPO", std::string(1, i.tipo == 'R' ? 'R' : 'T'));
        row.FieldPut("DESCRIP", descripcion);
        row.FieldPut("PORCENT", tasaLocal(i.porcentaje));
        row.FieldPut("MONTO", i.monto.round(2));
      });
    }
  });
}

}  // namespace noravik::complements
