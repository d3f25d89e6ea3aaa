#include "sales/line_sources.h"

#include <string>

#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "sales/tax_rows.h"

namespace noravik::sales {

using core::Decimal;

namespace {

std::string text(const data::TDBFDataSet& ds, std::string_view field) {
  if (!ds.IsField(field)) return {};
  const core::Value v = ds.FieldGet(field);
  return v.isText() ? std::string(foundation::trimRightBlanks(v.asText())) : std::string();
}

bool logical(const data::TDBFDataSet& ds, std::string_view field) {
  if (!ds.IsField(field)) return false;
  const core::Value v = ds.FieldGet(field);
  return v.isLogical() && v.asLogical();
}

}  // namespace

SalesLine LEEFACTURAPARTIDAS(const data::TDBFDataSet& p) {
  SalesLine l = PARTIDANUEVA();
  l.codigo = text(p, "CVEPROSER");
  if (foundation::appdataGet<bool>("Config_ClavePartida", false)) l.clave = text(p, "CODIGO");
  l.cantidad = numberField(p, "CANTIDAD");
  l.unidad = text(p, "UNIMEDCVE");
  l.descripcion = text(p, "DESCRIP");
  l.tasaIVA = numberField(p, "IVA");
  l.precio = l.precioNeto = l.precioMinimo = numberField(p, "PRECIO");
  l.precioPendiente = false;
  l.importe = l.cantidad * l.precio;
  l.comentario = text(p, "COMENTARIO");
  l.tieneComentario = !foundation::trimBlanks(l.comentario).empty();
  l.cuotaIEPS = numberField(p, "IEPS");
  l.descuento = numberField(p, "DESCTOTASA");
  l.tasaISH = numberField(p, "ISH") * 100;
  l.tasaRetISR = numberField(p, "ISRRTASA");
  l.montoRetISR = numberField(p, "ISR_RET");
  l.tasaRetIVA = numberField(p, "IVARTASA");
  l.montoRetIVA = numberField(p, "IVA_RET");
  l.tasaIEPS = numberField(p, "IEPSTASA");
  l.montoIEPS = numberField(p, "IEPS_MTO");
  l.alumno = text(p, "ALUMNO");
  l.predial = text(p, "PREDIAL");
  l.exento = logical(p, "EXENTO");
  l.claveProdServ = l.codigo;
  l.claveUnidad = l.unidad;
  return l;
}

SalesLine PARTIDANOTAGLOBAL(const data::TDBFDataSet& n, std::string_view versionXML) {
  SalesLine l = PARTIDANUEVA(1);
  if (versionXML == "CFDV4.0" || versionXML == "CFDV3.3") {
    l.unidad = "NA";
    l.claveProdServ = "01010101";
    l.claveUnidad = "ACT";
  }
  l.codigo = foundation::leftChars(foundation::trimBlanks(text(n, "SERIE")), 6) +
             std::string(foundation::trimBlanks(text(n, "FOLIO")));
  l.descripcion = "VENTA";
  l.tasaIVA = numberField(n, "IVATASA") * 100;
  const Decimal subtotal = numberField(n, "SUBTOTAL");
  l.precioNeto = l.precio = l.precioMinimo = l.importe = l.precioTope = subtotal;
  l.costo = numberField(n, "SUBTCOSTO");
  l.montoIVA = numberField(n, "IVA");
  l.montoDescuento = numberField(n, "DESC1_IMP");
  l.descuento = Decimal::divideOrZero(l.montoDescuento, subtotal);
  l.tasaIEPS = numberField(n, "IEPSTASA");
  l.montoIEPS = numberField(n, "IEPS_MTO");
  l.precioPendiente = false;
  return l;
}

}  // namespace noravik::sales
