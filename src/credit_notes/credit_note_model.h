#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "documents/stored_invoice.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "sales/tax_table.h"

// A credit note as its editor page holds it, apart from any window: the credited invoice as the
// tables give it, the note's lines with their ceilings, the earlier notes of the invoice, the entry
// rules and the totals.
namespace noravik::credit_notes {

// The note's kind, as the type radio shows it and NotaCred.TIPO stores it.
enum class NoteKind { Devolucion, Porcentaje, Monto };
inline constexpr const char* kDevolucion = "Devolución";
inline constexpr const char* kPorcentaje = "%Descuento ";
inline constexpr const char* kMonto = "$Descuento";
const char* kindText(NoteKind kind);
char kindCode(NoteKind kind);  // 'D', 'C', 'M'
std::optional<NoteKind> kindFromCode(char code);

// Messages of the entry rules and of the save's checks under the invoice's lock.
inline constexpr const char* kMontoMaximo =
    "Se ha Superado el Monto Máximo de Descuento\r\nVerifique con Administración.";
inline constexpr const char* kMontoMaximoAbonos =
    "Se ha Superado el Monto Máximo de Descuento\r\nEl Documento de Venta ya cuenta con Abonos Aplicados, "
    "\r\nVerifique con Administración.";
inline constexpr const char* kCantidadDeseada = "Especifíque la Cantidad Deseada.";
inline constexpr const char* kNegativas = "No se Aceptan Cantidades Negativas.\r\nVerifique";
inline constexpr const char* kAvisoMonto =
    "Ya tiene Aplicado Nota de Crédito por Monto, \r\nsolo se pueden generar Notas por Descuento por "
    "Porcentaje o Monto";
inline constexpr const char* kCancelado = "se encuentra Cancelado.";
inline constexpr const char* kSaldado = "El documento se Encuentra Saldado.";
inline constexpr const char* kSinTimbre = "El Documento es Fiscal Digital y no Cuenta con Timbrado.";

// A line of the credited invoice (FactPar) with its tax rows, the template of a returned line.
struct InvoiceLine {
  std::string partida;  // PARTIDA, "00003"; a note's discount line has none
  std::string codigo, unidad, descripcion, claveProdServ, claveUnidad;
  core::Decimal cantidad, precio, costo, tasaIVA, tasaIEPS, montoIEPS, tasaISH, tasaDescuento, descuento;
  bool exento = false;
  sales::TaxTable impuestos = sales::TaxTable::forLine();  // its ImpParts rows, or its rates'
};

// A line of an earlier note of the same invoice (NCredPar).
struct EarlierLine {
  std::string partida, codigo;
  core::Decimal cantidad, precio;
};

// An earlier note of the invoice that is not cancelled.
struct EarlierNote {
  std::string serie, folio;
  NoteKind kind = NoteKind::Devolucion;
  core::Decimal descuento;  // the stored percentage (0 for the other kinds)
  core::Decimal subtotal, total;
  core::Decimal aplicado;  // what it lowered the invoice's balance by (APLFACTURA)
  std::string uuid;        // its stamped UUID; empty: not stamped
  std::vector<EarlierLine> lines;
  // The "Otras Notas" list's type text: "Devolución", "Monto: $0" or "Descuento:10".
  std::string typeText() const;
};

// The credited invoice as the tables hold it.
struct CreditedInvoice : documents::InvoiceHeader {
  std::string rfc;         // the customer's
  bool mostrador = false;  // the walk-in customer
  core::Date fecha;
  char condicion = 'C';          // 'C' cash, 'R' credit
  std::string formaPago = "01";  // the key of its cash-register payment
  core::Decimal subtotal, subtNeto, subtCosto, ivaTasa, descuento1, desc1Imp;
  core::Decimal ish, ishTasa, iepsTasa, iepsMonto, isrRetTasa, isrRet, ivaRetTasa, ivaRet;
  std::vector<InvoiceLine> lines;
  sales::TaxTable taxes{6};  // its document tax rows
  std::vector<EarlierNote> notes;
  bool receivable = false;  // a receivable document exists for it

  bool dollars() const;
  // What a new note may take from the invoice (notes, returns and balance already counted).
  core::Decimal remainingSubtotal() const;
  // The quantity of the invoice line still returnable.
  core::Decimal returnable(const InvoiceLine& line) const;
  // The highest percentage: balance / total × 100 when it was partly paid, else 100.
  core::Decimal maxPercentage() const;
  // True when payments (or notes) already lowered the balance below the total.
  bool partlyPaid() const;
  // The invoice as a note that substitutes its note of UUID `uuid` (relation "04") is measured
  // against: that note, to be cancelled once the substitute is stamped, left out of the notes and
  // what it lowered the balance by given back. Unchanged when none of its notes has that UUID.
  CreditedInvoice sustituyendo(const std::string& uuid) const;
};

// The refusal of picking `invoice` for a note, or an empty text: a cancelled invoice, a credit invoice
// already settled, and with electronic invoicing on a CFDI never stamped or a customer (not the
// walk-in one) whose RFC is empty or does not follow the SAT's anchored pattern.
std::string pickRefusal(const CreditedInvoice& invoice, bool electronica);

// One line of the note: the invoice line it gives back (or its discount line) as the note holds it,
// with the note's ceilings and amounts. The element numbers are the grid's columns and the print's
// interface.
struct NoteLine : InvoiceLine {
  enum Element : int {
    kCodigo = 1,
    kCantidad = 2,
    kUnidad = 3,
    kDescripcion = 4,
    kTasaIVA = 5,  // percent
    kPrecio = 6,
    kImporte = 7,
    kImagen = 8,
    kTopeCantidad = 9,
    kTopePrecio = 10,
    kCosto = 11,
    kCostoCargado = 12,
    kGuardada = 13,
    kTasaIEPS = 14,
    kMontoIEPS = 15,
    kTasaISH = 16,  // percent
    kMontoISH = 17,
    kClaveProdServ = 18,
    kClaveUnidad = 19,
    kTasaDescuento = 20,  // percent
    kDescuento = 21,
    kImpuestos = 22,
    kExento = 23,
    kMontoIVA = 24,
  };
  static constexpr int kElements = 24;

