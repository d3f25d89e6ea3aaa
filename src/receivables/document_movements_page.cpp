/*
 * Shows one document's receivables movements as a read-only grid. The constructor opens the ledger
 * tables, asks ReceivablesLedger for the document's movements in date order, and turns each one
 * into a row of date, concept code with its name, amount, sign, running balance, reference and
 * comment. Rows() counts what the grid holds.
 */
#include <QVBoxLayout>

#include "receivables/receivables_windows.h"
#include "receivables/window_parts.h"

namespace noravik::receivables {

using core::Value;
using namespace window_parts;

TCxCFolio::TCxCFolio(std::shared_ptr<data::TDataSource> source, const std::string& cSerie,
                     const std::string& cFolio, QWidget* parent)
    : ui::ZFolderPage(parent) {
  setWindowTitle(QStringLiteral("Cuenta x Cobrar"));
  auto* layout = new QVBoxLayout(this);
  oBrw = new ui::TArrayBrowse(this);
  for (const auto& c : {ui::readOnlyColumn("Fecha", 1), ui::readOnlyColumn("Concepto", 2),
                        ui::readOnlyColumn("$ Monto", 3, 'N', "999,999.99"), ui::readOnlyColumn(".", 4),
                        ui::readOnlyColumn("$ Saldo", 5, 'N', "999,999.99"),
                        ui::readOnlyColumn("Referencia", 6), ui::readOnlyColumn("Comentario", 7)})
    oBrw->AddColumn(c);
  LedgerTables t = LedgerTables::open(source);
  ReceivablesLedger ledger(t);
  ReceivablesReader reader(t);
  const auto& names = reader.conceptNames();
  auto rows = std::make_shared<core::Array>();
  for (const LedgerMovement& m : ledger.movements(cSerie, cFolio)) {
    const auto n = names.find(m.concepto);
    // A concept "10" whose name is "Abono" shows as "(10)Abono"; a code with no name shows only
    // "(10)". The sign column is "+" for a charge 'C' and "-" for anything else.
    rows->push_back(Value(std::make_shared<core::Array>(core::Array{
        Value(dateText(m.aplica)), Value("(" + m.concepto + ")" + (n == names.end() ? "" : n->second)),
        Value(m.monto), Value(m.movto == 'C' ? "+" : "-"), Value(m.saldo), Value(m.referencia),
        Value(m.comentario)})));
  }
  oBrw->SetArray(Value(rows));
  layout->addWidget(oBrw);
}

int TCxCFolio::Rows() const {
  // Zero when the grid holds no array.
  return oBrw->Array().isArray() ? static_cast<int>(oBrw->Array().asArray().size()) : 0;
}

}  // namespace noravik::receivables
