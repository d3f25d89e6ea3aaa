/*
 * Gives a draft invoice its complement-table key: kind "F", warehouse, series, folio.
 */
#include "invoices/invoice_draft.h"

namespace noravik::invoices {

complements::DocumentoClave InvoiceDraft::clave() const {
  return {"F", almacen, serie, folio};
}

}  // namespace noravik::invoices