  core::Decimal importe;
  std::string imagen;
  core::Decimal topeCantidad, topePrecio, costoCargado;
  bool guardada = false;
  core::Decimal montoISH, montoIVA;
  // The base the line's taxes are measured against (the price ceiling when the line was loaded).
  core::Decimal topeBase;

  // Element n as a value (element 22 is `impuestos`). Throws core::Error outside 1..24 and for 22.
  core::Value get(int n) const;
};

// The note's totals as the page shows them.
struct NoteTotals {
  core::Decimal subtotal, iva, total, costo, ish, ieps, isrRetenido, ivaRetenido;
  std::vector<sales::TaxSummaryRow> resumen;
};

// The note being made from `invoice`: the lines of its kind (returns one per invoice line, discounts
// one "84111506"/"ACT" line), lowered by the invoice's earlier notes, and the entry rules.
class CreditNoteModel {
 public:
  CreditNoteModel() = default;
  CreditNoteModel(CreditedInvoice invoice, NoteKind kind);

  const CreditedInvoice& invoice() const { return invoice_; }
  NoteKind kind() const { return kind_; }
  // Payment form "30" (application of advances): percentage only, relation "07", use "S01".
  bool anticipo() const { return invoice_.formaPago == "30"; }
  // Relation type and CFDI use the note must carry (empty: the user's choice).
  std::string tipoRelacion() const { return anticipo() ? "07" : "01"; }
  std::string usoCfdiForzado() const { return anticipo() ? "S01" : std::string(); }
  // The payment form the note proposes: a note is paid in one go (PUE), so never "99" (to be
  // defined): "30" for an advance, the invoice's own form when it was paid with one, else "15"
  // (condonation) for an invoice whose form was left to be defined.
  std::string formaPagoSugerida() const;
  const std::string& warning() const { return warning_; }

  // Changes the kind: the lines are loaded again and lowered by the earlier notes. Payment form
  // "30" keeps the percentage kind.
  void setKind(NoteKind kind);

  std::vector<NoteLine>& lines() { return lines_; }
  const std::vector<NoteLine>& lines() const { return lines_; }
  const core::Decimal& porcentaje() const { return porcentaje_; }
  const NoteTotals& totals() const { return totals_; }
  const sales::TaxTable& impuestos() const { return impuestos_; }

  // The entry rules; each answers the refusal to show, or an empty text when the value was taken.
  // A percentage on change (a note above the balance is refused and the percentage put back).
  std::string setPorcentaje(const core::Decimal& porcentaje);
  // An amount on leaving its field; refused above the line's ceiling (reset to 0).
  std::string setMonto(const core::Decimal& monto);
  // The quantity of returned line `index` (0-based) on leaving its cell; above the ceiling the
  // ceiling is put back.
  std::string setCantidad(size_t index, const core::Decimal& cantidad);

  // Returned line `index` (0-based) left out of the note, its totals and taxes following; false for
  // a discount or an index past the lines.
  bool removeLine(size_t index);

  // Lines, taxes and totals computed again.
  void calcula();
  // Lines of quantity 0 or less removed (the save's first step).
  void removeEmptyLines();

  // The refusal of saving this note against `fresh` (the invoice read again under its lock), or an
  // empty text: a returned quantity above what is still returnable, a discount above what is still
  // creditable, a note above a partly paid balance.
  std::string exceeds(const CreditedInvoice& fresh) const;

 private:
  void loadLines();
  void applyEarlierNotes();
  void lineTaxes(NoteLine& l) const;

  CreditedInvoice invoice_;
  NoteKind kind_ = NoteKind::Devolucion;
  std::vector<NoteLine> lines_;
  core::Decimal porcentaje_;
  std::string warning_;
  NoteTotals totals_;
  sales::TaxTable impuestos_{6};
};

// The save button's state (its rule as the page applies it): a customer and at least one line; a
// picked document or a comment; the kind's amount above 0; a total above 0; a checked document; a
// valid folio.
struct SaveState {
  bool cliente = false;
  bool lineas = false;
  bool documento = false;  // the document field, the picked invoices or the comment
  NoteKind kind = NoteKind::Devolucion;
  core::Decimal porcentaje;
  core::Decimal total;
  bool validaProcede = true;  // still true until a credited document was checked
  bool folioValido = true;
  bool grabando = false;
};
bool canSave(const SaveState& s);

}  // namespace noravik::credit_notes
