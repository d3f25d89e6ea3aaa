#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/datasource_dbf.h"
#include "documents/document_more_data.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

// What the invoice's more-data dialog shows, read apart from any window: the documents related to the
// invoice, the mails it was sent to, its cancellation, its costs and payments.
namespace noravik::invoices {

// A row of the costs and payments page.
struct FilaPago {
  std::string concepto;
  std::optional<core::Decimal> monto;
};

struct DatosFacturaMas : documents::DatosDocumentoMas {
  std::string condicion;  // "C" cash, "R" credit
  std::vector<FilaPago> pagos;

  bool credito() const { return condicion == "R"; }
};

// The invoice's data; nothing when it is not stored. `proveedor` is the name of the provider that
// stamped it (no row when unknown); `formaPago` names a payment-form key (none: the SAT catalog, else
// the stored text). Each block is read on its own: a table that cannot be read leaves its block out.
std::optional<DatosFacturaMas> leeFacturaMas(
    const std::shared_ptr<data::TDataSource>& source, const std::string& serie, const std::string& folio,
    const std::optional<std::string>& proveedor = std::nullopt,
    const std::function<std::string(const std::string&)>& formaPago = {});

// The invoice's SUBTCOSTO := the sum of COSTO x CANTIDAD over its lines, read and written under the
// invoice's record lock in one transaction. Answers the cost; throws core::Error on failure.
core::Decimal RecalculaCosto(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                             const std::string& folio);

}  // namespace noravik::invoices
