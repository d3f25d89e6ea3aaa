/*
 * Maps the numbered elements of a sales line onto its members and converts them to and from
 * generic values. `visitElement` is the one switch from number to member, and both `get` and `set`
 * go through it, so reading and writing cannot map a number differently. `get` wraps the member as
 * a Value. `set` converts the incoming Value to the member's type through `numberOf`, `textOf` or
 * `logicalOf`, which throw a core::Error naming the element on a mismatch.
 */
#include "sales/sales_line.h"

#include "platform/core/error.h"

namespace noravik::sales {

using core::Decimal;
using core::Value;

namespace {

// The element number goes into the message and into the error's argument list.
[[noreturn]] void badElement(int n, const char* what) {
  throw core::Error("Elemento " + std::to_string(n) + " de la partida " + what, "SalesLine",
                    {std::to_string(n)});
}

// Nil reads as zero and numeric text is parsed, so "12.5" gives 12.5. Text that does not parse,
// and any other type, throws.
Decimal numberOf(int n, const Value& v) {
  if (v.isNumber()) return v.asNumber();
  if (v.isNil()) return Decimal();
  if (v.isText()) {
    if (auto d = Decimal::parse(v.asText())) return *d;
  }
  badElement(n, "no es un número");
}

// Nil gives an empty text; numbers are not turned into text and throw.
std::string textOf(int n, const Value& v) {
  if (v.isText()) return v.asText();
  if (v.isNil()) return {};
  badElement(n, "no es un texto");
}

// Nil reads as false; any other non-logical value throws.
bool logicalOf(int n, const Value& v) {
  if (v.isLogical()) return v.asLogical();
  if (v.isNil()) return false;
  badElement(n, "no es lógico");
}

}  // namespace

// Each element once: its member, read and written through the same reference.
template <class Line, class Visit>
static auto visitElement(Line& l, int n, Visit&& visit) {
  // Every case returns the visitor's result and the throwing cases never return, so a visitor must
  // give one type for all members.
  switch (n) {
    case 1:
      return visit(l.codigo);
    case 2:
      return visit(l.clave);
    case 3:
      return visit(l.cantidad);
    case 4:
      return visit(l.unidad);
    case 5:
      return visit(l.descripcion);
    case 6:
      return visit(l.descuento);
    case 7:
      return visit(l.tasaIVA);
    case 8:
      return visit(l.tasaIEPS);
    case 9:
      return visit(l.tasaISH);
    case 10:
      return visit(l.tasaRetIVA);
    case 11:
      return visit(l.tasaRetISR);
    case 12:
      return visit(l.cuotaIEPS);
    case 13:
      return visit(l.predial);
    case 14:
      return visit(l.precioNeto);
    case 15:
      return visit(l.importe);
    case 16:
      return visit(l.alumno);
    case 17:
      return visit(l.comentario);
    case 18:
      return visit(l.precio);
    case 19:
      return visit(l.imagen);
    case 20:
      return visit(l.precioMinimo);
    case 21:
      return visit(l.costo);
    case 23:
      return visit(l.montoIVA);
    case 24:
      return visit(l.montoCuotaIEPS);
    case 25:
      return visit(l.descuentoPermitido);
    case 26:
      return visit(l.montoDescuento);
    case 27:
      return visit(l.montoISH);
    case 28:
      return visit(l.montoRetISR);
    case 29:
      return visit(l.montoRetIVA);
    case 30:
      return visit(l.montoIEPS);
    case 31:
      return visit(l.tieneComentario);
    case 32:
      return visit(l.precioTope);
    case 33:
      return visit(l.exento);
    case 34:
      return visit(l.claveProdServ);
    case 35:
      return visit(l.claveUnidad);
    case 36:
      return visit(l.reservado36);
    case 37:
      return visit(l.reservado37);
    case 38:
      return visit(l.lista38);
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 44:
      // Elements 39 to 44 share the `sinUso` array at index n − 39; element 41 is `sinUso[2]`.
      return visit(l.sinUso[static_cast<size_t>(n - 39)]);
    case 45:
      return visit(l.precioPendiente);
    case 46:
      return visit(l.editable);
    case 47:
      return visit(l.texto47);
    case 48:
      return visit(l.costoTope);
    case 22:
      badElement(n, "es la tabla de impuestos");
    default:
      badElement(n, "no existe");
  }
}

Value SalesLine::get(int n) const {
  return visitElement(*this, n, [](const auto& member) -> Value {
    using T = std::decay_t<decltype(member)>;
    // Only the list member becomes an array value; every other member is wrapped directly.
    if constexpr (std::is_same_v<T, std::vector<Value>>)
      return Value::array(member);
    else
      return Value(member);
  });
}

void SalesLine::set(int n, const Value& value) {
  visitElement(*this, n, [&](auto& member) {
    using T = std::decay_t<decltype(member)>;
    // `sinUso` slots are Values and take the incoming value of any type unchanged.
    if constexpr (std::is_same_v<T, Decimal>)
      member = numberOf(n, value);
    else if constexpr (std::is_same_v<T, std::string>)
      member = textOf(n, value);
    else if constexpr (std::is_same_v<T, bool>)
      member = logicalOf(n, value);
    else if constexpr (std::is_same_v<T, Value>)
      member = value;
    else {
      // The list member accepts only an array value.
      if (!value.isArray()) badElement(n, "no es una lista");
      member = value.asArray();
    }
  });
}

SalesLine PARTIDANUEVA(const Decimal& nCantidad) {
  // Every other member keeps its default, so a new line is editable, allows discounts and has its
  // price pending.
  SalesLine line;
  line.cantidad = nCantidad;
  return line;
}

}  // namespace noravik::sales
