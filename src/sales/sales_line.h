#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "sales/tax_table.h"

namespace noravik::sales {

// One line of a sales document. The element numbers are the interface: the grid shows column N as
// element N, and the save, the print data and the XML builders address the line by them.
struct SalesLine {
  enum Element : int {
    kCodigo = 1,           // code; in a CFDI invoice the SAT product/service key
    kClave = 2,            // own product key
    kCantidad = 3,         // quantity
    kUnidad = 4,           // unit; in a CFDI invoice the SAT unit key
    kDescripcion = 5,      // description
    kDescuento = 6,        // discount: percent, or amount per unit in discount mode 2
    kTasaIVA = 7,          // IVA rate, percent
    kTasaIEPS = 8,         // IEPS rate, fraction
    kTasaISH = 9,          // ISH rate, percent
    kTasaRetIVA = 10,      // IVA retention rate, percent
    kTasaRetISR = 11,      // ISR retention rate, percent
    kCuotaIEPS = 12,       // fuel IEPS quota per unit
    kPredial = 13,         // property-tax account
    kPrecioNeto = 14,      // net price shown (with taxes when the taxes-included switch is on)
    kImporte = 15,         // line amount
    kAlumno = 16,          // student CURP
    kComentario = 17,      // comment or long description
    kPrecio = 18,          // unit price
    kImagen = 19,          // picture file name
    kPrecioMinimo = 20,    // minimum price (0: none)
    kCosto = 21,           // unit cost (0: none)
    kImpuestos = 22,       // the line's tax table
    kMontoIVA = 23,        // IVA amount
    kMontoCuotaIEPS = 24,  // fuel IEPS quota amount
    kDescuentoPermitido = 25,
    kMontoDescuento = 26,
    kMontoISH = 27,
    kMontoRetISR = 28,
    kMontoRetIVA = 29,
    kMontoIEPS = 30,
    kTieneComentario = 31,
    kPrecioTope = 32,  // price cap
    kExento = 33,      // IVA-exempt line
    kClaveProdServ = 34,
    kClaveUnidad = 35,
    kReservado36 = 36,
    kReservado37 = 37,
    kLista38 = 38,
    kPrecioPendiente = 45,  // the price is still to come from the catalog when the code is confirmed
    kEditable = 46,         // the line may be edited and deleted
    kTexto47 = 47,
    kCostoTope = 48,  // the cost caps the price
  };
  static constexpr int kElements = 48;

  std::string codigo, clave;
  core::Decimal cantidad;
  std::string unidad, descripcion;
  core::Decimal descuento, tasaIVA, tasaIEPS, tasaISH, tasaRetIVA, tasaRetISR, cuotaIEPS;
  std::string predial;
  core::Decimal precioNeto, importe;
  std::string alumno, comentario;
  core::Decimal precio;
  std::string imagen;
  core::Decimal precioMinimo, costo;
  TaxTable impuestos = TaxTable::forLine();
  core::Decimal montoIVA, montoCuotaIEPS;
  bool descuentoPermitido = true;
  core::Decimal montoDescuento, montoISH, montoRetISR, montoRetIVA, montoIEPS;
  bool tieneComentario = false;
  core::Decimal precioTope;
  bool exento = false;
  std::string claveProdServ, claveUnidad;
  bool reservado36 = false, reservado37 = false;
  std::vector<core::Value> lista38;
  std::array<core::Value, 6> sinUso;
  bool precioPendiente = true;
  bool editable = true;
  std::string texto47;
  bool costoTope = false;

  // Element n as a value. Throws core::Error for a number outside 1..48 and for element 22 (the tax
  // table is read as `impuestos`).
  core::Value get(int n) const;
  // Sets element n from a value of its type (numbers from numbers or numeric text). Throws core::Error
  // for a number outside 1..48, for element 22 and for a value of another type.
  void set(int n, const core::Value& value);
};

// An empty line with `nCantidad` as its quantity.
SalesLine PARTIDANUEVA(const core::Decimal& nCantidad = {});

}  // namespace noravik::sales
