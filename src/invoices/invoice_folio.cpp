/*
 * Chooses the folio of a new invoice from one of two counters: the Params row, or, with SAT
 * folios, a "FA" row of the series table. preview computes the next free folio for the page
 * without writing it. The one write preview can make is to mark a row whose range is used up. take
 * runs inside the caller's transaction: it locks the counter, steps past folios Facturas already
 * holds, and stores the result. Both rely on seriesRow to place the series table on its row and on
 * folioUsed to test each candidate against Facturas.
 */
#include "invoices/invoice_folio.h"

#include <utility>

#include "data/row_fields.h"
#include "documents/document_save.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::invoices {

using data::textField;

namespace {

constexpr const char* kFolioContext = "Error al Generar Folio de Factura";

// A setting counts as on when it is stored as a logical true or as the text "Si" in any letter
// case. Anything else counts as off, including a setting that is absent.
bool siSetting(const char* name) {
  const core::Value v = foundation::APPDATA().get(name, core::Value());
  if (v.isLogical()) return v.asLogical();
  return v.isText() && core::asciiUpper(v.asText()) == "SI";
}

// Resizes the text to the field's stored width, padding with blanks or cutting it short, so it
// matches the stored key. A field of width 0 or less leaves the text as it is.
std::string padded(const data::TDBFDataSet& ds, const char* field, const std::string& text) {
  std::string s = text;
  const int width = ds.FieldObject(field).length;
  if (width > 0) s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// Every way of running out of folios in take ends here, with the same message and context.
[[noreturn]] void sinFolios() {
  throw core::Error(kSinFoliosGrabar, kFolioContext);
}

}  // namespace

// nFolioDigs defaults to 6 digits when the setting is absent.
FolioSettings FolioSettings::fromAppData() {
  FolioSettings s;
  s.foliosSAT = siSetting("CFD_FoliosSAT");
  s.foliosPAC = siSetting("CFD_FoliosPAC");
  s.digits = foundation::appdataGet<int>("nFolioDigs", 6);
  return s;
}

InvoiceFolios::InvoiceFolios(std::shared_ptr<data::TDBFDataSet> params,
                             std::shared_ptr<data::TDBFDataSet> series,
                             std::shared_ptr<data::TDBFDataSet> facturas, FolioSettings settings)
    : params_(std::move(params)),
      series_(std::move(series)),
      facturas_(std::move(facturas)),
      settings_(settings) {}

// Scans the table in order "0". When the table has a TIPO field, rows whose TIPO is not "FA" are
// skipped; without the field, every row counts. The first row not marked "C" wins. Failing that,
// the first row marked "C" is placed, so the caller still finds a row. The answer is false only
// when no row qualifies. Record number 0 serves as "no row found yet".
bool InvoiceFolios::seriesRow() {
  data::TDBFDataSet& s = *series_;
  s.ClearScope();
  s.ClearFilter();
  s.OrdSetFocus("0", {}, false);
  uint32_t usedUp = 0;
  for (s.GoTop(); !s.Eof(); s.Skip()) {
    if (s.IsField("TIPO") && textField(s, "TIPO") != "FA") continue;
    if (textField(s, "STATUS") != "C") return true;
    if (usedUp == 0) usedUp = s.RecNo();
  }
  if (usedUp == 0) return false;
  s.Goto(usedUp);
  return true;
}

// ScopedDataSetState puts back Facturas' order and position afterwards, so testing a folio does
// not disturb other users of the dataset. The key is both fields padded to their widths: for
// example, "A" becomes "A" followed by blanks up to the width of SERIE.
bool InvoiceFolios::folioUsed(const std::string& serie, const std::string& folio) {
  data::ScopedDataSetState keep(*facturas_);
  facturas_->ClearScope();
  facturas_->ClearFilter();
  facturas_->OrdSetFocus("Folios", {}, false);
  return facturas_->Seek(
      core::Value(padded(*facturas_, "SERIE", serie) + padded(*facturas_, "FOLIO", folio)));
}

// Does nothing when the row is already "C", when the table has no STATUS field, or when the row
// cannot be edited.
void InvoiceFolios::markUsedUp() {
  data::TDBFDataSet& s = *series_;
  if (textField(s, "STATUS") == "C" || !s.IsField("STATUS")) return;
  if (!s.Edit()) return;
  s.FieldPut("STATUS", "C");
  s.Update(true);
}

FolioPreview InvoiceFolios::preview() {
  FolioPreview p;
  // The placeholder has at least one "X", even when nFolioDigs is 0 or negative.
  const std::string xs(static_cast<size_t>(std::max(settings_.digits, 1)), 'X');
  std::string current;
  std::string fin;
  if (settings_.foliosSAT) {
    if (!series_) {
      p.folio = xs;
      return p;
    }
    data::ScopedDataSetState keep(*series_);
    if (!seriesRow()) {
      p.folio = xs;
      return p;
    }
    p.serie = textField(*series_, "SERIE");
    current = textField(*series_, "FOLIO");
    fin = textField(*series_, "FOLIOFIN");
    p.anoAprobado = textField(*series_, "APROBANO");
    p.numAprobacion = textField(*series_, "APROBANUM");
  } else {
    data::ScopedDataSetState keep(*params_);
    params_->GoTop();
    if (params_->Eof()) {
      p.folio = xs;
      return p;
    }
    p.serie = textField(*params_, "SERIE");
    current = textField(*params_, "FOLFACTURA");
  }
  // Each pass steps the folio by one and zero-fills it to the folio width. For example, "000041"
  // with 6 digits becomes "000042". The loop repeats while Facturas already holds the candidate,
  // and, with SAT folios, stops once the candidate passes FOLIOFIN. A folio that cannot be stepped
  // shows the placeholder.
  try {
    do {
      current = foundation::ZFILLZERO(current, settings_.digits, core::Decimal(1));
    } while (!(settings_.foliosSAT && foundation::ZVAL(current) > foundation::ZVAL(fin)) &&
             folioUsed(p.serie, current));
  } catch (const core::NumericError&) {
    p.folio = xs;
    return p;
  }
  // With SAT folios, a candidate past FOLIOFIN means the range is used up. The row is marked "C",
  // and the approval data is cleared so the page shows none.
  if (settings_.foliosSAT && foundation::ZVAL(current) > foundation::ZVAL(fin)) {
    data::ScopedDataSetState keep(*series_);
    if (seriesRow()) markUsedUp();
    p.folio = xs;
    p.anoAprobado.clear();
    p.numAprobacion.clear();
    return p;
  }
  p.folio = current;
  p.valido = true;
  return p;
}

FolioTomado InvoiceFolios::take() {
  // The counter is chosen once here, and every later field read and the final write go to that
  // same table.
  const std::shared_ptr<data::TDBFDataSet>& counter = settings_.foliosSAT ? series_ : params_;
  if (!counter) sinFolios();
  data::TDBFDataSet& c = *counter;
  // The lock is taken before the counter is read, so two stations cannot read the same value and
  // draw the same folio.
  documents::lockFolioCounter(c, kFolioContext);
  const char* field = settings_.foliosSAT ? "FOLIO" : "FOLFACTURA";
  if (settings_.foliosSAT) {
    if (!seriesRow()) sinFolios();
  } else {
    c.GoTop();
    if (c.Eof()) sinFolios();
  }
  FolioTomado t;
  t.serie = textField(c, "SERIE");
  // The end of the range exists only for SAT folios; with Params the string stays empty and is
  // never compared.
  const std::string fin = settings_.foliosSAT ? textField(c, "FOLIOFIN") : std::string();
  std::string folio = textField(c, field);
  // The check against FOLIOFIN runs on each candidate, including folios stepped over because
  // Facturas already holds them. So a run of taken folios at the end of the range still ends in
  // sinFolios.
  do {
    try {
      folio = foundation::ZFILLZERO(folio, settings_.digits, core::Decimal(1));
    } catch (const core::NumericError&) {
      sinFolios();
    }
    // The range's last folio is never stepped back and issued again.
    if (settings_.foliosSAT && foundation::ZVAL(folio) > foundation::ZVAL(fin)) sinFolios();
  } while (folioUsed(t.serie, folio));
  if (settings_.foliosSAT) {
    t.anoAprobado = textField(c, "APROBANO");
    t.numAprobacion = textField(c, "APROBANUM");
  }
  // The folio taken is written back as the counter's new value, so the next take starts after it.
  if (!c.Edit()) throw core::Error("No se pudo grabar el folio de la factura.", kFolioContext);
  c.FieldPut(field, folio);
  if (!c.Update(true)) throw core::Error("No se pudo grabar el folio de la factura.", kFolioContext);
  c.FilUnlock();  // the transaction keeps the lock until it ends
  t.folio = folio;
  return t;
}

}  // namespace noravik::invoices
