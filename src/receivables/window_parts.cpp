/*
 * Holds the helpers the receivables windows share. The report printer is a replaceable function
 * stored in a function-local static, set by setReportPrinter and read by printRows. printRows
 * sizes the report's text columns, fills an in-memory table, and hands it to that printer. The
 * other functions build masked amount fields and date pickers, format grid dates, and look up each
 * customer's caption for the report group headers.
 */
#include "receivables/window_parts.h"

#include <algorithm>

#include "data/row_fields.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "receivables/trimmed.h"

namespace noravik::receivables {

using core::Date;
using core::Value;

namespace {

ReportPrinter& printerHook() {
  // Stays empty until setReportPrinter is called. printRows checks for that.
  static ReportPrinter printer;
  return printer;
}

}  // namespace

void setReportPrinter(ReportPrinter printer) {
  printerHook() = std::move(printer);
}

const ReportPrinter& reportPrinter() {
  return printerHook();
}

namespace window_parts {

ui::TMaskEdit* amount(QWidget* parent, bool readOnly, const char* picture) {
  auto* e = new ui::TMaskEdit(parent);
  e->SetPicture(picture);
  e->setReadOnly(readOnly);
  return e;
}

ui::TDatePicker* datePicker(QWidget* parent, const Date& d) {
  auto* p = new ui::TDatePicker(parent);
  p->SetDate(d);
  return p;
}

std::string dateText(const Date& d) {
  return foundation::ZDTOSTR(d, "dd-mmm-yyyy");
}

std::map<std::string, ReportLayout::Customer> customerCaptions(data::TDBFDataSet& clientes,
                                                               const std::vector<std::string>& claves) {
  std::map<std::string, ReportLayout::Customer> out;
  clientes.OrdSetFocus("Clave", {}, false);
  // Keys not found under the "Clave" order are left out of the map. The credit days are truncated
  // to an int.
  for (const std::string& clave : claves)
    if (clientes.Seek(Value(clave)))
      out[clave] = {trimmed(data::textField(clientes, "NOMBRE")),
                    static_cast<int>(data::numberField(clientes, "DIASCREDIT").toDouble())};
  return out;
}

bool printRows(const ReportSetup& setup, const ReportLayout& layout, const std::vector<ReportRow>& rows,
               const std::string& job) {
  if (rows.empty()) {
    foundation::ZMSGINFO("No hay información para mostrar.");
    return false;
  }
  // The widths start at 5 and 6 and grow to the longest value. For example, a folioMovto
  // "A12345678" makes folioWidth 9.
  int clienteWidth = 5, folioWidth = 6;
  for (const ReportRow& r : rows) {
    clienteWidth = std::max(clienteWidth, static_cast<int>(r.cliente.size()));
    folioWidth =
        std::max({folioWidth, static_cast<int>(r.folio.size()), static_cast<int>(r.folioMovto.size())});
  }
  data::TMemDataSet table;
  fillReportTable(table, rows, clienteWidth, folioWidth);
  // The table is filled before the printer is checked, so a missing printer is reported after the
  // work is done.
  if (!printerHook()) {
    foundation::ZMSGINFO("La impresión de reportes no está disponible en esta instalación.", job);
    return false;
  }
  printerHook()(setup, layout, table, job);
  return true;
}

std::string lptCortes() {
  // Defaults to empty when the setting is absent.
  return foundation::appdataGet<std::string>("LPT_CORTES", "");
}

}  // namespace window_parts

}  // namespace noravik::receivables
