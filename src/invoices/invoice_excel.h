#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data/datasource_dbf.h"
#include "ui/excel_form.h"

class QWidget;

// The invoice on a sheet of the company's Excel template book ("Formatos.xlsx" of the formats folder).
namespace noravik::invoices {

// The template form with the issuer's fields ("empresa.nombre", "empresa.direccion", ...) registered
// before any other.
class TExcelExport : public ui::zExcelForm {
 public:
  TExcelExport();
  // The export object; the workbook is written by the program itself, so it is always available.
  static std::unique_ptr<TExcelExport> New();
};

// The register's Excel action: the invoice on sheet "Factura4.0" (electronic invoicing; "Factura3.2" in a
// book that has only that one) or "Factura",
// with its lines in the "partidas" detail, saved as "Factura-" + series + folio. Answers the book
// written; nothing after a message when the invoice is missing or the export failed.
std::optional<std::filesystem::path> Doc2Excel(QWidget* parent,
                                               const std::shared_ptr<data::TDataSource>& source,
                                               const std::string& serie, const std::string& folio);

}  // namespace noravik::invoices
