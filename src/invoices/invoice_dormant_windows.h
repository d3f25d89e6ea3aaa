#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/datasource_dbf.h"
#include "invoices/invoice_dormant.h"
#include "ui/treport.h"

class QWidget;

// The register's less used actions with their boxes, each on (parent or none, data source, invoice).
namespace noravik::invoices {

// Asks, then toggles the invoice's protocol flag. Answers the flag afterwards.
bool PonProtocolo(QWidget* parent, const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                  const std::string& folio);
// "Mostrador": the walk-in customer's name of the invoice, typed again.
bool CambiaMostrador(QWidget* parent, const std::shared_ptr<data::TDataSource>& source,
                     const std::string& serie, const std::string& folio);
// The invoice's time, typed again (preloaded with HORA).
bool GetTime(QWidget* sender, const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
             const std::string& folio);
// The balance of a credit CFDI invoice from its payment receipts.
std::optional<core::Decimal> VerifiCFDPago(QWidget* parent, const std::shared_ptr<data::TDataSource>& source,
                                           const std::string& serie, const std::string& folio);
// Rebuilds the lines of the invoices without lines, behind the busy box "TolvSoporte".
std::vector<RecuperaResult> RecuperaPartidas(QWidget* parent,
                                             const std::shared_ptr<data::TDataSource>& source,
                                             const std::vector<std::pair<std::string, std::string>>& facturas,
                                             const RecuperaOptions& options = {});

// The cash cut and the articles sold as reports (groups by payment form; one row per article).
ui::TReport corteCajaReport(const CorteCajaOptions& options, bool pautado);
std::vector<ui::ReportRow> corteCajaRecords(const std::vector<CorteCajaFila>& filas);
ui::TReport articulosVendidosReport(const std::string& titulo);
std::vector<ui::ReportRow> articulosVendidosRecords(const std::vector<ArticuloVendido>& filas);

// Prints the cash cut on the cuts printer (LPT_CORTES), in the preview when asked.
void CorteCaja(QWidget* parent, const std::shared_ptr<data::TDataSource>& source,
               const CorteCajaOptions& options, bool preview = true, bool pautado = false);
// Prints the articles sold of the date or range on the cuts printer, in the preview when asked.
void ArticulosVendidos(QWidget* parent, const std::shared_ptr<data::TDataSource>& source,
                       const core::Date& fecha, const std::optional<core::Date>& fechaFin = std::nullopt,
                       bool preview = true);

}  // namespace noravik::invoices
