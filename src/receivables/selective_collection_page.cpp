/*
 * Collects the open documents of chosen customers into aDocumentos and prints them as a selective
 * collection report under a newly drawn collection folio. BuscarYCargar appends to the list,
 * Quitar removes entries by position, and Imprimir reads whatever the list holds at that moment.
 * Each method opens its own LedgerTables from source_, so nothing stays open between calls.
 */
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "receivables/receivables_windows.h"
#include "receivables/window_parts.h"

namespace noravik::receivables {

using core::Date;
using core::Value;
using namespace window_parts;

TCobranzaCustom::TCobranzaCustom(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : ui::ZFolderPage(parent), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("Cobranzas"));
}

// Appends and never clears, so loading the same key twice lists its documents twice. A key is
// skipped when no customer is found under the "Clave" order or its STATUS is not "A". Only
// documents whose saldo is above zero are kept.
void TCobranzaCustom::BuscarYCargar(const std::vector<std::string>& clientes) {
  LedgerTables t = LedgerTables::open(source_);
  ReceivablesReader reader(t);
  data::TDBFDataSet& c = *t.clientes;
  c.OrdSetFocus("Clave", {}, false);
  for (const std::string& clave : clientes) {
    if (!c.Seek(Value(clave)) || data::textField(c, "STATUS") != "A") continue;
    for (const auto& d : reader.customerLedger(clave))
      if (d.document.saldo.sign() > 0) aDocumentos.push_back(d.document);
  }
}

// An index past the end is ignored. Later entries shift down by one.
void TCobranzaCustom::Quitar(size_t index) {
  if (index < aDocumentos.size()) aDocumentos.erase(aDocumentos.begin() + static_cast<long>(index));
}

size_t TCobranzaCustom::Imprimir() {
  LedgerTables t = LedgerTables::open(source_);
  ReceivablesReader reader(t);
  // The rows are built against today's date. When there are none, the method returns before any
  // folio is drawn.
  const auto rows = selectiveCollectionRows(reader, aDocumentos, Date::today());
  if (rows.empty()) {
    foundation::ZMSGINFO("No hay información para mostrar.");
    return 0;
  }
  // A failure to draw the folio stops the printing and returns 0, so no report goes out without a
  // folio. Otherwise the method returns the number of rows handed to printRows.
  ReceivablesLedger ledger(t);
  std::string folio;
  try {
    folio = ledger.drawCollectionFolio();
  } catch (const std::exception&) {
    foundation::ZMSGSTOP("Error al Generar Folio de Cobranza");
    return 0;
  }
  ReportLayout layout;
  layout.kind = ReportKind::Selective;
  std::vector<std::string> claves;
  // A key can repeat here when a customer has several documents. customerCaptions keys its map by
  // customer, so each customer appears once.
  for (const ReceivableDocument& d : aDocumentos) claves.push_back(d.cliente);
  layout.clientes = customerCaptions(*t.clientes, claves);
  printRows(REPORTEXCORTES(ReportCaller{}, lptCortes(), {}, "Folio Cobranza: " + folio), layout, rows,
            "Cobranzas");
  return rows.size();
}

}  // namespace noravik::receivables
