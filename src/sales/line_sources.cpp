/*
 * Turns stored rows into SalesLine values: one line per stored invoice line, and one line per
 * sales note for a global invoice. Both functions start from the PARTIDANUEVA defaults and copy
 * fields across. Neither runs the document's tax calculations, so the amounts stay as they were
 * read until a caller recalculates them.
 */
#include "sales/line_sources.h"

#include <string>

#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "sales/row_fields.h"

namespace noravik::sales {

using core::Decimal;

SalesLine LEEFACTURAPARTIDAS(const data::TDBFDataSet& p) {
  SalesLine l = PARTIDANUEVA();
  l.codigo = textField(p, "CVEPROSER");
  if (foundation::appdataGet<bool>("Config_ClavePartida", false)) l.clave = textField(p, "CODIGO");
  l.cantidad = numberField(p, "CANTIDAD");
  l.unidad = textField(p, "UNIMEDCVE");
  l.descripcion = textField(p, "DESCRIP");
  l.tasaIVA = numberField(p, "IVA");
  // Price, net price and minimum price all take the stored price, so CalculaTotal's "below minimum
  // price" check never fires for a reloaded line.
  l.precio = l.precioNeto = l.precioMinimo = numberField(p, "PRECIO");
  l.precioPendiente = false;
  // The amount is quantity times price, with no taxes or discount, until the line is recalculated.
  l.importe = l.cantidad * l.precio;
  l.comentario = textField(p, "COMENTARIO");
  l.tieneComentario = !foundation::trimBlanks(l.comentario).empty();
  l.cuotaIEPS = numberField(p, "IEPS");
  l.descuento = numberField(p, "DESCTOTASA");
  // ISH is stored as a fraction and the line holds a percent, for example 0.03 becomes 3.
  // CARGAIMPUESTOSPARTIDA later turns it back into a fraction.
  l.tasaISH = numberField(p, "ISH") * 100;
  l.tasaRetISR = numberField(p, "ISRRTASA");
  l.montoRetISR = numberField(p, "ISR_RET");
  l.tasaRetIVA = numberField(p, "IVARTASA");
  l.montoRetIVA = numberField(p, "IVA_RET");
  l.tasaIEPS = numberField(p, "IEPSTASA");
  l.montoIEPS = numberField(p, "IEPS_MTO");
  l.alumno = textField(p, "ALUMNO");
  l.predial = textField(p, "PREDIAL");
  l.exento = logicalField(p, "EXENTO");
  // The SAT product and unit keys are copied from the line's code and unit.
  l.claveProdServ = l.codigo;
  l.claveUnidad = l.unidad;
  return l;
}

SalesLine PARTIDANOTAGLOBAL(const data::TDBFDataSet& n, std::string_view versionXML) {
  SalesLine l = PARTIDANUEVA(1);
  // Only CFDI 4.0 and 3.3 get these fixed SAT keys. Other versions keep the PARTIDANUEVA(1)
  // defaults.
  if (versionXML == "CFDV4.0" || versionXML == "CFDV3.3") {
    l.unidad = "NA";
    l.claveProdServ = "01010101";
    l.claveUnidad = "ACT";
  }
  // The code is the trimmed series cut to 6 characters, followed by the trimmed folio.
  l.codigo = foundation::leftChars(foundation::trimBlanks(textField(n, "SERIE")), 6) +
             std::string(foundation::trimBlanks(textField(n, "FOLIO")));
  l.descripcion = "VENTA";
  // IVATASA is a fraction, so multiplying by 100 gives a percent, for example 0.16 becomes 16.
  l.tasaIVA = numberField(n, "IVATASA") * 100;
  const Decimal subtotal = numberField(n, "SUBTOTAL");
  l.precioNeto = l.precio = l.precioMinimo = l.importe = l.precioTope = subtotal;
  l.costo = numberField(n, "SUBTCOSTO");
  l.montoIVA = numberField(n, "IVA");
  l.montoDescuento = numberField(n, "DESC1_IMP");
  // The discount is held as a fraction of the subtotal: 10 off a subtotal of 200 gives 0.05. A
  // zero subtotal gives 0.
  l.descuento = Decimal::divideOrZero(l.montoDescuento, subtotal);
  l.tasaIEPS = numberField(n, "IEPSTASA");
  l.montoIEPS = numberField(n, "IEPS_MTO");
  l.precioPendiente = false;
  return l;
}

}  // namespace noravik::sales
