#pragma once

#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"

namespace noravik::receivables {

// The concept lines the capture dialogs offer: the receivable concepts marked public, in key order,
// each key + ": " + the trimmed description padded to 20 + "-" + the concept's sign. `concepto` is
// walked on its "CuenxCob" order.
std::vector<std::string> conceptLines(data::TDBFDataSet& concepto);
// Only the credit ("A") lines, for the global payment.
std::vector<std::string> creditConceptLines(data::TDBFDataSet& concepto);
// The key of a line (its first two characters) and its sign (its last character).
std::string lineKey(const std::string& line);
char lineSign(const std::string& line);

// The kinds of the capture dialog's document list: 1 "Nota Venta", 2 "Facturas", 3 "Documento".
int kindIndex(const std::string& tipo);
std::string kindOfIndex(int index);

// "Nuevo Saldo": the amount itself for a new document (kind 3 and a "01" line), the balance plus the
// amount for a charge line, minus it otherwise.
core::Decimal newBalance(int kind, const std::string& line, const core::Decimal& saldo,
                         const core::Decimal& monto);

}  // namespace noravik::receivables
