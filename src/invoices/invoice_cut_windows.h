#pragma once

#include <QWidget>
#include <memory>

#include "data/datasource_dbf.h"
#include "invoices/invoice_cut.h"

namespace noravik::invoices {

// "Corte Diario" of the invoice register: nothing without right 233; the work table in the temporary
// folder ("Existe Otro Proceso en Progreso...\r\nIntente mas tarde" when it cannot be made), then the
// cut dialog, shown modally, which calls the register back. False when it did not open.
bool OL2CorteDiarioClick(QWidget* parent, const std::shared_ptr<data::TDataSource>& source);

}  // namespace noravik::invoices
