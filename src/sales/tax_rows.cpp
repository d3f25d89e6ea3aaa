/*
 * Writes the tax rows of sales documents to DBF tables, reads them back, and builds tax tables
 * from catalog articles and stored sale rows. `GRABAIMPUESTOS` turns each entry of a TaxTable into
 * one row; `saveDocumentTaxes` calls it for each line and once for the document. The two readers
 * seek the first row of a key and read the following rows while their stored fields still
 * concatenate to that key. The keys are made by joining padded field texts, so the widths used to
 * write and to read must agree.
 */
#include "sales/tax_rows.h"

#include <string>
#include <vector>

#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "sales/row_fields.h"
#include "sales/sales_document.h"

namespace noravik::sales {

using core::Decimal;
using core::Value;

namespace {

// Pads with spaces up to the width and never truncates; a longer text is kept whole.
std::string padded(std::string_view text, int width) {
  std::string s(text);
  if (s.size() < static_cast<size_t>(width)) s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// A stored letter that is empty or starts with a blank gives the fallback, so such rows read as
// transferred, federal and rate-based.
char letter(const data::TDBFDataSet& ds, std::string_view field, char fallback) {
  const std::string s = storedText(ds, field);
  return s.empty() || s[0] == ' ' ? fallback : s[0];
}

// Compared with the key the readers seek, so the field order here must match theirs: document,
// warehouse, series, folio, and then code and line number for line rows.
std::string rowKey(const data::TDBFDataSet& ds, bool withLine) {
  std::string key = storedText(ds, "DOCUMENTO") + storedText(ds, "ALMACEN") + storedText(ds, "SERIE") +
                    storedText(ds, "FOLIO");
  if (withLine) key += storedText(ds, "CODIGO") + storedText(ds, "PARTIDA");
  return key;
}

}  // namespace

std::string storedDocumentKey(const data::TDBFDataSet& oDbf, std::string_view almacen, std::string_view serie,
                              std::string_view folio) {
  // Each part is padded to its field's length; series "A" in a 3-wide field becomes "A  ".
  return padded(almacen, oDbf.FieldObject("ALMACEN").length) +
         padded(serie, oDbf.FieldObject("SERIE").length) + padded(folio, oDbf.FieldObject("FOLIO").length);
}

void GRABAIMPUESTOS(std::string_view cTipo, std::string_view cSerie, std::string_view cFolio,
                    data::TDBFDataSet& oDbf, const TaxTable& hPartidas,
                    std::optional<std::string_view> cCodigo, std::optional<int> nPartida) {
  struct Row {
    Decimal monto, tasa, base;
  };
  // Every amount is checked against its field first: a value that does not fit stops the save
  // before anything is written.
  const data::FieldInfo monto = oDbf.FieldObject("MONTO"), tasa = oDbf.FieldObject("TASA"),
                        base = oDbf.FieldObject("BASE");
  // First pass: amounts and bases are rounded to 6 places and every value goes through `toField`
  // only for its check, so a value too large throws before any row is added.
  std::vector<Row> rows;
  for (const TaxEntry& e : hPartidas.entries()) {
    Row r{e.monto.round(6), e.tasa, e.base.round(6)};
    (void)r.monto.toField(monto.length, monto.decimals, "MONTO");
    (void)r.tasa.toField(tasa.length, tasa.decimals, "TASA");
    (void)r.base.toField(base.length, base.decimals, "BASE");
    rows.push_back(r);
  }
  // The line number is zero-filled to 5 places, so 7 becomes "00007", the same form
  // `LEEIMPUESTOSXPARTIDA` seeks.
  const std::string partida = nPartida ? foundation::ZFILLZERO(*nPartida, 5) : std::string();
  size_t i = 0;
  for (const TaxEntry& e : hPartidas.entries()) {
    const Row& r = rows[i++];
    // A row that cannot be added throws with the type, series and folio.
    if (!oDbf.FastAddNew())
      throw core::Error("No se pudo agregar el impuesto a " + oDbf.cName, "GRABAIMPUESTOS",
                        {std::string(cTipo), std::string(cSerie), std::string(cFolio)});
    try {
      oDbf.FieldPut("DOCUMENTO", std::string(cTipo));
      oDbf.FieldPut("SERIE", std::string(cSerie));
      oDbf.FieldPut("FOLIO", std::string(cFolio));
      if (cCodigo) oDbf.FieldPut("CODIGO", std::string(*cCodigo));
      if (nPartida) oDbf.FieldPut("PARTIDA", partida);
      oDbf.FieldPut("MONTO", r.monto);
      oDbf.FieldPut("TRASLRETEN", std::string(1, e.trasRet));
      oDbf.FieldPut("FEDLOC", std::string(1, e.fedLoc));
      oDbf.FieldPut("CLAVE", e.clave);
      oDbf.FieldPut("TASA", r.tasa);
      oDbf.FieldPut("FACTOR", std::string(1, e.factor));
      oDbf.FieldPut("BASE", r.base);
    } catch (...) {
      // The row is marked deleted; the caller's transaction, rolled back, takes it away.
      oDbf.FastUpdate();
      oDbf.Delete();
      throw;
    }
    oDbf.FastUpdate();
  }
}

void saveDocumentTaxes(std::string_view cTipo, std::string_view cSerie, std::string_view cFolio,
                       data::TDBFDataSet& impParts, data::TDBFDataSet& impDoctos, const SalesDocument& doc) {
  // `position` counts every line, zero-quantity ones included, so stored line numbers match
  // positions in `aPartidas`. Lines with zero quantity write no rows.
  int position = 0;
  for (const SalesLine& l : doc.aPartidas) {
    ++position;
    if (!l.cantidad.isZero())
      GRABAIMPUESTOS(cTipo, cSerie, cFolio, impParts, l.impuestos, l.codigo, position);
  }
  // The document's own table is written after the lines, with no code or line number.
  GRABAIMPUESTOS(cTipo, cSerie, cFolio, impDoctos, doc.aImpuestos);
}

bool LEEIMPUESTOSXDOCS(std::string_view cTipo, std::string_view cFolio, data::TDBFDataSet& oDbf,
                       TaxTable& hPartidas) {
  data::ScopedDataSetState guard(oDbf);
  oDbf.ClearScope();
  oDbf.ClearFilter();
  oDbf.OrdSetFocus("Folios");
  // The loop stops at the first row whose document, warehouse, series and folio do not concatenate
  // to this text. `cFolio` must therefore carry the warehouse, series and folio as
  // `storedDocumentKey` builds them.
  const std::string key = std::string(cTipo) + std::string(cFolio);
  // When no row matches, the answer is false and `hPartidas` is untouched.
  if (!oDbf.Seek(Value(key))) return false;
  TaxTable read(6);
  for (; !oDbf.Eof() && rowKey(oDbf, false) == key; oDbf.Skip()) {
    const char kind = letter(oDbf, "TRASLRETEN", 'T');
    // Transferred rows add with sign 1 and withheld rows with sign −1, each from its rate and
    // base.
    SUMAPARTIMPUESTO(read, {}, kind, letter(oDbf, "FEDLOC", 'F'), textField(oDbf, "CLAVE"),
                     numberField(oDbf, "TASA"), letter(oDbf, "FACTOR", 'T'), kind == 'T' ? 1 : -1,
                     numberField(oDbf, "BASE"));
  }
  // The caller's table is replaced only after every row is read, so a throw leaves it as it was.
  hPartidas = std::move(read);
  return true;
}

bool LEEIMPUESTOSXPARTIDA(std::string_view cTipo, std::string_view cFolio, data::TDBFDataSet& oDbf,
                          TaxTable& hPartidas, std::string_view cCodigo, int nPartida, bool lAcumular) {
  data::ScopedDataSetState guard(oDbf);
  oDbf.ClearScope();
  oDbf.ClearFilter();
  oDbf.OrdSetFocus("Codigo");
  const std::string key = std::string(cTipo) + std::string(cFolio) +
                          padded(cCodigo, oDbf.FieldObject("CODIGO").length) +
                          foundation::ZFILLZERO(nPartida, 5);
  if (!oDbf.Seek(Value(key))) return false;
  // With `lAcumular`, rows are added to a copy of the caller's table; otherwise reading starts
  // from an empty table with the same key decimals.
  TaxTable read = lAcumular ? hPartidas : TaxTable(hPartidas.keyDecimals());
  for (; !oDbf.Eof() && rowKey(oDbf, true) == key; oDbf.Skip()) {
    const char kind = letter(oDbf, "TRASLRETEN", 'T');
    AGREGAPARTIMPUESTO(read, textField(oDbf, "CODIGO"), kind, letter(oDbf, "FEDLOC", 'F'),
                       textField(oDbf, "CLAVE"), numberField(oDbf, "TASA"), numberField(oDbf, "MONTO"),
                       letter(oDbf, "FACTOR", 'T'), kind == 'T' ? 1 : -1, numberField(oDbf, "BASE"));
  }
  hPartidas = std::move(read);
  return true;
}

namespace {
const Decimal kPercent = Decimal::fromParts(1, 2);
}

void IMPUESTOSXCATALOGO(TaxTable& t, const ArticleTaxes& a) {
  // Entries are added as ISH, ISR retention, IVA retention, IEPS, then IVA, all with zero amounts.
  // The percents are scaled by `kPercent`, while IEPS is already a fraction.
  if (!a.ishPercent.isZero())
    AGREGAPARTIMPUESTO(t, a.codigo, 'T', 'L', "ISH", a.ishPercent * kPercent, 0, 'T', 1);
  if (a.retieneISR) AGREGAPARTIMPUESTO(t, a.codigo, 'R', 'F', "001", a.nValorISR * kPercent, 0, 'T', -1);
  if (a.retieneIVA) AGREGAPARTIMPUESTO(t, a.codigo, 'R', 'F', "002", a.nValorRetIVA * kPercent, 0, 'T', -1);
  if (!a.iepsFraction.isZero()) AGREGAPARTIMPUESTO(t, a.codigo, 'T', 'F', "003", a.iepsFraction, 0, 'T', 1);
  // An IVA entry is always added. An exempt article gets factor 'E' with rate and sign 0.
  if (a.exento)
    AGREGAPARTIMPUESTO(t, a.codigo, 'T', 'F', "002", 0, 0, 'E', 0);
  else
    AGREGAPARTIMPUESTO(t, a.codigo, 'T', 'F', "002", a.ivaPercent * kPercent, 0, 'T', 1);
}

void IMPUESTOSXVENTAS(std::string_view cCodigo, TaxTable& t, const data::TDBFDataSet& l) {
  // One base serves every tax: price × quantity − discount, so 50 × 3 − 15 gives 135.
  const Decimal m = numberField(l, "PRECIO") * numberField(l, "CANTIDAD") - numberField(l, "DESCUENTO");
  const Decimal ish = numberField(l, "ISH"), isr = numberField(l, "ISRRTASA"),
                retIva = numberField(l, "IVARTASA"), ieps = numberField(l, "IEPSTASA"),
                iepsMonto = numberField(l, "IEPS_MTO");
  if (!ish.isZero()) SUMAPARTIMPUESTO(t, cCodigo, 'T', 'L', "ISH", ish, 'T', 1, m);
  if (!isr.isZero()) SUMAPARTIMPUESTO(t, cCodigo, 'R', 'F', "001", isr, 'T', -1, m);
  if (!retIva.isZero()) SUMAPARTIMPUESTO(t, cCodigo, 'R', 'F', "002", retIva, 'T', -1, m);
  // An IEPS entry is added when either its rate or its stored amount is non-zero.
  if (!ieps.isZero() || !iepsMonto.isZero()) SUMAPARTIMPUESTO(t, cCodigo, 'T', 'F', "003", ieps, 'T', 1, m);
  // EXENTO counts only when the field exists and holds a logical; otherwise the line is taxed.
  const bool exento =
      l.IsField("EXENTO") && l.FieldGet("EXENTO").isLogical() && l.FieldGet("EXENTO").asLogical();
  if (exento)
    SUMAPARTIMPUESTO(t, cCodigo, 'T', 'F', "002", 0, 'E', 0, m);
  else
    SUMAPARTIMPUESTO(t, cCodigo, 'T', 'F', "002", numberField(l, "IVA") * kPercent, 'T', 1, m);
}

void CARGAIMPUESTOSDBFPARTIDA(std::string_view cCodigo, TaxTable& t, const data::TDBFDataSet& l) {
  // The cuts read these rates as percents (a rate above 1 is divided by 100 there).
  const Decimal g = numberField(l, "CANTIDAD") * numberField(l, "PRECIO");
  const Decimal ish = numberField(l, "ISH"), isr = numberField(l, "ISRRTASA"),
                retIva = numberField(l, "IVARTASA"), ieps = numberField(l, "IEPSTASA"),
                iva = numberField(l, "IVA");
  // `g` carries no discount. Stored fractions become rates times 100, with amount `g` × rate:
  // quantity 2, price 100 and ISH 0.03 give rate 3 and amount 6.
  if (!ish.isZero()) AGREGAPARTIMPUESTO(t, cCodigo, 'T', 'L', "ISH", ish * 100, g * ish, 'T', 1);
  if (!isr.isZero()) AGREGAPARTIMPUESTO(t, cCodigo, 'R', 'F', "001", isr * 100, g * isr, 'T', -1);
  if (!retIva.isZero()) AGREGAPARTIMPUESTO(t, cCodigo, 'R', 'F', "002", retIva * 100, g * retIva, 'T', -1);
  if (!ieps.isZero()) AGREGAPARTIMPUESTO(t, cCodigo, 'T', 'F', "003", ieps * 100, g * ieps, 'T', 1);
  const bool exento =
      l.IsField("EXENTO") && l.FieldGet("EXENTO").isLogical() && l.FieldGet("EXENTO").asLogical();
  if (exento)
    AGREGAPARTIMPUESTO(t, cCodigo, 'T', 'F', "002", 0, 0, 'E', 0);
  else
    AGREGAPARTIMPUESTO(t, cCodigo, 'T', 'F', "002", iva, g * iva * kPercent, 'T', 1);
}

}  // namespace noravik::sales
